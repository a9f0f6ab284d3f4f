#include "platform/TerminationSignals.h"

#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// A logout's SIGTERM, a terminal's SIGHUP and Ctrl+C reach the loop as a signal of the object; the
// process lives on to finish its work.
TEST(TerminationSignalsTest, SignalsComeThroughTheLoopInsteadOfEndingTheProcess)
{
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        TerminationSignals termination;
        EXPECT_FALSE(TerminationSignals::requested());
        QList<int> received;
        QObject::connect(&termination, &TerminationSignals::received, [&received](int signal) { received.append(signal); });
        ASSERT_EQ(::raise(number), 0);
        EXPECT_TRUE(TerminationSignals::requested());
        EXPECT_TRUE(serveEventsUntil([&received] { return !received.isEmpty(); }));
        EXPECT_EQ(received, QList<int>{number});
    }
}

} // namespace
