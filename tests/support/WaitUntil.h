#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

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
