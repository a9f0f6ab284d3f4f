#include "model/Calendar.h"
#include "model/Clock.h"
#include "platform/NotificationCenter.h"
#include "support/LoopTurns.h"
#include "support/PrivateSessionBus.h"
#include "support/TestHome.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QTimeZone>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The desktop's notification service on a private bus: takes each Notify at once, or holds the answer until
// told (a busy or stopped service), or never answers it.
class StandInNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // atOnce replies normally; later holds the call until answerHeld; never marks the reply
    // delayed but keeps nothing, so the caller only ever sees its own timeout.
    enum class Answer { atOnce, later, never };
    Answer answer = Answer::atOnce;
    QStringList summaries;

    // Answers the held calls.
    void answerHeld()
    {
        // Each held call gets the reply value 1, sent on the connection saved during Notify.
        for (const QDBusMessage& call : std::as_const(m_held))
            m_connection->send(call.createReply(uint(1)));
        m_held.clear();
    }
    qsizetype held() const { return m_held.size(); }

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString&, const QStringList&,
                const QVariantMap&, int)
    {
        summaries.append(summary);
        if (answer != Answer::atOnce) {
            // With a delayed reply the returned value is not sent, so the caller keeps waiting.
            setDelayedReply(true);
            if (answer == Answer::later) {
                m_held.append(message());
                m_connection = connection(); // only to be had during the call
            }
        }
        return 1;
    }

private:
    QList<QDBusMessage> m_held;
    std::optional<QDBusConnection> m_connection;
};

class NotificationCenterTest : public ::testing::Test {
public:
    TestHome home;
    QString path = home.dataDir() + "/Velmora/notifications.json";
    QTimeZone zone{"Europe/Berlin"};
    // 07:59:30 local time, thirty seconds before 08:00 on the 13th.
    FixedClock clock{QDateTime(QDate(2026, 7, 13), QTime(7, 59, 30), zone)};
    Calendar calendar{zone, QLocale(QLocale::German, QLocale::Germany)};
    bool desktopAnswers = true;
    QStringList onDesktop;
    QStringList inTray;

    std::unique_ptr<NotificationCenter> makeCenter()
    {
        NotificationCenter::Dependencies deps;
        deps.filePath = path;
        deps.clock = &clock;
        deps.calendar = [this] { return calendar; };
        // The future resolves at once with desktopAnswers; the identifier is recorded only when it
        // is true, so a false answer leaves the notification to the fallback.
        deps.desktop = [this](const NotificationRequest& request) {
            if (desktopAnswers)
                onDesktop.append(request.identifier);
            return QtFuture::makeReadyFuture(desktopAnswers);
        };
        auto center = std::make_unique<NotificationCenter>(deps);
        center->setFallback([this](const NotificationRequest& request) {
            inTray.append(request.identifier);
            return true;
        });
        return center;
    }

    // Year and month are fixed at July 2026; day is not checked here, so a day such as 32 can be
    // passed.
    static NotificationRequest request(const QString& id, int day, int hour, int minute = 0)
    {
        NotificationRequest made;
        made.identifier = id;
        made.title = "Title " + id;
        made.body = "Body " + id;
        made.userInfo = {{"mailApp", "gmail"}};
        made.year = 2026;
        made.month = 7;
        made.day = day;
        made.hour = hour;
        made.minute = minute;
        return made;
    }
};

TEST_F(NotificationCenterTest, ScheduleSurvivesARestartInAPrivateFile)
{
    {
        auto center = makeCenter();
        center->add(request("a", 13, 8));
        center->add(request("b", 20, 8));
        // The same identifier replaces the earlier entry; the reloaded list below shows the
        // replacement placed after b.
        center->add(request("a", 14, 8)); // replaces the first
        // Removing an identifier that was never added changes nothing.
        center->removePending({"c"});
    }
    ASSERT_TRUE(QFile::exists(path));
    // The file must not be readable by group or others.
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    auto restarted = makeCenter();
    EXPECT_EQ(restarted->pending(), (QList<NotificationRequest>{request("b", 20, 8), request("a", 14, 8)}));
    restarted->removePending({"b"});
    EXPECT_EQ(restarted->pending(), QList<NotificationRequest>{request("a", 14, 8)});
}

TEST_F(NotificationCenterTest, DueRequestsAreShownOnceOnTheDesktopOrInTheTray)
{
    auto center = makeCenter();
    center->add(request("eight", 13, 8));
    center->add(request("later", 13, 9));
    center->add(request("no such day", 32, 8)); // never comes: shown rather than kept for ever

    // At 07:59:30 only the impossible day counts as due; eight waits for 08:00:00.
    EXPECT_EQ(center->deliverDue(), 1);
    EXPECT_EQ(onDesktop, QStringList{"no such day"});
    clock.advance(30); // 08:00:00, the start of the trigger's minute
    // The desktop now refuses, so eight must go to the tray.
    desktopAnswers = false;
    EXPECT_EQ(center->deliverDue(), 1);
    EXPECT_EQ(inTray, QStringList{"eight"});
    // Delivered requests leave the pending list, so the second call finds nothing.
    EXPECT_EQ(center->deliverDue(), 0);
    EXPECT_EQ(center->pending(), QList<NotificationRequest>{request("later", 13, 9)});

    // A restart after the time shows what it missed.
    clock.advance(7200);
    desktopAnswers = true;
    auto restarted = makeCenter();
    // At 10:00 start delivers the 09:00 request that fell due while no center ran.
    restarted->start();
    EXPECT_EQ(onDesktop, (QStringList{"no such day", "later"}));
    EXPECT_TRUE(restarted->pending().isEmpty());
}

