// Runs the real app on a home of its own with 600 birthdays mirrored into a calendar folder, switches the
// calendar while it is closed (as the screen would have), and stops it partway through moving the events:
// with SIGTERM (a logout) and SIGKILL (a crash). After the next start every person has one event, in the new
// calendar only, and khal reads it; Off cut short leaves nothing once the app ran again. A Debug build must
// also end cleanly on a SIGTERM at any point of its start.
#include "calendar/CalendarLink.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"
#include "support/KhalListing.h"
#include "support/ProgramEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString appPath = QStringLiteral(VELMORA_BINARY_DIR "/quellory");
constexpr int people = 600;
constexpr int generous = 180000; // a sanitized build on a busy machine

class CalendarEndToEndTest : public ::testing::Test {
public:
    TestHome home;
    QProcess app;
    QString calendars = home.dataDir() + QStringLiteral("/calendars");
    QString defaultsPath = home.configDir() + QStringLiteral("/Velmora/defaults.json");

    void SetUp() override
    {
        for (int i = 0; i < people; ++i) {
            const QByteArray card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:person-%1\r\nFN:Person %1\r\n"
                                                   "N:%1;Person;;;\r\nTEL;TYPE=CELL:+1555%2\r\nBDAY:1980-%3-%4\r\nEND:VCARD\r\n")
                                        .arg(i)
                                        .arg(1000000 + i)
                                        .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                        .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                        .toUtf8();
            ASSERT_TRUE(writeTestFileMakingFolders(home.dataDir() + QStringLiteral("/contacts/local/p%1.vcf").arg(i), card));
        }
        ASSERT_TRUE(writeTestFileMakingFolders(home.dataDir() + "/Velmora/privacy.json",
                              R"({"contacts": "authorized", "automation.messages": "authorized", "calendars": "fullAccess"})"));
        AppStore::Persisted state;
        state.settings.hasCompletedSetup = true;
        ASSERT_TRUE(writeTestFileMakingFolders(home.dataDir() + "/Velmora/state.json", QJsonDocument(state.toJson()).toJson(QJsonDocument::Compact)));
        for (const char* name : {"a", "b"})
            ASSERT_TRUE(writeTestFileMakingFolders(calendars + '/' + name + "/displayname", QByteArray(name).toUpper()));
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(60000);
        }
    }

    // What the calendar screen stores; the app reads it when it starts.
    void choose(CalendarLink::Mode mode, const QString& calendar = {})
    {
        UserDefaults defaults(defaultsPath);
        CalendarLink::Settings settings{mode, calendar.isEmpty() ? std::nullopt : std::optional<QString>(calendar), true};
        ASSERT_TRUE(defaults.setData(QString::fromLatin1(CalendarLink::key), settings.encoded()));
    }

    void start()
    {
        QProcessEnvironment env = programEnvironment(home);
        env.insert("QUELLORY_REPORT_WINDOW_SHOWN", "1");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(appPath, {});
        ASSERT_TRUE(app.waitForStarted(60000)) << appPath.toStdString();
    }

    // A SIGTERM ends the app cleanly: its calendar pass stops at a safe point with its record saved. Before
    // the app has set up its handler (its first moments), the signal ends it as it ends any program; never
    // with an abort.
    void terminate(bool handled = true)
    {
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(generous));
        const QByteArray errors = app.readAllStandardError();
        EXPECT_FALSE(errors.contains("ASSERT")) << errors.toStdString();
        if (!handled && app.exitStatus() == QProcess::CrashExit) {
            EXPECT_EQ(app.exitCode(), SIGTERM) << errors.toStdString();
            return;
        }
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(app.exitCode(), 0) << errors.toStdString();
    }

    void kill()
    {
        ::kill(static_cast<pid_t>(app.processId()), SIGKILL);
        ASSERT_TRUE(app.waitForFinished(generous));
    }

    // The UIDs of the event files in a calendar folder.
    QStringList eventsIn(const QString& calendar) const
    {
        QStringList uids;
        for (const QString& file : QDir(calendars + '/' + calendar).entryList({QStringLiteral("*.ics")}, QDir::Files))
            uids.append(file.chopped(4));
        return uids;
    }

    bool settledIn(const QString& calendar, const QString& other)
    {
        return serveEventsUntil([&] { return eventsIn(calendar).size() == people && eventsIn(other).isEmpty(); },
                                generous);
    }

    // Every person has one event, under the UID the mirror gives them.
    void expectOneEventEachIn(const QString& calendar)
    {
        QSet<QString> expected;
        for (int i = 0; i < people; ++i)
            expected.insert(CalendarLink::eventIdentifierFor(QStringLiteral("person-%1").arg(i)));
        const QStringList found = eventsIn(calendar);
        EXPECT_EQ(found.size(), people);
        EXPECT_EQ(QSet<QString>(found.cbegin(), found.cend()), expected);
    }
};

