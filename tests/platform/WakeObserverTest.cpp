#include "platform/WakeObserver.h"

#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// A private message bus for the test, so logind's signal can be played without a system bus.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            return;
        m_process.start(daemon, {"--session", "--nofork", "--print-address"});
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(5000))
            return;
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
};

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
