#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

#include <optional>

// Serves events until the predicate holds or the time is up; answers the predicate. For gtest assertions:
// QTest's QTRY_ macros record their failures where gtest never sees them.
template <class Predicate>
bool serveEventsUntil(Predicate predicate, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return predicate();
}

// Serves events until the future has finished; answers its result, or nothing when it did not finish in time
// or was canceled.
template <typename T>
std::optional<T> resultOf(const QFuture<T>& future, int timeoutMs = 30000)
{
    if (!serveEventsUntil([&] { return future.isFinished(); }, timeoutMs) || future.isCanceled()
        || future.resultCount() == 0)
        return std::nullopt;
    return future.result();
}
