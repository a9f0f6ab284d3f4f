#include "platform/PhoneLink.h"

#include "platform/MessagesScriptHost.h"
#include "platform/PrivacyConsents.h"
#include "sending/MessageSender.h"
#include "platform/PhoneFixture.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using PhoneLinkTest = PhoneFixture;

// The device added with its third argument false is left out of the listing. The order of the two
// remaining entries is not relied on, so each is picked by its id.
TEST_F(PhoneLinkTest, ListsThePairedDevicesWithReachAndSms)
{
    daemon->addDevice(kPixel, "Pixel 7");
    daemon->addDevice("tablet", "Galaxy Tab", true, false);
    daemon->addDevice("stranger", "Someone's phone", false);
    daemon->setReachable(kPixel, true);

    const auto listing = resultOf(link->listPairedDevices());
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->error, std::nullopt);
    ASSERT_EQ(listing->devices.size(), 2);
    const PhoneDevice pixel = listing->devices[0].id == kPixel ? listing->devices[0] : listing->devices[1];
    const PhoneDevice tablet = listing->devices[0].id == kPixel ? listing->devices[1] : listing->devices[0];
    EXPECT_EQ(pixel, (PhoneDevice{kPixel, "Pixel 7", true, true, true, true}));
    EXPECT_TRUE(pixel.canSend());
    EXPECT_EQ(tablet, (PhoneDevice{"tablet", "Galaxy Tab", false, true, false, false}));
    EXPECT_FALSE(tablet.canSend());
}

// A daemon that is absent or stopped says so; neither reads as a computer with no phone paired.
TEST_F(PhoneLinkTest, AListingTellsAnAbsentDaemonFromOneThatDoesNotAnswer)
{
    daemon->addDevice(kPixel, "Pixel 7");
    // A second link on its own named connection, with short bounds. This makes the hung daemon run
    // out the wait here, while the fixture's link keeps its default bounds.
    PhoneLink impatient(defaults, [this] { return QDBusConnection::connectToBus(bus.address(), "phone-link-test"); },
                        PhoneLink::Bounds{200, 200});
    daemon->hang();
    const auto hung = resultOf(impatient.listPairedDevices());
    // Resumed right after the read so that the rest of the test, and teardown, talk to a daemon
    // that answers again.
    daemon->resume();
    ASSERT_TRUE(hung);
    EXPECT_EQ(hung->problem, PhoneLink::Problem::notAnswering);
    EXPECT_EQ(hung->error, PhoneLink::noAnswerText);

    // With the daemon stopped rather than hung, the same listing call comes back at once with
    // noDaemon instead of an empty device list.
    daemon->stop();
    const auto absent = resultOf(link->listPairedDevices());
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->problem, PhoneLink::Problem::noDaemon);
    EXPECT_EQ(absent->error, PhoneLink::noDaemonText);
}

TEST_F(PhoneLinkTest, TheChoiceIsKeptInThisComputersDefaults)
{
    EXPECT_FALSE(link->hasChosenPhone());
    const QDateTime first(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    link->choose({kPixel, "Pixel 7"}, first);
    link->choose({kPixel, "Pixel 7"}, first.addDays(3));

    // A link built afresh on the same defaults shows that the choice is stored in the defaults and
    // does not live in the link that made it.
    const PhoneLink again(defaults, [] { return QDBusConnection(QString()); });
    EXPECT_EQ(again.chosenDeviceID(), kPixel);
    EXPECT_EQ(again.chosenDeviceName(), "Pixel 7");
    // Choosing the same phone again keeps the moment from which its texts are news.
    EXPECT_EQ(again.chosenAt(), first);

    // forget clears the stored choice, which a further fresh link confirms.
    link->forget();
    EXPECT_FALSE(PhoneLink(defaults, [] { return QDBusConnection(QString()); }).hasChosenPhone());
}

TEST_F(PhoneLinkTest, TheTextAndNumberArriveExactly)
{
    choosePixel();
    // Quotes, backslashes, mixed line endings, tabs, emoji and joined emoji sequences must all
    // reach the daemon unchanged.
    const QString texts[] = {
        "Happy birthday, Ann!",
        "She said \"happy birthday\" and 'cheers' \\o/",
        "Line one\nLine two\r\n\tindented",
        "🎂🎉 Alles Gute zum Geburtstag, Zoë! 👨‍👩‍👧",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(resultOf(link->send("+1 (555) 010-0001", text)), SendOutcome::handedOver(true));
        const auto sent = daemon->sent();
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last().text, text);
        // The number is handed over as typed, spaces and parentheses included, as the single
        // address.
        EXPECT_EQ(sent.last().addresses, QStringList{"+1 (555) 010-0001"});
        EXPECT_TRUE(sent.last().delivered);
    }
}

