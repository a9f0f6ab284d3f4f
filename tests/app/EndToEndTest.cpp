// Runs the real programs in a home of their own: Quellory must text a person whose birthday is today once
// their send time has passed, answer Shortcuts while it runs, and answer texts while the user is away.
#include "away/AwayMode.h"
#include "away/MacAwayReplier.h"
#include "platform/MessagesDatabase.h"
#include "platform/PhoneLink.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"
#include "support/ProgramEnvironment.h"
#include "support/StandInPhoneDaemon.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <optional>

namespace {

const QString appPath = QStringLiteral(VELMORA_BINARY_DIR "/quellory");
const QString shortcutsPath = QStringLiteral(VELMORA_BINARY_DIR "/quellory-shortcuts");

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class EndToEndTest : public ::testing::Test {
public:
    TestHome home;
    QProcess app;

    // Away Mode on since yesterday until the day after tomorrow, this computer replying.
    static AwaySettings awayUntilMonday(const QDateTime& now)
    {
        AwaySettings away;
        away.enabled = true;
        away.message = "I'm away until Monday.";
        away.start = now.addDays(-1);
        away.end = now.addDays(2);
        away.sender = AwaySender::mac;
        away.sessionID = AwaySettings::newSessionID();
        away.updatedAt = now;
        return away;
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(60000);
        }
    }

    QProcessEnvironment environment() const { return programEnvironment(home); }

    // Ann (+15550100001) has her birthday today in the app's zone (UTC), setup is done and the send time
    // has passed whenever the test runs; leap year 2000 so that 29 February works too.
    void setUpAnnsBirthdayToday()
    {
        const QDate today = QDateTime::currentDateTimeUtc().date();
        const QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-adams\r\nFN:Ann Adams\r\n"
                                            "N:Adams;Ann;;;\r\nTEL;TYPE=CELL:+15550100001\r\nBDAY:2000-%1-%2\r\n"
                                            "END:VCARD\r\n")
                                 .arg(today.month(), 2, 10, QLatin1Char('0'))
                                 .arg(today.day(), 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(writeTestFileMakingFolders(home.dataDir() + "/contacts/local/ann.vcf", card.toUtf8()));
        ASSERT_TRUE(writeTestFileMakingFolders(home.dataDir() + "/Velmora/privacy.json",
                              R"({"contacts": "authorized", "automation.messages": "authorized"})"));
        AppStore::Persisted state;
        state.settings.hasCompletedSetup = true;
        state.settings.defaultTime = SendTime{0, 0};
        ASSERT_TRUE(writeTestFileMakingFolders(home.dataDir() + "/Velmora/state.json",
                              QJsonDocument(state.toJson()).toJson(QJsonDocument::Compact)));
    }

