#include "platform/PhoneLink.h"

#include "platform/MessagesScriptHost.h"
#include "platform/PrivacyConsents.h"
#include "sending/MessageSender.h"
#include "platform/PhoneFixture.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using PhoneLinkTest = PhoneFixture;

TEST_F(PhoneLinkTest, ListsThePairedDevicesWithReachAndSms)
{
    daemon->addDevice(kPixel, "Pixel 7");
    daemon->addDevice("tablet", "Galaxy Tab", true, false);
    daemon->addDevice("stranger", "Someone's phone", false);
    daemon->setReachable(kPixel, true);

    const PhoneLink::Listing listing = link->pairedDevices();
    EXPECT_EQ(listing.error, std::nullopt);
    ASSERT_EQ(listing.devices.size(), 2);
    const PhoneDevice pixel = listing.devices[0].id == kPixel ? listing.devices[0] : listing.devices[1];
    const PhoneDevice tablet = listing.devices[0].id == kPixel ? listing.devices[1] : listing.devices[0];
    EXPECT_EQ(pixel, (PhoneDevice{kPixel, "Pixel 7", true, true, true, true}));
    EXPECT_TRUE(pixel.canSend());
    EXPECT_EQ(tablet, (PhoneDevice{"tablet", "Galaxy Tab", false, true, false, false}));
    EXPECT_FALSE(tablet.canSend());
}

TEST_F(PhoneLinkTest, TheChoiceIsKeptInThisComputersDefaults)
{
    EXPECT_FALSE(link->hasChosenPhone());
    const QDateTime first(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    link->choose({kPixel, "Pixel 7"}, first);
    link->choose({kPixel, "Pixel 7"}, first.addDays(3));

    const PhoneLink again(defaults, [] { return QDBusConnection(QString()); });
    EXPECT_EQ(again.chosenDeviceID(), kPixel);
    EXPECT_EQ(again.chosenDeviceName(), "Pixel 7");
    // Choosing the same phone again keeps the moment from which its texts are news.
    EXPECT_EQ(again.chosenAt(), first);

    link->forget();
    EXPECT_FALSE(PhoneLink(defaults, [] { return QDBusConnection(QString()); }).hasChosenPhone());
}

TEST_F(PhoneLinkTest, TheTextAndNumberArriveExactly)
{
    choosePixel();
    const QString texts[] = {
        "Happy birthday, Ann!",
        "She said \"happy birthday\" and 'cheers' \\o/",
        "Line one\nLine two\r\n\tindented",
        "🎂🎉 Alles Gute zum Geburtstag, Zoë! 👨‍👩‍👧",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(link->sendText("+1 (555) 010-0001", text), std::nullopt);
        const auto sent = daemon->sent();
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last().text, text);
        EXPECT_EQ(sent.last().addresses, QStringList{"+1 (555) 010-0001"});
        EXPECT_TRUE(sent.last().delivered);
    }
}