// Every way the phone can be unable to take a text is nothing handed over: no attempt, a reason of its own,
// and no text left with the daemon that it would drop. Only the daemon's own refusal of a text is a failure.
TEST_F(PhoneLinkTest, ASendHandsNothingOverWhileThePhoneCanNotTakeIt)
{
    // Each case changes one thing after the default phone is chosen. It names the outcome expected
    // from send and the problem a status read reports at the same time.
    struct Case {
        const char* name;
        std::function<void(StandInPhoneDaemon&, PhoneLink&)> setUp;
        SendOutcome outcome;
        PhoneLink::Problem status; // what a status read says meanwhile
        bool hangs = false;        // the daemon does not answer: the link's bounds are short
    };
    const Case cases[] = {
        {"phone out of reach", [](StandInPhoneDaemon& d, PhoneLink&) { d.setReachable(kPixel, false); },
         SendOutcome::waitsForPhone(PhoneLink::unreachableText), PhoneLink::Problem::unreachable},
        {"SMS plugin off",
         [](StandInPhoneDaemon& d, PhoneLink& l) {
             d.addDevice("quiet", "Quiet phone", true, false);
             d.setReachable("quiet", true);
             l.choose({"quiet", "Quiet phone"}, QDateTime::currentDateTimeUtc());
         },
         SendOutcome::waitsForPhone(PhoneLink::smsOffText), PhoneLink::Problem::smsOff},
        {"no longer paired",
         [](StandInPhoneDaemon& d, PhoneLink& l) {
             d.addDevice("old", "Old phone", false);
             d.setReachable("old", true);
             l.choose({"old", "Old phone"}, QDateTime::currentDateTimeUtc());
         },
         SendOutcome::waitsForPhone(PhoneLink::notPairedText), PhoneLink::Problem::notPaired},
        {"unknown to the daemon",
         [](StandInPhoneDaemon&, PhoneLink& l) { l.choose({"gone", "Gone"}, QDateTime::currentDateTimeUtc()); },
         SendOutcome::waitsForPhone(PhoneLink::notPairedText), PhoneLink::Problem::notPaired},
        {"daemon not running", [](StandInPhoneDaemon& d, PhoneLink&) { d.stop(); },
         SendOutcome::waitsForPhone(PhoneLink::noDaemonText), PhoneLink::Problem::noDaemon},
        {"daemon not answering", [](StandInPhoneDaemon& d, PhoneLink&) { d.hang(); },
         SendOutcome::waitsForPhone(PhoneLink::noAnswerText), PhoneLink::Problem::notAnswering, true},
        {"the daemon refuses", [](StandInPhoneDaemon& d, PhoneLink&) { d.failSends(kPixel, "Device not reachable"); },
         SendOutcome::failure("Device not reachable", true), PhoneLink::Problem::none},
    };
    // Every case gets its own home, defaults, bus and daemon, so a stopped or hung daemon or a
    // changed choice cannot carry over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome caseHome;
        UserDefaults caseDefaults(caseHome.configDir() + "/defaults.json");
        PrivateSessionBus caseBus;
        StandInPhoneDaemon caseDaemon(caseBus.address());
        const QString connection = QStringLiteral("phone-link-case");
        {
            // Short bounds only where the daemon hangs: an answer that is merely slow must not miss them.
            PhoneLink caseLink(caseDefaults, [&] { return QDBusConnection::connectToBus(caseBus.address(), connection); },
                               c.hangs ? PhoneLink::Bounds{300, 300} : PhoneLink::Bounds{60000, 60000, 60000});
            caseDaemon.addDevice(kPixel, "Pixel 7");
            caseDaemon.setReachable(kPixel, true);
            caseLink.choose({kPixel, "Pixel 7"}, QDateTime::currentDateTimeUtc());
            // setUp runs after the default choice so that a case can replace it with a phone of
            // its own.
            c.setUp(caseDaemon, caseLink);

            EXPECT_EQ(resultOf(caseLink.send("+15550100001", "Hi")), c.outcome);
            const auto status = resultOf(caseLink.readChosen());
            ASSERT_TRUE(status);
            EXPECT_EQ(status->problem, c.status);
            // Resuming first lets a hung daemon answer the sent() query. The list must be empty in
            // every case, the refusal case included.
            caseDaemon.resume();
            EXPECT_TRUE(caseDaemon.sent().isEmpty());
        }
        // Runs after the link's scope has closed. The next case's connectToBus under the same name
        // then opens a new connection instead of reusing this one.
        QDBusConnection::disconnectFromBus(connection);
    }
}