    // Waits for the condition while the app runs, looking every 100 ms; answers it. Longer than the app's
    // 20-second poll, so a pass that found the Messages database busy is followed by another.
    template <class Condition>
    bool waitFor(const Condition& condition, int timeoutMs = 60000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!condition() && !deadline.hasExpired() && app.state() == QProcess::Running)
            serveEventsFor(100);
        return condition();
    }

    // Runs a companion program to its end; answers its exit code (-1 when it did not finish in time).
    int runToEnd(const QString& program, const QStringList& arguments, QString* output = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

TEST_F(EndToEndTest, TextsTodaysBirthdayOnceItsTimeHasPassedAndAnswersShortcuts)
{
    ASSERT_NO_FATAL_FAILURE(setUpAnnsBirthdayToday());
    const QString statePath = home.dataDir() + "/Velmora/state.json";

    app.setProcessEnvironment(environment());
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(appPath, {});
    ASSERT_TRUE(app.waitForStarted(60000)) << appPath.toStdString();

    // One send pass follows the start-up refresh; allow a slow (sanitized) build plenty of time.
    const MessagesDatabase messages(home.dataDir() + "/Velmora/Messages/chat.db");
    QList<MessagesDatabase::Row> outbox;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && app.state() == QProcess::Running) {
        outbox = messages.outbox().value_or(QList<MessagesDatabase::Row>());
        if (!outbox.isEmpty())
            break;
        serveEventsFor(100);
    }
    ASSERT_EQ(app.state(), QProcess::Running) << "the app ended early, code " << app.exitCode();
    ASSERT_EQ(outbox.size(), 1);
    EXPECT_EQ(outbox.first().handle, "+15550100001");
    EXPECT_TRUE(outbox.first().text.startsWith("Happy birthday, Ann!")) << outbox.first().text.toStdString();

    // Shortcuts reach the running app.
    QString output;
    EXPECT_EQ(runToEnd(shortcutsPath, {"run", "Confirm Birthday Texts Sent"}, &output), 0) << output.toStdString();
    const QJsonObject settings = readJson(statePath).value("settings").toObject();
    EXPECT_EQ(settings.value("shortcutConfirms"), QJsonValue(true));
    // The send was recorded, so the next passes leave Ann alone.
    const QJsonArray log = readJson(statePath).value("sentLog").toArray();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().toObject().value("succeeded").toBool());

    // The list shows the app shortcut and the text type; the shortcut's phrase runs and answers no texts.
    EXPECT_EQ(runToEnd(shortcutsPath, {"list"}, &output), 0) << output.toStdString();
    for (const char* line : {"Get Birthday Texts\n", "  markAsSent (boolean) \"Mark as Sent\", default true\n",
                             "App shortcut \"Birthday Texts\" (symbol birthday.cake)\n"
                             "  \"Get birthday texts from Quellory\" runs Get Birthday Texts\n",
                             "Birthday Text\n  id: a new identifier for each value\n  name \"Name\"\n"
                             "  phone \"Phone Number\"\n  message \"Message\"\n  shown as: Name, with Message below\n"}) {
        EXPECT_TRUE(output.contains(QString::fromUtf8(line))) << line << "\nin:\n" << output.toStdString();
    }
    EXPECT_EQ(runToEnd(shortcutsPath, {"run", "Get birthday texts from Quellory"}, &output), 0) << output.toStdString();
    EXPECT_EQ(output, "No results.\n");

    // A second launch hands over to the running copy and leaves; so does one with a runtime folder of its
    // own on the same data, which would otherwise run beside it and overwrite its sent log.
    EXPECT_EQ(runToEnd(appPath, {}, &output), 0) << output.toStdString();
    const QString otherRuntime = home.path() + "/other-runtime";
    ASSERT_TRUE(QDir().mkpath(otherRuntime));
    QProcess second;
    QProcessEnvironment secondEnvironment = environment();
    secondEnvironment.insert("XDG_RUNTIME_DIR", otherRuntime);
    second.setProcessEnvironment(secondEnvironment);
    second.start(appPath, {});
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second copy kept running";
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_EQ(messages.outbox().value_or(QList<MessagesDatabase::Row>()).size(), 1);
}

