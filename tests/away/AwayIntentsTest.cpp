/*
 * Tests the shortcut intents end to end: each test starts from an active Away Mode already written
 * to the shared key-value file, and registers both intents on an IntentServer whose handlers reach
 * that Away Mode and the fixture's fixed clock. The run and reply helpers build the same JSON
 * request an automation sends and unwrap the server's answer. The tests cover the intent listing,
 * one reply per sender per trip, the Focus filter gating replies, decisions shared with other
 * devices, two processes deciding at once over one shared folder, waiting on the shared file's
 * lock, and birthday thanks.
 */
#include "AwayFixture.h"

#include "away/AwayIntents.h"
#include "platform/IntentServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

namespace {

class AwayIntentsTest : public AwayFixture {
public:
    // Declared before the server, so it is built, and its trip and Focus are settled into the
    // shared file, before any intent is registered.
    std::unique_ptr<AwayMode> away = makeActiveAway();
    IntentServer server;

    AwayIntentsTest()
    {
        // The getter dereferences the member each time it is called, so handlers always reach the
        // Away Mode the test currently holds.
        AwayIntents::registerAll(server, [this]() -> AwayMode& { return *away; }, clock);
    }

    // Runs an intent as quellory-shortcuts would; answers the response's result.
    QJsonValue run(const QString& title, const QJsonObject& parameters)
    {
        // resultOf waits on the server's answer; an empty optional means none came, which fails
        // the test and returns Undefined so later comparisons fail too.
        const std::optional<QJsonObject> response =
            resultOf(server.respond({{"request", "run"}, {"title", title}, {"parameters", parameters}}));
        if (!response) {
            ADD_FAILURE() << "no answer";
            return QJsonValue::Undefined;
        }
        // A response with ok false is reported with the server's error text, but its result is
        // still returned to the caller.
        EXPECT_TRUE(response->value("ok").toBool()) << response->value("error").toString().toStdString();
        return response->value("result");
    }
    QJsonValue reply(const QString& sender, const QJsonValue& message = QJsonValue::Undefined)
    {
        QJsonObject parameters{{"sender", sender}};
        // Without a message the parameter is left out entirely rather than sent empty, which is
        // how the sender-only case at 288 reaches the intent.
        if (!message.isUndefined())
            parameters.insert("message", message);
        return run(AwayIntents::replyTitle, parameters);
    }
    void focusFilter(bool on) { run(AwayIntents::focusFilterTitle, {{"awayReplies", on}}); }
};

TEST_F(AwayIntentsTest, ListsBothWithTheirParameters)
{
    const QJsonArray intents = server.handle({{"request", "list"}}).value("intents").toArray();
    ASSERT_EQ(intents.size(), 2);
    // The list order is fixed: the reply intent first, the Focus filter second.
    EXPECT_EQ(intents.at(0).toObject(),
              (QJsonObject{{"title", "Vacation Reply"},
                           {"summary", QJsonObject{{"sentence", "Get vacation reply for {sender}"},
                                                   {"parameters", QJsonArray{"message"}}}},
                           {"parameters",
                            QJsonArray{QJsonObject{{"name", "sender"}, {"title", "Sender"}, {"type", "text"},
                                                   {"description", "The person who texted you (Shortcut Input ▸ Sender)."}},
                                       QJsonObject{{"name", "message"}, {"title", "Message"}, {"type", "text"},
                                                   {"description", "Optional. The text they sent, so codes and "
                                                                   "automated texts are skipped."}}}}}));
    EXPECT_EQ(intents.at(1).toObject(),
              (QJsonObject{{"title", "Away Mode"},
                           {"description", "Turns on Quellory Away Mode replies while this Focus is on."},
                           {"filterDisplay", QJsonObject{{"on", "Away replies on"}, {"off", "Away replies off"},
                                                         {"subtitle", "Quellory Away Mode"}}},
                           {"parameters", QJsonArray{QJsonObject{{"name", "awayReplies"}, {"title", "Send away replies"},
                                                                 {"type", "boolean"}, {"default", false}}}}}));
}

TEST_F(AwayIntentsTest, VacationReplyAnswersEachSenderOncePerTrip)
{
    AwaySettings settings = away->settings();
    // Surrounding spaces and the newline are expected to be trimmed from the answer at 283.
    settings.message = "  Back on Monday.\n";
    away->setSettings(settings);

    // The spaced number is stored under p:5550100001, and the compact form at 286 maps to the same
    // key, so the second text gets no reply.
    EXPECT_EQ(reply("+1 555 010 0001", "Are you around?"), QJsonValue("Back on Monday."));
    ASSERT_EQ(away->replies().size(), 1);
    EXPECT_EQ(away->replies().first().key, "p:5550100001");
    EXPECT_TRUE(reply("+15550100001", "Hello?").isNull());
    // No text passed: the code rule has nothing to look at.
    EXPECT_EQ(reply("friend@example.com"), QJsonValue("Back on Monday."));
    // A verification-code text and a five-digit sender both get null rather than the message.
    EXPECT_TRUE(reply("+15550100004", "Your verification code is 1234").isNull());
    EXPECT_TRUE(reply("22000", "Table ready").isNull());
    EXPECT_TRUE(run(AwayIntents::replyTitle, {}).isNull()); // no sender: nothing, not an error
}

TEST_F(AwayIntentsTest, FocusFilterGatesRepliesAndPollsWhenItTurnsOn)
{
    focusFilter(false); // the Vacation Focus ended: the parameter's default
    EXPECT_FALSE(away->focusOn());
    EXPECT_TRUE(reply("+15550100001", "Hi").isNull());
    EXPECT_TRUE(away->replies().isEmpty());
    // Counted after the filter has been turned off, so only later transitions are measured.
    const int pollsBefore = polls;

    run(AwayIntents::focusFilterTitle, {}); // the default is off
    EXPECT_FALSE(away->focusOn());
    // Turning the filter off, or leaving it at its default, does not poll; only the change to on
    // at 306 adds one poll.
    EXPECT_EQ(polls, pollsBefore);

    focusFilter(true);
    EXPECT_TRUE(away->focusOn());
    EXPECT_EQ(polls, pollsBefore + 1);
    // The Focus state is kept in this device's own user defaults under focusKey, not in the shared
    // file.
    EXPECT_EQ(AwayMode::FocusState::decode(*device.defaults.data(AwayMode::focusKey))->on, true);
    EXPECT_TRUE(reply("+15550100001", "Hi").isString());
}

TEST_F(AwayIntentsTest, DecisionsFollowTheUsersOtherDevices)
{
    // A second device: its own defaults file but the same shared key-value path.
    AwayDevice phone{home.configDir() + "/phone.json", kvsPath};
    auto onPhone = makeAway(phone);
    // Picks up the trip and Focus that makeActiveAway settled into the shared file.
    onPhone->reloadFromCloud();
    EXPECT_TRUE(onPhone->isActive());

    // The phone answers through its own intent; this device then leaves the same person alone.
    const std::optional<IntentResult> onPhoneAnswer = resultOf(AwayIntents::vacationReply(*onPhone, "+15550100001", "Hi", clock));
    ASSERT_TRUE(onPhoneAnswer.has_value());
    EXPECT_TRUE(onPhoneAnswer->value.isString());
    // Reads the phone's recorded reply into this device's view, so the same person is left alone
    // here.
    ASSERT_TRUE(settle(device.kvs)); // what the file watcher would bring in
    EXPECT_TRUE(reply("+15550100001", "Hi again").isNull());

    // Away Mode turned off on the phone: taken over before deciding.
    clock.advance(60);
    AwaySettings settings = onPhone->settings();
    settings.enabled = false;
    onPhone->setSettings(settings);
    ASSERT_TRUE(settle(phone.kvs)); // written to the shared file
    // A new person still gets no reply, and this device's settings show Away Mode off: the shared
    // settings were read before deciding.
    EXPECT_TRUE(reply("+15550100002", "Hi").isNull());
    EXPECT_FALSE(away->settings().enabled);
}

// Run as a child process by the test below: one computer of the user answering the senders it is given
// through the intent, once a start file appears; writes "sender reply" or "sender -" per line.
TEST(AwayIntentsDeciderProcess, AnswersTheSendersItIsGiven)
{
    const QString kvsPath = qEnvironmentVariable("VELMORA_AWAY_KVS");
    // In an ordinary run the environment variable is absent and this test only skips.
    if (kvsPath.isEmpty())
        GTEST_SKIP() << "runs only as the child of AwayIntentsTest.TwoComputersDecidingAtOnceAnswerEachPersonOnce";
    UserDefaults defaults(qEnvironmentVariable("VELMORA_AWAY_DEFAULTS"));
    KeyValueStore kvs(kvsPath);
    ASSERT_TRUE(settle(kvs));
    const QTimeZone zone("America/New_York");
    FixedClock clock(QDateTime(QDate(2026, 7, 10), QTime(10, 30), zone));
    const Calendar calendar(zone, QLocale(QLocale::English, QLocale::UnitedStates));
    AwayGroups groups;
    AwayMode::Dependencies deps;
    deps.userDefaults = &defaults;
    deps.keyValueStore = &kvs;
    deps.clock = &clock;
    // Only the dependencies the decision needs are set: an empty address book and empty groups.
    deps.calendar = [&calendar] { return calendar; };
    deps.groups = [&groups] { return &groups; };
    deps.rawContacts = [] { return QList<RawContact>(); };
    AwayMode away(deps);
    away.reloadFromCloud();
    ASSERT_TRUE(away.isActive());

    const QString go = qEnvironmentVariable("VELMORA_AWAY_GO");
    QDeadlineTimer deadline(30000);
    // Polls every 200 microseconds for the start file; after 30 seconds it proceeds anyway.
    while (!QFile::exists(go) && !deadline.hasExpired())
        QThread::usleep(200);
    QFile out(qEnvironmentVariable("VELMORA_AWAY_OUT"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    for (const QString& sender : qEnvironmentVariable("VELMORA_AWAY_SENDERS").split(',')) {
        const std::optional<IntentResult> answer = resultOf(AwayIntents::vacationReply(away, sender, "Hi", clock));
        // A missing answer or an error fails the child, giving a nonzero exit code that the parent
        // checks at 419.
        ASSERT_TRUE(answer && !answer->error);
        out.write((sender + (answer->value.isString() ? " reply\n" : " -\n")).toUtf8());
    }
}

// Two computers on one shared key-value folder, answering at the same moment: the twelve people who text
// both are answered once, by one of them; those who text only one are answered by it; every reply stays
// in the shared list.
TEST_F(AwayIntentsTest, TwoComputersDecidingAtOnceAnswerEachPersonOnce)
{
    QStringList both;
    // Twelve shared numbers, +15550401000 through +15550401011.
    for (int i = 0; i < 12; ++i)
        both.append(QStringLiteral("+1555040%1").arg(1000 + i));
    const QString go = home.path() + "/go";
    struct Computer {
        QStringList own;
        QString out;
        QProcess process;
    };
    Computer computers[2];
    for (int c = 0; c < 2; ++c) {
        Computer& computer = computers[c];
        for (int i = 0; i < 6; ++i)
            computer.own.append(QStringLiteral("+155505%1%2").arg(c).arg(1000 + i));
        computer.out = home.path() + QStringLiteral("/answers-%1").arg(c);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_AWAY_KVS", kvsPath);
        environment.insert("VELMORA_AWAY_DEFAULTS", home.configDir() + QStringLiteral("/computer-%1.json").arg(c));
        environment.insert("VELMORA_AWAY_GO", go);
        environment.insert("VELMORA_AWAY_OUT", computer.out);
        // Interleaved, so each has to decide some of the shared people while the other does.
        QStringList senders;
        // The first computer takes the shared numbers in order and the second in reverse; after
        // each odd index one own number follows (index 1 adds own[0], index 11 adds own[5]), so
        // each gets eighteen senders.
        for (int i = 0; i < 12; ++i) {
            senders.append(both.at(c == 0 ? i : 11 - i));
            if (i % 2 == 1)
                senders.append(computer.own.at(i / 2));
        }
        environment.insert("VELMORA_AWAY_SENDERS", senders.join(','));
        computer.process.setProcessEnvironment(environment);
        // Merged output lets a failing child's test log be printed at 419.
        computer.process.setProcessChannelMode(QProcess::MergedChannels);
        // Relaunches this same test binary, filtered to the child test above.
        computer.process.start(QCoreApplication::applicationFilePath(),
                               {"--gtest_filter=AwayIntentsDeciderProcess.AnswersTheSendersItIsGiven"});
        ASSERT_TRUE(computer.process.waitForStarted());
    }
    // Created only after both children have started, so both begin deciding at about the same
    // moment.
    QFile(go).open(QIODevice::WriteOnly);

    QMap<QString, int> answered;
    for (Computer& computer : computers) {
        ASSERT_TRUE(computer.process.waitForFinished(60000));
        ASSERT_EQ(computer.process.exitCode(), 0) << computer.process.readAll().toStdString();
        QFile out(computer.out);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        // Counts only well-formed "sender reply" lines; the trailing empty line and "-" lines are
        // ignored.
        for (const QByteArray& line : out.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2 && parts.at(1) == "reply")
                ++answered[QString::fromUtf8(parts.at(0))];
        }
    }
    for (const QString& sender : both)
        EXPECT_EQ(answered.value(sender), 1) << sender.toStdString();
    for (const Computer& computer : computers)
        for (const QString& sender : computer.own)
            EXPECT_EQ(answered.value(sender), 1) << sender.toStdString();

    const auto log = AwayMode::ReplyLog::decode(StoredFile(kvsPath).data(AwayMode::logKey).value_or(QByteArray()));
    ASSERT_TRUE(log.has_value());
    EXPECT_EQ(log->session, away->settings().sessionID);
    // Twelve shared plus six own numbers per computer gives 24 entries, and the log belongs to the
    // current trip's session.
    EXPECT_EQ(log->entries.size(), 24);
}

// Another program holds the shared file's lock while the automation asks for a reply: the app goes on
// answering other requests on its socket, and the reply is decided, and answered, once the lock is free.
TEST_F(AwayIntentsTest, AReplyWaitsForTheSharedLockWhileTheSocketKeepsAnswering)
{
    const QString socketPath = home.path() + "/intents";
    // listen answers an error when it fails; none means the socket is open.
    ASSERT_FALSE(server.listen(socketPath).has_value());
    // Takes the lock through flock on the kvs path with ".lock" appended.
    OtherProgramHoldsTheLock holder(kvsPath);
    ASSERT_TRUE(holder.holds());

    // Each answer is collected chunk by chunk as it arrives; a request ends with a newline, and so
    // does a complete answer.
    const auto ask = [&socketPath](QLocalSocket& socket, QByteArray& answer, const QByteArray& request) {
        QObject::connect(&socket, &QLocalSocket::readyRead, [&socket, &answer] { answer += socket.readAll(); });
        socket.connectToServer(socketPath);
        socket.write(request + '\n');
    };
    QLocalSocket asking;
    QByteArray reply;
    ask(asking, reply, R"({"request":"run","title":"Vacation Reply","parameters":{"sender":"+15550100001","message":"Hi"}})");
    QLocalSocket listing;
    QByteArray listed;
    ask(listing, listed, R"({"request":"list"})");
    // The listing is answered while the reply is still waiting for the lock, so that wait does not
    // stall the event loop.
    ASSERT_TRUE(serveEventsUntil([&listed] { return listed.endsWith('\n'); }, 30000));
    EXPECT_TRUE(reply.isEmpty());
    EXPECT_TRUE(away->replies().isEmpty());

    // Closing the holder's input ends its cat, so flock exits and the lock is freed.
    ASSERT_TRUE(holder.release());
    ASSERT_TRUE(serveEventsUntil([&reply] { return reply.endsWith('\n'); }, 30000));
    EXPECT_EQ(QJsonDocument::fromJson(reply).object(),
              (QJsonObject{{"ok", true}, {"result", away->settings().message.trimmed()}}));
    EXPECT_EQ(away->replies().size(), 1);
}

TEST_F(AwayIntentsTest, BirthdayWishesAreThankedWhileAwayModeIsOff)
{
    AwaySettings settings = away->settings();
    settings.enabled = false;
    settings.setThanksEnabled(true);
    // The birthday is set to the fixed clock's date, July 10, so today counts as the user's
    // birthday.
    settings.myBirthMonth = clock.now().date().month();
    settings.myBirthDay = clock.now().date().day();
    away->setSettings(settings);

    // A birthday wish is answered with the trimmed thanks message even though Away Mode is off,
    // while the ordinary text at 481 gets nothing.
    EXPECT_EQ(reply("+15550100001", "Happy birthday!!"), QJsonValue(settings.thanksMessage().trimmed()));
    EXPECT_TRUE(reply("+15550100002", "See you Tuesday").isNull());
}

} // namespace