TEST_F(CalendarEndToEndTest, ASwitchStoppedMidwayEndsWithOneEventEachInTheNewCalendar)
{
    choose(CalendarLink::Mode::existing, QStringLiteral("a"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(settledIn(QStringLiteral("a"), QStringLiteral("b")));
    ASSERT_NO_FATAL_FAILURE(terminate());

    // To B, ended by a SIGTERM once the move is under way: what it did is kept, nobody is lost.
    choose(CalendarLink::Mode::existing, QStringLiteral("b"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(serveEventsUntil([&] { return !eventsIn(QStringLiteral("b")).isEmpty(); }, generous));
    ASSERT_NO_FATAL_FAILURE(terminate());
    const qsizetype inA = eventsIn(QStringLiteral("a")).size();
    const qsizetype inB = eventsIn(QStringLiteral("b")).size();
    EXPECT_GT(inA, 0) << "the move ended before the stop";
    EXPECT_GE(inA + inB, people);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(settledIn(QStringLiteral("b"), QStringLiteral("a")));
    ASSERT_NO_FATAL_FAILURE(terminate());
    expectOneEventEachIn(QStringLiteral("b"));

    // Back to A, killed partway: the events already in A carry the same UIDs as those in B.
    choose(CalendarLink::Mode::existing, QStringLiteral("a"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(serveEventsUntil([&] { return !eventsIn(QStringLiteral("a")).isEmpty(); }, generous));
    ASSERT_NO_FATAL_FAILURE(kill());
    EXPECT_FALSE(eventsIn(QStringLiteral("b")).isEmpty()) << "the move ended before the kill";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(settledIn(QStringLiteral("a"), QStringLiteral("b")));
    ASSERT_NO_FATAL_FAILURE(terminate());
    expectOneEventEachIn(QStringLiteral("a"));
    EXPECT_TRUE(QDir(calendars + QStringLiteral("/a")).entryList({QStringLiteral("*.tmp-*")}, QDir::Files).isEmpty());

    // khal reads the folder and shows each birthday once.
    if (const auto listed = khalListing(home, calendars + QStringLiteral("/a"), QStringLiteral("{title}"),
                                        QStringLiteral("2027-01-01"))) {
        ASSERT_TRUE(listed->finished);
        EXPECT_EQ(listed->lines.filter(QStringLiteral("'s birthday")).size(), people) << listed->errors.toStdString();
        EXPECT_EQ(listed->lines.filter(QStringLiteral("Person 7's birthday")).size(), 1);
    }

    // Off, killed partway through the removal: the next start finishes it.
    choose(CalendarLink::Mode::off);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(serveEventsUntil([&] { return eventsIn(QStringLiteral("a")).size() < people; }, generous));
    ASSERT_NO_FATAL_FAILURE(kill());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(serveEventsUntil([&] { return eventsIn(QStringLiteral("a")).isEmpty(); }, generous));
    ASSERT_NO_FATAL_FAILURE(terminate());
    EXPECT_TRUE(eventsIn(QStringLiteral("b")).isEmpty());
}

// A logout in the first moments of a start: every continuation meets its context gone or stopped, and a
// Debug build ends as cleanly as a Release one.
TEST_F(CalendarEndToEndTest, ASigtermWhileStartingEndsCleanly)
{
    choose(CalendarLink::Mode::existing, QStringLiteral("a"));
    // At once, once the window is up, and once the calendar pass is writing.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(terminate(false));

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(serveEventsUntil([&] { return app.canReadLine() || app.state() != QProcess::Running; }, generous));
    EXPECT_EQ(app.readLine().trimmed(), "window-shown");
    ASSERT_NO_FATAL_FAILURE(terminate());

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(serveEventsUntil([&] { return !eventsIn(QStringLiteral("a")).isEmpty(); }, generous));
    ASSERT_NO_FATAL_FAILURE(terminate());
}

} // namespace