// Away Mode on this machine: on through the defaults file, the Vacation Focus through the Focus filter, and
// texts delivered into Messages get one reply per person, none for short codes and code texts.
TEST_F(EndToEndTest, AnswersTextsWhileAwayOncePerPerson)
{
    ASSERT_TRUE(writeTestFileMakingFolders(home.dataDir() + "/Velmora/privacy.json",
                          R"({"contacts": "authorized", "automation.messages": "authorized"})"));
    AppStore::Persisted state;
    state.settings.hasCompletedSetup = true;
    ASSERT_TRUE(writeTestFileMakingFolders(home.dataDir() + "/Velmora/state.json", QJsonDocument(state.toJson()).toJson(QJsonDocument::Compact)));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString defaultsPath = home.configDir() + "/Velmora/defaults.json";
    ASSERT_TRUE(UserDefaults(defaultsPath).setData(AwayMode::settingsKey, awayUntilMonday(now).encoded()));
    // The database exists before the start, so the start takes the baseline.
    const MessagesDatabase messages(home.dataDir() + "/Velmora/Messages/chat.db");
    ASSERT_FALSE(messages.ensureCreated().has_value());
    ASSERT_TRUE(messages.deliverIncoming("+15550100009", "sent before the trip").has_value());

    app.setProcessEnvironment(environment());
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(appPath, {});
    ASSERT_TRUE(app.waitForStarted(60000)) << appPath.toStdString();

    // The Focus filter runs a poll before it returns, so each run below is a pass over what arrived.
    QString output;
    const auto focusOn = [&] { return runToEnd(shortcutsPath, {"run", "Away Mode", "awayReplies=true"}, &output) == 0; };
    QDeadlineTimer deadline(60000);
    while (!focusOn() && !deadline.hasExpired() && app.state() == QProcess::Running)
        serveEventsFor(200);
    ASSERT_EQ(app.state(), QProcess::Running) << "the app ended early, code " << app.exitCode();
    ASSERT_FALSE(deadline.hasExpired()) << output.toStdString();

    const QString messagesTool = QStringLiteral(VELMORA_BINARY_DIR "/quellory-messages");
    ASSERT_EQ(runToEnd(messagesTool, {"receive", "+15550100001", "Are you around this week?"}, &output), 0) << output.toStdString();
    ASSERT_TRUE(focusOn()) << output.toStdString();
    const auto outbox = [&] { return messages.outbox().value_or(QList<MessagesDatabase::Row>()); };
    ASSERT_TRUE(waitFor([&] { return outbox().size() == 1; }));
    EXPECT_EQ(outbox().first().handle, "+15550100001");
    EXPECT_EQ(outbox().first().text, "I'm away until Monday.");

    ASSERT_EQ(runToEnd(messagesTool, {"receive", "+15550100001", "Hello?"}, &output), 0) << output.toStdString();
    ASSERT_EQ(runToEnd(messagesTool, {"receive", "22000", "Your table is ready"}, &output), 0) << output.toStdString();
    ASSERT_EQ(runToEnd(messagesTool, {"receive", "+15550100002", "Your verification code is 4821"}, &output), 0)
        << output.toStdString();
    ASSERT_TRUE(focusOn()) << output.toStdString();
    // Every text was read, and only the first one answered.
    EXPECT_TRUE(waitFor([&] { return UserDefaults(defaultsPath).integer("away.mac.lastRowID") == 6; }));
    EXPECT_EQ(outbox().size(), 1);

    // The Vacation Reply intent answers from the same trip's reply list.
    ASSERT_EQ(runToEnd(shortcutsPath, {"run", "Vacation Reply", "sender=+15550100003", "message=hi"}, &output), 0);
    EXPECT_EQ(output, "I'm away until Monday.\n");
    ASSERT_EQ(runToEnd(shortcutsPath, {"run", "Vacation Reply", "sender=+15550100001", "message=hi"}, &output), 0);
    EXPECT_EQ(output, "");
}

