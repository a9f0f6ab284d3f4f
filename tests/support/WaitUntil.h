#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QTimer>

#include <optional>

// Serves events until the predicate holds or the time is up; answers the predicate. For gtest assertions:
// QTest's QTRY_ macros record their failures where gtest never sees them.
template <class Predicate>
bool serveEventsUntil(Predicate predicate, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return predicate();
}

// Serves events for a while: the interval between two looks at another process's files, which this test
// can't be told about.
inline void serveEventsFor(int intervalMs)
{
    QEventLoop loop;
    QTimer::singleShot(intervalMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Serves events until the future has finished; answers its result, or nothing when it did not finish in time
// or was canceled.
template <typename T>
std::optional<T> resultOf(const QFuture<T>& future, int timeoutMs = 60000)
{
    if (!serveEventsUntil([&] { return future.isFinished(); }, timeoutMs) || future.isCanceled()
        || future.resultCount() == 0)
        return std::nullopt;
    return future.result();
}
