// The real app sending through a paired phone (the stand-in of KDE Connect's daemon on a private bus), killed
// again and again the moment the phone got a text: once it runs to the end, every number has had its text
// exactly once.
#include "platform/MessagesDatabase.h"
#include "platform/PhoneLink.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"
#include "support/PrivateSessionBus.h"
#include "support/StandInPhoneDaemon.h"
#include "support/TestHome.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/types.h>

namespace {

const QString appPath = QStringLiteral(VELMORA_BINARY_DIR "/quellory");
const QString pixel = QStringLiteral("kill_pixel");
constexpr int people = 60;
// The runs killed during a hand-over before the one left to end by itself.
constexpr int killedRuns = 10;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString number(int person)
{
    return QStringLiteral("+1555020%1").arg(person, 4, 10, QLatin1Char('0'));
}

class SendKillEndToEndTest : public ::testing::Test {
public:
    TestHome home;
    QProcess app;

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(60000);
        }
    }

    QString statePath() const { return home.dataDir() + "/Velmora/state.json"; }

    QJsonObject state() const
    {
        QFile file(statePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Everyone has a birthday today (UTC, as the app runs); setup is done, texts go at midnight, and the
    // phone was chosen an hour ago.
    void setUpSixtyBirthdaysToday()
    {
        const QDate today = QDateTime::currentDateTimeUtc().date();
        for (int person = 0; person < people; ++person) {
            const QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:person-%1\r\nFN:Person %1\r\n"
                                                "N:%1;Person;;;\r\nTEL;TYPE=CELL:%2\r\nBDAY:2000-%3-%4\r\nEND:VCARD\r\n")
                                     .arg(person)
                                     .arg(number(person))
                                     .arg(today.month(), 2, 10, QLatin1Char('0'))
                                     .arg(today.day(), 2, 10, QLatin1Char('0'));
            ASSERT_TRUE(writeFile(home.dataDir() + QStringLiteral("/contacts/local/person-%1.vcf").arg(person),
                                  card.toUtf8()));
        }
        ASSERT_TRUE(writeFile(home.dataDir() + "/Velmora/privacy.json",
                              R"({"contacts": "authorized", "automation.messages": "authorized"})"));
        AppStore::Persisted persisted;
        persisted.settings.hasCompletedSetup = true;
        persisted.settings.defaultTime = SendTime{0, 0};
        ASSERT_TRUE(writeFile(statePath(), QJsonDocument(persisted.toJson()).toJson(QJsonDocument::Compact)));
        UserDefaults defaults(home.configDir() + "/Velmora/defaults.json");
        defaults.setString(PhoneLink::deviceIDKey, pixel);
        defaults.setString(PhoneLink::deviceNameKey, QStringLiteral("Pixel 7"));
        defaults.setInteger(PhoneLink::chosenAtKey, QDateTime::currentDateTimeUtc().addSecs(-3600).toMSecsSinceEpoch());
        ASSERT_FALSE(MessagesDatabase(home.dataDir() + "/Velmora/Messages/chat.db").ensureCreated().has_value());
    }

    void startApp(const QString& busAddress)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.dataDir());
        env.insert("XDG_CONFIG_HOME", home.configDir());
        env.insert("XDG_RUNTIME_DIR", home.runtimeDir());
        env.insert("TZ", "UTC");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(appPath, {});
        ASSERT_TRUE(app.waitForStarted(60000)) << appPath.toStdString();
    }

    // The numbers the sent log records as texted, each as often as it does.
    QMap<QString, int> recordedAsSent() const
    {
        QMap<QString, int> sent;
        for (const QJsonValue& record : state().value("sentLog").toArray()) {
            if (record.toObject().value("succeeded").toBool())
                sent[record.toObject().value("phone").toString()] += 1;
        }
        return sent;
    }
};

TEST_F(SendKillEndToEndTest, KillsDuringTheHandOverToThePhoneTextNobodyTwiceAndLoseNobody)
{
    PrivateSessionBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    StandInPhoneDaemon daemon(bus.address());
    daemon.addDevice(pixel, QStringLiteral("Pixel 7"));
    daemon.setReachable(pixel, true);
    ASSERT_NO_FATAL_FAILURE(setUpSixtyBirthdaysToday());

    // The app dies the moment the daemon has taken a text: the phone sends it, the app never hears back.
    std::atomic<qint64> victim = 0;
    daemon.setOnSend([&victim](const StandInPhoneDaemon::Sent&) {
        if (const qint64 pid = victim.exchange(0); pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    });
    const auto textsPerNumber = [&] {
        QMap<QString, int> count;
        for (const StandInPhoneDaemon::Sent& sent : daemon.sent())
            count[sent.addresses.join(u',')] += 1;
        return count;
    };

    for (int run = 0; run < killedRuns && textsPerNumber().size() < people; ++run) {
        SCOPED_TRACE(run);
        ASSERT_NO_FATAL_FAILURE(startApp(bus.address()));
        victim = app.processId();
        // Each run sends at least one text, or it lost the ones still to go.
        ASSERT_TRUE(app.waitForFinished(180000)) << "no text went out in this run";
        ASSERT_EQ(app.exitStatus(), QProcess::CrashExit);
        ASSERT_EQ(victim.load(), 0);
    }
    ASSERT_LT(textsPerNumber().size(), people) << "some texts are left for the run that ends by itself";

    ASSERT_NO_FATAL_FAILURE(startApp(bus.address()));
    const auto done = [&] {
        return recordedAsSent().size() == people && state().value("inFlight").toObject().isEmpty();
    };
    QDeadlineTimer deadline(300000);
    while (!done() && !deadline.hasExpired() && app.state() == QProcess::Running)
        serveEventsFor(200);
    ASSERT_EQ(app.state(), QProcess::Running) << "the app ended early, code " << app.exitCode();
    EXPECT_TRUE(done()) << recordedAsSent().size() << " of " << people << " recorded as sent";
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(60000));

    QMap<QString, int> expected;
    for (int person = 0; person < people; ++person)
        expected.insert(number(person), 1);
    EXPECT_EQ(textsPerNumber(), expected);
    EXPECT_EQ(recordedAsSent(), expected);
}

} // namespace
