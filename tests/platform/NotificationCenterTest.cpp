#include "model/Calendar.h"
#include "model/Clock.h"
#include "platform/NotificationCenter.h"
#include "support/TestHome.h"

#include <QDBusConnection>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

class NotificationCenterTest : public ::testing::Test {
public:
    TestHome home;
    QString path = home.dataDir() + "/Velmora/notifications.json";
    QTimeZone zone{"Europe/Berlin"};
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
        deps.desktop = [this](const NotificationRequest& request) {
            if (desktopAnswers)
                onDesktop.append(request.identifier);
            return desktopAnswers;
        };
        auto center = std::make_unique<NotificationCenter>(deps);
        center->setFallback([this](const NotificationRequest& request) {
            inTray.append(request.identifier);
            return true;
        });
        return center;
    }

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
        center->add(request("a", 14, 8)); // replaces the first
        center->removePending({"c"});
    }
    ASSERT_TRUE(QFile::exists(path));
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

    EXPECT_EQ(center->deliverDue(), 1);
    EXPECT_EQ(onDesktop, QStringList{"no such day"});
    clock.advance(30); // 08:00:00, the start of the trigger's minute
    desktopAnswers = false;
    EXPECT_EQ(center->deliverDue(), 1);
    EXPECT_EQ(inTray, QStringList{"eight"});
    EXPECT_EQ(center->deliverDue(), 0);
    EXPECT_EQ(center->pending(), QList<NotificationRequest>{request("later", 13, 9)});

    // A restart after the time shows what it missed.
    clock.advance(7200);
    desktopAnswers = true;
    auto restarted = makeCenter();
    restarted->start();
    EXPECT_EQ(onDesktop, (QStringList{"no such day", "later"}));
    EXPECT_TRUE(restarted->pending().isEmpty());
}

TEST_F(NotificationCenterTest, UnreadableEntriesAreSkippedAndNoBusMeansNoDesktop)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"requests": [{"identifier": 7}, {"identifier": "ok", "title": "T", "body": "B",
                 "trigger": {"year": 2026, "month": 7, "day": 1, "hour": 8, "minute": 0.5}},
                 {"identifier": "good", "title": "T", "body": "B",
                 "trigger": {"year": 2026, "month": 7, "day": 1, "hour": 8, "minute": 0}}]})");
    file.close();
    auto center = makeCenter();
    ASSERT_EQ(center->pending().size(), 1);
    EXPECT_EQ(center->pending().first().identifier, "good");

    const QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + home.path() + "/no-bus",
                                                                  QStringLiteral("quellory-test-no-bus"));
    EXPECT_FALSE(NotificationCenter::showOnDesktop(request("x", 13, 8), nowhere));
    QDBusConnection::disconnectFromBus(QStringLiteral("quellory-test-no-bus"));
}

} // namespace