// With a phone chosen, the app's texts leave through KDE Connect's daemon (here the stand-in on a private
// bus): a birthday text waits while the phone is out of reach and goes out once it is back; texts that reach
// the phone become rows once each, also across a reconnect, and Away Mode answers each sender once.
TEST_F(EndToEndTest, TextsGoThroughThePairedPhoneAndItsTextsAreAnsweredOnce)
{
    PrivateSessionBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    StandInPhoneDaemon daemon(bus.address());
    const QString pixel = QStringLiteral("e2e_pixel");
    daemon.addDevice(pixel, QStringLiteral("Pixel 7"));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_NO_FATAL_FAILURE(setUpAnnsBirthdayToday());
    const QString statePath = home.dataDir() + "/Velmora/state.json";

    const QString defaultsPath = home.configDir() + "/Velmora/defaults.json";
    {
        UserDefaults defaults(defaultsPath);
        defaults.setString(PhoneLink::deviceIDKey, pixel);
        defaults.setString(PhoneLink::deviceNameKey, QStringLiteral("Pixel 7"));
        defaults.setInteger(PhoneLink::chosenAtKey, now.addSecs(-3600).toMSecsSinceEpoch());
        ASSERT_TRUE(defaults.setData(AwayMode::settingsKey, awayUntilMonday(now).encoded()));
    }
    const MessagesDatabase messages(home.dataDir() + "/Velmora/Messages/chat.db");
    ASSERT_FALSE(messages.ensureCreated().has_value());

    QProcessEnvironment env = environment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(appPath, {});
    ASSERT_TRUE(app.waitForStarted(60000)) << appPath.toStdString();

    // The phone is out of reach: the pass asks how the phone is, hands nothing over and spends no attempt.
    const auto sentLog = [&] { return readJson(statePath).value("sentLog").toArray(); };
    QDeadlineTimer deadline(60000);
    while (daemon.statusReads() == 0 && !deadline.hasExpired() && app.state() == QProcess::Running)
        serveEventsFor(100);
    ASSERT_EQ(app.state(), QProcess::Running) << "the app ended early, code " << app.exitCode();
    ASSERT_GT(daemon.statusReads(), 0);
    EXPECT_TRUE(sentLog().isEmpty());
    EXPECT_TRUE(daemon.sent().isEmpty());
    EXPECT_TRUE(messages.outbox().value_or(QList<MessagesDatabase::Row>()).isEmpty());

    // Back in reach, the phone's coming back starts a pass that sends it.
    daemon.setReachable(pixel, true);
    QString output;
    deadline.setRemainingTime(60000);
    while (daemon.sent().isEmpty() && !deadline.hasExpired())
        serveEventsFor(100);
    ASSERT_EQ(daemon.sent().size(), 1);
    EXPECT_EQ(daemon.sent().first().addresses, QStringList{"+15550100001"});
    EXPECT_TRUE(daemon.sent().first().text.startsWith("Happy birthday, Ann!")) << daemon.sent().first().text.toStdString();
    EXPECT_TRUE(daemon.sent().first().delivered);
    // Recorded as sent once, and the row comes from the phone's report of it.
    const auto successes = [&] {
        int count = 0;
        for (const QJsonValue& record : sentLog())
            count += record.toObject().value("succeeded").toBool() ? 1 : 0;
        return count;
    };
    deadline.setRemainingTime(60000);
    while (successes() < 1 && !deadline.hasExpired())
        serveEventsFor(100);
    EXPECT_EQ(successes(), 1);
    EXPECT_EQ(sentLog().size(), 1);
    deadline.setRemainingTime(60000);
    while (messages.outbox().value_or(QList<MessagesDatabase::Row>()).isEmpty() && !deadline.hasExpired())
        serveEventsFor(100);
    EXPECT_EQ(messages.outbox().value_or(QList<MessagesDatabase::Row>()).size(), 1);

    // Texts to the phone: the Focus filter turns the Vacation Focus on and runs a poll each time. A fresh
    // read-only connection may find the database busy while the app writes (the log's index being rebuilt or
    // restarted), as the replier may at a poll: both leave it for the next look, so the test waits for what it
    // expects rather than reading once.
    const auto incomingRows = [&]() -> std::optional<qsizetype> {
        MacAwayReplier::Dependencies deps;
        deps.databasePath = messages.filePath();
        UserDefaults scratch(home.path() + "/scratch-defaults.json");
        deps.userDefaults = &scratch;
        const auto texts = MacAwayReplier(deps).fetchNew(0);
        return texts ? std::optional(texts->size()) : std::nullopt;
    };
    const auto repliesTo = [&](const QString& number) {
        int count = 0;
        for (const StandInPhoneDaemon::Sent& sent : daemon.sent())
            count += sent.addresses == QStringList{number} && sent.text == "I'm away until Monday." ? 1 : 0;
        return count;
    };
    const auto focusOn = [&] { return runToEnd(shortcutsPath, {"run", "Away Mode", "awayReplies=true"}, &output) == 0; };
    ASSERT_TRUE(focusOn()) << output.toStdString();

    daemon.receive(pixel, "+15550100002", "Are you around this week?", QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(waitFor([&] { return incomingRows() == 1; }));
    ASSERT_TRUE(focusOn()) << output.toStdString();
    EXPECT_TRUE(waitFor([&] { return repliesTo("+15550100002") == 1; }));

    // Out of reach and back: the texts that came meanwhile are mirrored once and answered once per sender.
    daemon.setReachable(pixel, false);
    daemon.receive(pixel, "+15550100002", "Hello?", QDateTime::currentDateTimeUtc());
    daemon.receive(pixel, "+15550100003", "Dinner on Friday?", QDateTime::currentDateTimeUtc());
    daemon.setReachable(pixel, true);
    ASSERT_TRUE(waitFor([&] { return incomingRows() == 3; }));
    ASSERT_TRUE(focusOn()) << output.toStdString();
    EXPECT_TRUE(waitFor([&] { return repliesTo("+15550100003") == 1; }));
    ASSERT_TRUE(focusOn()) << output.toStdString();
    std::optional<qsizetype> rows;
    EXPECT_TRUE(waitFor([&] { return (rows = incomingRows()).has_value(); }));
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(repliesTo("+15550100002"), 1);
    EXPECT_EQ(repliesTo("+15550100003"), 1);
}

} // namespace
