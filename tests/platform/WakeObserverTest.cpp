#include "platform/WakeObserver.h"

#include "support/PrivateSessionBus.h"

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
    announce(true);
    EXPECT_FALSE(woke.wait(300));
    announce(false);
    EXPECT_TRUE(woke.wait(5000));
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