// The daemon took the text but answered after the bound: it may have gone out, so it is unknown rather than
// failed, and the phone's own report says what became of it.
TEST_F(PhoneLinkTest, AnAnswerAfterTheBoundIsUnknownAndThePhoneStillReportsTheText)
{
    choosePixel();
    // Only the second bound is short, so the send's answer misses its wait while the other calls
    // still have plenty of time.
    PhoneLink impatient(defaults, [this] { return QDBusConnection::connectToBus(bus.address(), "phone-link-test"); },
                        PhoneLink::Bounds{60000, 300});
    // watch is needed for messageReported to fire; without it the spy would never see the phone's
    // report.
    impatient.watch();
    QSignalSpy reports(&impatient, &PhoneLink::messageReported);
    // The daemon takes the next text but holds back its answer until resume().
    daemon->holdNextSend();
    const QFuture<SendOutcome> send = impatient.send("+15550100001", "Happy birthday!");
    // Waiting until the daemon holds the text makes sure the bound runs out while the daemon has
    // the text in hand.
    ASSERT_TRUE(serveEventsUntil([&] { return daemon->isHolding(); }));
    const auto outcome = resultOf(send);
    daemon->resume();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, SendOutcome::Kind::unknown);
    // Unlike waitsForPhone, an unknown outcome still counts as an attempt, because the text may
    // have gone out.
    EXPECT_TRUE(outcome->isAttempt());

    ASSERT_TRUE(serveEventsUntil([&] { return !reports.isEmpty(); }));
    const auto message = reports.first().first().value<PhoneMessage>();
    EXPECT_TRUE(message.isSent());
    EXPECT_EQ(message.body, "Happy birthday!");
}

