#include "platform/WakeObserver.h"

#include "support/PrivateSessionBus.h"
#include "support/WaitUntil.h"

#include <QDBusMessage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using PrivateBus = PrivateSessionBus;

TEST(WakeObserver, ReportsWakeOnlyWhenSleepEnds)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";

    QDBusConnection logind = QDBusConnection::connectToBus(bus.address(), "wake-test-logind");
    QDBusConnection session = QDBusConnection::connectToBus(bus.address(), "wake-test-app");
    ASSERT_TRUE(logind.isConnected() && session.isConnected());
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));

    WakeObserver observer(session);
    ASSERT_TRUE(observer.isListening());
    QSignalSpy woke(&observer, &WakeObserver::didWake);

    auto announce = [&](bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                         "PrepareForSleep");
        signal << sleeping;
        ASSERT_TRUE(logind.send(signal));
    };
    // The going to sleep says nothing: told straight, as the bus would tell it.
    ASSERT_TRUE(QMetaObject::invokeMethod(&observer, "onPrepareForSleep", Q_ARG(bool, true)));
    EXPECT_EQ(woke.count(), 0);

    // Over the bus: one sender's signals arrive in the order sent, so once the wake is in, the sleep before
    // it was heard too.
    announce(true);
    announce(false);
    ASSERT_TRUE(serveEventsUntil([&] { return woke.count() > 0; }));
    EXPECT_EQ(woke.count(), 1);

    QDBusConnection::disconnectFromBus("wake-test-app");
    QDBusConnection::disconnectFromBus("wake-test-logind");
}

TEST(WakeObserver, WithoutABusItStaysQuiet)
{
    const WakeObserver observer(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "wake-test-none"));
    EXPECT_FALSE(observer.isListening());
    QDBusConnection::disconnectFromBus("wake-test-none");
}

} // namespace
