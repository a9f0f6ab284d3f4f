/*
 * Checks continueIn, which runs a function on a future's result and returns a future of that
 * function's result. The function must run on the application's thread with the source's value,
 * and void sources and void functions must chain. A deleted context or a canceled source must
 * cancel the continuation, and anything chained after it, without running either. Pending gives
 * the tests a source they finish by hand, so the context can be deleted while the source is still
 * running.
 */
#include "platform/ContinueIn.h"

#include "support/WaitUntil.h"

#include <QPromise>
#include <QThread>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A future finished by the test whenever it likes, from any thread.
struct Pending {
    QPromise<int> promise;
    QFuture<int> future = promise.future();
    // Started here so the future reads as running, not finished, until finish or a cancel ends it.
    Pending() { promise.start(); }
    void finish(int value)
    {
        promise.addResult(value);
        promise.finish();
    }
};

} // namespace

TEST(ContinueIn, RunsOnTheGuiThreadWithTheResultWhileTheContextLives)
{
    QObject context;
    QThread* ranOn = nullptr;
    int seen = 0;
    const QFuture<int> worked = QtConcurrent::run([] { return 41; });
    const QFuture<int> continued = continueIn(&context, worked, [&](int value) {
        ranOn = QThread::currentThread();
        seen = value;
        return value + 1;
    });
    // The function is meant for the application's thread, so events are served here until the
    // continued future is done; the assertion fails the test if the wait returns false.
    ASSERT_TRUE(serveEventsUntil([&] { return continued.isFinished(); }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(seen, 41);
    ASSERT_FALSE(continued.isCanceled());
    EXPECT_EQ(continued.result(), 42);
}

TEST(ContinueIn, AContextGoneOrASourceCanceledCancelsTheChainWithoutRunningIt)
{
    enum class Ending { contextDeleted, sourceCanceled };
    for (const Ending ending : {Ending::contextDeleted, Ending::sourceCanceled}) {
        // The trace names the case by its enum position: 0 for a deleted context, 1 for a canceled
        // source.
        SCOPED_TRACE(static_cast<int>(ending));
        auto context = std::make_unique<QObject>();
        Pending pending;
        bool ran = false;
        bool chainedRan = false;
        const QFuture<void> continued = continueIn(context.get(), pending.future, [&](int) { ran = true; });
        QObject outer;
        // A second link on a context that stays alive shows the cancellation passes down the chain
        // rather than only skipping the first function.
        const QFuture<void> chained = continueIn(&outer, continued, [&] { chainedRan = true; });
        if (ending == Ending::contextDeleted) {
            // The context goes before the source yields, so the result arrives with no context
            // left to run the function in.
            context.reset();
            pending.finish(1);
        } else {
            pending.future.cancel();
            // Canceling alone leaves the started promise unfinished; finishing it lets the source
            // report finished so the chain can settle.
            pending.promise.finish();
        }
        ASSERT_TRUE(serveEventsUntil([&] { return continued.isFinished() && chained.isFinished(); }));
        EXPECT_FALSE(ran);
        EXPECT_FALSE(chainedRan);
        EXPECT_TRUE(continued.isCanceled());
        EXPECT_TRUE(chained.isCanceled());
    }
}

TEST(ContinueIn, VoidFuturesAndFunctionsChain)
{
    QObject context;
    int steps = 0;
    const QFuture<void> first = QtConcurrent::run([] {});
    const QFuture<QString> second = continueIn(&context, first, [&] {
        ++steps;
        return QStringLiteral("done");
    });
    const QFuture<void> third = continueIn(&context, second, [&](const QString& text) {
        EXPECT_EQ(text, QStringLiteral("done"));
        ++steps;
    });
    ASSERT_TRUE(serveEventsUntil([&] { return third.isFinished(); }));
    EXPECT_FALSE(third.isCanceled());
    EXPECT_EQ(steps, 2);
}