// What the phone does after the daemon's OK: the OK is only a hand-over; the phone's report tells.
TEST_F(PhoneLinkTest, TheDaemonsOkIsAHandOverAndThePhoneReportsWhatBecameOfTheText)
{
    // reported is the type of the phone's report for each send behaviour; drop has none, because
    // the daemon accepts the text and the phone never reports it.
    struct Case {
        const char* name;
        StandInPhoneDaemon::SendBehaviour behaviour;
        std::optional<qint32> reported; // the type of the phone's report, none when it never reports
    };
    const Case cases[] = {
        {"sent", StandInPhoneDaemon::SendBehaviour::deliver, PhoneMessage::typeSent},
        {"dropped", StandInPhoneDaemon::SendBehaviour::drop, std::nullopt},
        {"phone failed", StandInPhoneDaemon::SendBehaviour::phoneFails, PhoneMessage::typeFailed},
    };
    choosePixel();
    link->watch();
    QSignalSpy reports(link.get(), &PhoneLink::messageReported);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so that the first report seen belongs to this case's text.
        reports.clear();
        daemon->setSendBehaviour(kPixel, c.behaviour);
        const QString text = QStringLiteral("Hi (%1)").arg(c.name);
        // The daemon's answer is handedOver(true) in all three cases; only the report that follows
        // tells them apart.
        EXPECT_EQ(resultOf(link->send("+15550100001", text)), SendOutcome::handedOver(true));
        if (c.reported) {
            ASSERT_TRUE(serveEventsUntil([&] { return !reports.isEmpty(); }));
            const auto message = reports.first().first().value<PhoneMessage>();
            EXPECT_EQ(message.type, *c.reported);
            EXPECT_EQ(message.body, text);
        } else {
            // Another text, sent normally, is reported; the dropped one never was.
            daemon->setSendBehaviour(kPixel, StandInPhoneDaemon::SendBehaviour::deliver);
            ASSERT_EQ(resultOf(link->send("+15550100002", "Marker")), SendOutcome::handedOver(true));
            ASSERT_TRUE(serveEventsUntil([&] { return !reports.isEmpty(); }));
            for (const QList<QVariant>& report : reports)
                EXPECT_NE(report.first().value<PhoneMessage>().body, text);
        }
    }
}

// The daemon's answers may come while a link goes (the app quits, a test ends) or after it went: they reach
// nothing, and a link that stays still hears its own. Run it repeatedly under ASan: the fault was a race.
TEST_F(PhoneLinkTest, AnswersToALinkThatWentReachNothing)
{
    enum class When { asItGoes, afterItWent, afterItsConnectionClosed };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        {"answered as the link goes", When::asItGoes},
        {"answered after the link went", When::afterItWent},
        {"its connection closed before the answer", When::afterItsConnectionClosed},
    };
    choosePixel();
    // A received text gives requestActiveConversations something to report, both for the departing
    // links and for the fixture's link at the end.
    daemon->receive(kPixel, "+15550100002", "Thanks, you too", QDateTime::currentDateTimeUtc());
    const QString connection = QStringLiteral("departing-link");
    const auto onItsConnection = [&] { return QDBusConnection::connectToBus(bus.address(), connection); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new link per case on one shared named connection, so the answers to its calls arrive
        // on a connection that outlives it.
        auto departing = std::make_unique<PhoneLink>(defaults, onItsConnection);
        // Hanging keeps both of the following calls unanswered while the link is destroyed.
        daemon->hang();
        departing->requestActiveConversations();
        departing->readChosen();
        if (c.when == When::asItGoes)
            daemon->resume();
        departing.reset();
        if (c.when == When::afterItsConnectionClosed) {
            QDBusConnection::disconnectFromBus(connection);
            daemon->resume();
        } else {
            daemon->resume();
            // The daemon answers in order: once a later question on the same connection is answered, the
            // departed link's answers have arrived.
            PhoneLink witness(defaults, onItsConnection, PhoneLink::Bounds{60000, 60000, 60000});
            // A fresh link on the same connection must still get its answer after the departed
            // link's answers were dropped.
            ASSERT_TRUE(resultOf(witness.readChosen()));
            QDBusConnection::disconnectFromBus(connection);
        }
    }

    // The fixture's link, which never went away, still receives its own report with the message
    // and the active report kind.
    QSignalSpy reports(link.get(), &PhoneLink::messageReported);
    link->requestActiveConversations();
    ASSERT_TRUE(serveEventsUntil([&] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports.first().at(0).value<PhoneMessage>().body, "Thanks, you too");
    EXPECT_EQ(reports.first().at(1).value<PhoneLink::Report>(), PhoneLink::Report::active);
}