// Every way a text can fail to reach the phone is a failure with a text of its own, and none of them
// leaves a text with the daemon that it would drop.
TEST_F(PhoneLinkTest, SendsThatCanNotReachThePhoneFail)
{
    struct Case {
        const char* name;
        std::function<void(StandInPhoneDaemon&, PhoneLink&)> setUp;
        QString error;
        bool phoneReady; // in reach with SMS running: only the daemon's own answer stands in the way
    };
    const Case cases[] = {
        {"phone out of reach", [](StandInPhoneDaemon& d, PhoneLink&) { d.setReachable(kPixel, false); },
         PhoneLink::unreachableText, false},
        {"SMS plugin off",
         [](StandInPhoneDaemon& d, PhoneLink& l) {
             d.addDevice("quiet", "Quiet phone", true, false);
             d.setReachable("quiet", true);
             l.choose({"quiet", "Quiet phone"}, QDateTime::currentDateTimeUtc());
         },
         PhoneLink::smsOffText, false},
        {"no longer paired",
         [](StandInPhoneDaemon& d, PhoneLink& l) {
             d.addDevice("old", "Old phone", false);
             d.setReachable("old", true);
             l.choose({"old", "Old phone"}, QDateTime::currentDateTimeUtc());
         },
         PhoneLink::notPairedText, false},
        {"unknown to the daemon",
         [](StandInPhoneDaemon&, PhoneLink& l) { l.choose({"gone", "Gone"}, QDateTime::currentDateTimeUtc()); },
         PhoneLink::notPairedText, false},
        {"daemon not running", [](StandInPhoneDaemon& d, PhoneLink&) { d.stop(); }, PhoneLink::noDaemonText, false},
        {"the daemon refuses", [](StandInPhoneDaemon& d, PhoneLink&) { d.failSends(kPixel, "Device not reachable"); },
         "Device not reachable", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome caseHome;
        UserDefaults caseDefaults(caseHome.configDir() + "/defaults.json");
        PrivateSessionBus caseBus;
        StandInPhoneDaemon caseDaemon(caseBus.address());
        const QString connection = QStringLiteral("phone-link-case");
        {
            PhoneLink caseLink(caseDefaults, [&] { return QDBusConnection::connectToBus(caseBus.address(), connection); });
            caseDaemon.addDevice(kPixel, "Pixel 7");
            caseDaemon.setReachable(kPixel, true);
            caseLink.choose({kPixel, "Pixel 7"}, QDateTime::currentDateTimeUtc());
            c.setUp(caseDaemon, caseLink);

            QElapsedTimer took;
            took.start();
            EXPECT_EQ(caseLink.sendText("+15550100001", "Hi"), c.error);
            EXPECT_LT(took.elapsed(), PhoneLink::operationTimeoutMs + 500);
            EXPECT_TRUE(caseDaemon.sent().isEmpty());
            EXPECT_EQ(caseLink.canSendNow(), c.phoneReady);
        }
        QDBusConnection::disconnectFromBus(connection);
    }
}

TEST_F(PhoneLinkTest, WithoutAPhoneNothingIsSentAndNothingCanSend)
{
    daemon->addDevice(kPixel, "Pixel 7");
    daemon->setReachable(kPixel, true);
    EXPECT_TRUE(link->sendText("+15550100001", "Hi").has_value());
    EXPECT_FALSE(link->canSendNow());
    EXPECT_TRUE(daemon->sent().isEmpty());
}

// The Messages stand-in with a phone: the row is written only once the phone's daemon took the text.
class MessagesThroughPhoneTest : public PhoneLinkTest {
protected:
    void SetUp() override
    {
        PhoneLinkTest::SetUp();
        if (IsSkipped())
            return;
        consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
        host = std::make_unique<MessagesScriptHost>(MessagesDatabase(home.dataDir() + "/chat.db"), consents, link.get());
    }

    QList<MessagesDatabase::Row> outbox() const
    {
        return host->database().outbox().value_or(QList<MessagesDatabase::Row>());
    }

    PrivacyConsents consents{home.dataDir() + "/privacy.json"};
    std::unique_ptr<MessagesScriptHost> host;
};

TEST_F(MessagesThroughPhoneTest, ASendGoesOutAsSmsThroughThePhoneAndIsRecorded)
{
    choosePixel();
    EXPECT_TRUE(MessageSender::canControlMessages(*host));
    const QString text = "Happy birthday, \"Ann\"!\nSee you 🎂";
    EXPECT_EQ(MessageSender::send(text, "+15550100001", *host), std::nullopt);

    const auto sent = daemon->sent();
    ASSERT_EQ(sent.size(), 1); // one hand-over: no iMessage attempt first
    EXPECT_EQ(sent.first().text, text);
    const auto rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().handle, "+15550100001");
    EXPECT_EQ(rows.first().service, "SMS");
    EXPECT_EQ(rows.first().text, text);
}

TEST_F(MessagesThroughPhoneTest, AFailedHandOverIsAFailedSendWithNothingRecorded)
{
    choosePixel();
    daemon->setReachable(kPixel, false);
    EXPECT_FALSE(MessageSender::canControlMessages(*host));
    EXPECT_EQ(MessageSender::send("Hi", "+15550100001", *host), MessageSender::SendError::script(PhoneLink::unreachableText));
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(daemon->sent().isEmpty());
}

TEST_F(MessagesThroughPhoneTest, WithoutAPhoneTextsStayInTheDatabase)
{
    daemon->addDevice(kPixel, "Pixel 7");
    daemon->setReachable(kPixel, true);
    EXPECT_FALSE(host->sendsThroughPhone());
    EXPECT_TRUE(MessageSender::canControlMessages(*host));
    EXPECT_EQ(MessageSender::send("Hi", "+15550100001", *host), std::nullopt);
    EXPECT_EQ(outbox().size(), 1);
    EXPECT_EQ(outbox().first().service, "iMessage");
    EXPECT_TRUE(daemon->sent().isEmpty());
}

} // namespace