TEST_F(NotificationCenterTest, UnreadableEntriesAreSkippedAndNoBusMeansNoDesktop)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first entry has a numeric identifier and the second a fractional minute; both are
    // skipped and only good loads.
    file.write(R"({"requests": [{"identifier": 7}, {"identifier": "ok", "title": "T", "body": "B",
                 "trigger": {"year": 2026, "month": 7, "day": 1, "hour": 8, "minute": 0.5}},
                 {"identifier": "good", "title": "T", "body": "B",
                 "trigger": {"year": 2026, "month": 7, "day": 1, "hour": 8, "minute": 0}}]})");
    file.close();
    auto center = makeCenter();
    ASSERT_EQ(center->pending().size(), 1);
    EXPECT_EQ(center->pending().first().identifier, "good");

    // The address points at a socket that nobody serves, so the connection fails and showOnDesktop
    // must resolve false instead of hanging.
    const QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + home.path() + "/no-bus",
                                                                  QStringLiteral("quellory-test-no-bus"));
    EXPECT_EQ(resultOf(NotificationCenter::showOnDesktop(request("x", 13, 8), nowhere)), false);
    QDBusConnection::disconnectFromBus(QStringLiteral("quellory-test-no-bus"));
}

// The desktop's service answers at once, late, never, or is not there: the window never waits for it; a
// notification it took is not shown again in the tray, one it did not take in time is.
TEST_F(NotificationCenterTest, TheDesktopServiceIsNeverWaitedFor)
{
    const PrivateSessionBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    struct Case {
        const char* name;
        std::optional<StandInNotifications::Answer> answer; // none: no service on the bus
        bool inTray;
    };
    const Case cases[] = {
        {"answers at once", StandInNotifications::Answer::atOnce, false},
        {"answers late", StandInNotifications::Answer::later, false},
        {"never answers", StandInNotifications::Answer::never, true},
        {"not there", std::nullopt, true},
    };
    int connections = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Connection names are process-wide and an existing name returns the existing connection,
        // so each case gets a new pair.
        const QString serverName = QStringLiteral("notifications-server-%1").arg(++connections);
        const QString clientName = QStringLiteral("notifications-client-%1").arg(connections);
        StandInNotifications service;
        QDBusConnection server = QDBusConnection::connectToBus(bus.address(), serverName);
        // For the absent case nothing is registered, so the call fails at the bus.
        if (c.answer) {
            service.answer = *c.answer;
            ASSERT_TRUE(server.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));
        }
        const QDBusConnection client = QDBusConnection::connectToBus(bus.address(), clientName);
        ASSERT_TRUE(client.isConnected());
        inTray.clear();
        NotificationCenter::Dependencies deps;
        deps.filePath = path;
        deps.clock = &clock;
        deps.calendar = [this] { return calendar; };
        // The service that never answers counts as stuck after a second; the others have a minute, however
        // slow the machine (the late one answers when told).
        const int timeoutMs = c.answer == StandInNotifications::Answer::never ? 1000 : 60000;
        QFuture<bool> shown;
        // shown is captured by reference so the test can wait on the very future the center
        // received.
        deps.desktop = [&client, &shown, timeoutMs](const NotificationRequest& request) {
            shown = NotificationCenter::showOnDesktop(request, client, timeoutMs);
            return shown;
        };
        NotificationCenter center(deps);
        center.setFallback([this](const NotificationRequest& request) {
            inTray.append(request.identifier);
            return true;
        });
        center.add(request("due", 13, 7));

        // The request counts as delivered and leaves pending before the desktop has answered.
        EXPECT_EQ(center.deliverDue(), 1);
        EXPECT_TRUE(center.pending().isEmpty());
        // The late service must hold the call for at least 20 loop turns while the tray stays
        // empty, showing the center waits for the answer rather than falling back.
        if (c.answer == StandInNotifications::Answer::later) {
            const LoopTurns turns;
            ASSERT_TRUE(serveEventsUntil([&] { return service.held() == 1 && turns.count >= 20; }));
            EXPECT_TRUE(inTray.isEmpty());
            service.answerHeld();
        }
        // The call has ended (answered, failed or timed out); the tray has had its turn by then.
        ASSERT_TRUE(serveEventsUntil([&] { return shown.isFinished(); }));
        // Only the never-answering and absent cases reach the tray.
        EXPECT_EQ(inTray, c.inTray ? QStringList{"due"} : QStringList{});
        if (c.answer) {
            // Notify received the request's title as its summary.
            EXPECT_EQ(service.summaries, QStringList{"Title due"});
        }
        // Both connections are dropped before the next case reuses the bus; the local service goes
        // out of scope with the loop body.
        QDBusConnection::disconnectFromBus(clientName);
        QDBusConnection::disconnectFromBus(serverName);
    }
}

} // namespace

#include "NotificationCenterTest.moc"