// A paired, reachable phone that was never chosen is not used: send waits with the noPhoneChosen
// text and nothing reaches the daemon.
TEST_F(PhoneLinkTest, WithoutAPhoneNothingIsHandedOver)
{
    daemon->addDevice(kPixel, "Pixel 7");
    daemon->setReachable(kPixel, true);
    EXPECT_EQ(resultOf(link->send("+15550100001", "Hi")),
              SendOutcome::waitsForPhone(PhoneLink::problemText(PhoneLink::Problem::noPhoneChosen)));
    EXPECT_EQ(resultOf(link->readChosen())->problem, PhoneLink::Problem::noPhoneChosen);
    EXPECT_TRUE(daemon->sent().isEmpty());
}

// The Messages stand-in with a phone: the text goes to the phone; its row comes from the phone's report.
class MessagesThroughPhoneTest : public PhoneLinkTest {
protected:
    // Authorizes Messages automation and builds the script host on a fresh chat.db with the
    // fixture's link. This lets MessageSender choose between the phone and the database.
    void SetUp() override
    {
        PhoneLinkTest::SetUp();
        // Stops early when the fixture's SetUp skipped the test, leaving host unset.
        if (IsSkipped())
            return;
        consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
        host = std::make_unique<MessagesScriptHost>(MessagesDatabase(home.dataDir() + "/chat.db"), consents, link.get());
    }

    QList<MessagesDatabase::Row> outbox() const
    {
        // An outbox read that yields no value counts as empty here.
        return host->database().outbox().value_or(QList<MessagesDatabase::Row>());
    }

    PrivacyConsents consents{home.dataDir() + "/privacy.json"};
    std::unique_ptr<MessagesScriptHost> host;
};

TEST_F(MessagesThroughPhoneTest, ASendGoesOutAsSmsThroughThePhone)
{
    choosePixel();
    EXPECT_EQ(resultOf(MessageSender::checkMessages(*host)), (MessageSender::Check{MessageSender::Check::Result::allowed, {}}));
    const QString text = "Happy birthday, \"Ann\"!\nSee you 🎂";
    // The whole path from MessageSender to the daemon answers with the same handedOver(true) that
    // PhoneLink gives directly.
    EXPECT_EQ(resultOf(MessageSender::sendAsync(text, "+15550100001", *host)), SendOutcome::handedOver(true));

    const auto sent = daemon->sent();
    ASSERT_EQ(sent.size(), 1); // one hand-over: no iMessage attempt first
    EXPECT_EQ(sent.first().text, text);
    EXPECT_TRUE(outbox().isEmpty()) << "the row waits for the phone's report";
}

TEST_F(MessagesThroughPhoneTest, APhoneOutOfReachTakesNothingAndTheCheckSaysWhy)
{
    choosePixel();
    daemon->setReachable(kPixel, false);
    EXPECT_EQ(resultOf(MessageSender::checkMessages(*host)),
              (MessageSender::Check{MessageSender::Check::Result::phoneNotReady, PhoneLink::unreachableText}));
    const auto outcome = resultOf(MessageSender::sendAsync("Hi", "+15550100001", *host));
    EXPECT_EQ(outcome, SendOutcome::waitsForPhone(PhoneLink::unreachableText));
    // waitsForPhone is not an attempt, so the caller can tell that nothing went out.
    EXPECT_FALSE(outcome->isAttempt());
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(daemon->sent().isEmpty());
}

TEST_F(MessagesThroughPhoneTest, WithoutAPhoneTextsStayInTheDatabase)
{
    daemon->addDevice(kPixel, "Pixel 7");
    daemon->setReachable(kPixel, true);
    EXPECT_FALSE(host->sendsThroughPhone());
    EXPECT_EQ(resultOf(MessageSender::checkMessages(*host)), (MessageSender::Check{MessageSender::Check::Result::allowed, {}}));
    // With no phone chosen, the host writes to the database: the outcome is handedOver() without
    // an argument, one outbox row is added, and the daemon gets nothing.
    EXPECT_EQ(resultOf(MessageSender::sendAsync("Hi", "+15550100001", *host)), SendOutcome::handedOver());
    EXPECT_EQ(outbox().size(), 1);
    EXPECT_EQ(outbox().first().service, "iMessage");
    EXPECT_TRUE(daemon->sent().isEmpty());
}

} // namespace
