/*
 * Tests MessageSender against MessagesScriptHost, whose MessagesDatabase outbox records each text
 * handed over and which the tests read back. The send and probe scripts are checked as text. Real
 * sends then check that texts and handles arrive unchanged, that SMS carries a text when iMessage
 * fails, and which failure text each error yields. PrivacyConsents decides the permission: the
 * probe sets checkMessages' result, and a denied status turns a send into a refusal. SendNowTest
 * adds an AppStore over a key-value file to check claims, saved attempts and the sent log around a
 * hand-over.
 */
#include "sending/MessageSender.h"

#include "model/BirthdayContact.h"
#include "model/Calendar.h"
#include "platform/KeyValueStore.h"
#include "platform/LoginItem.h"
#include "platform/MessagesScriptHost.h"
#include "platform/PrivacyConsents.h"
#include "store/AppStore.h"
#include "support/KeyValueTesting.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// What became of a send, once it has answered (unknown when it never did).
SendOutcome sent(const QString& text, const QString& handle, MessagesScriptHost& messages)
{
    // Waits up to 120000 ms. A send that never answers becomes an unanswered outcome, which
    // compares unequal to any outcome a test expects.
    return resultOf(MessageSender::sendAsync(text, handle, messages), 120000)
        .value_or(SendOutcome::unanswered(QStringLiteral("never answered")));
}

MessageSender::Check::Result checked(MessagesScriptHost& messages)
{
    const auto check = resultOf(MessageSender::checkMessages(messages), 120000);
    EXPECT_TRUE(check) << "the check never answered";
    // Without an answer, the expectation above already failed; notAllowed is returned only so the
    // caller has a value to compare.
    return check ? check->result : MessageSender::Check::Result::notAllowed;
}

class MessageSenderTest : public ::testing::Test {
protected:
    // Permission is granted by default so sends reach the host; individual tests set other
    // statuses.
    MessageSenderTest() { consents.setMessagesAutomationStatus(AutomationAuthorization::authorized); }

    QList<MessagesDatabase::Row> outbox() const
    {
        // An unreadable database counts as an empty outbox.
        return messages.database().outbox().value_or(QList<MessagesDatabase::Row>{});
    }

    TestHome home;
    // A fixed clock at 9:00 UTC; the age and day keys in SendNowTest are derived from it.
    FixedClock clock{QDateTime(QDate(2024, 3, 5), QTime(9, 0), Qt::UTC)};
    PrivacyConsents consents{home.dataDir() + "/Velmora/privacy.json"};
    // Declared after clock and consents, which it uses, since members are initialized in
    // declaration order.
    MessagesScriptHost messages{MessagesDatabase(home.dataDir() + "/Velmora/Messages/chat.db", clock), consents};
};

TEST_F(MessageSenderTest, ScriptTriesIMessageThenSms)
{
    // The text and participant become quoted literals with their quotes escaped, so Hi "Bo" turns
    // into Hi \"Bo\". The try block sends through the first iMessage account and, on any error,
    // through the first SMS account.
    EXPECT_EQ(MessageSender::sendScript("Hi \"Bo\"", "+1 (555) 123"),
              "tell application \"Messages\"\n"
              "    try\n"
              "        set svc to 1st account whose service type = iMessage\n"
              "        send \"Hi \\\"Bo\\\"\" to participant \"+1 (555) 123\" of svc\n"
              "    on error\n"
              "        set svc to 1st account whose service type = SMS\n"
              "        send \"Hi \\\"Bo\\\"\" to participant \"+1 (555) 123\" of svc\n"
              "    end try\n"
              "end tell");
    EXPECT_EQ(MessageSender::probeScript(), "tell application \"Messages\" to get name");
}

TEST_F(MessageSenderTest, EscapingDoublesBackslashesBeforeQuoting)
{
    EXPECT_EQ(MessageSender::escaped(R"(a\"b)"), R"(a\\\"b)");
    // Only backslashes and quotes change; newlines and emoji pass through as they are.
    EXPECT_EQ(MessageSender::escaped("line\nbreak 🎂"), "line\nbreak 🎂");
}

TEST_F(MessageSenderTest, TextsAndNumbersArriveExactlyAsGiven)
{
    struct Case {
        QString text;
        QString number;
    };
    // Among these are a text that closes the string and appends script lines, an empty text,
    // handles containing a quote or a backslash, and an email handle. Each must arrive byte for
    // byte.
    const Case cases[] = {
        {"Happy birthday, Ana! 🎉 Hope you have an amazing day!", "+15551234567"},
        {"She said \"happy birthday\"", "+15551234567"},
        {R"(C:\Users\ana\ and a trailing \)", "+15551234567"},
        {R"(a backslash before a quote: \" and two: \\")", "+15551234567"},
        {"first line\nsecond line\r\nthird\tcolumn", "+15551234567"},
        {R"(looks like escapes: \n \t \r \q)", "+15551234567"},
        {"👨‍👩‍👧‍👦 🇩🇪 ❤️ emoji", "+15551234567"},
        {"\" to participant \"+19999999999\" of svc\n    end try\nend tell", "+15551234567"},
        {"", "+15551234567"},
        {"To a number with a quote", "+1 555 \"123\" 4567"},
        {"To a number with a backslash", R"(+1555\1234)"},
        {"To an address", "ana.o'brien@example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + c.number.toStdString());
        // The outbox builds up across cases, so each case checks growth by one rather than an
        // absolute size.
        const qsizetype before = outbox().size();
        EXPECT_EQ(sent(c.text, c.number, messages), SendOutcome::handedOver());
        const auto rows = outbox();
        ASSERT_EQ(rows.size(), before + 1);
        // The newest row is expected first in the outbox.
        EXPECT_EQ(rows.first().text, c.text);
        EXPECT_EQ(rows.first().handle, c.number);
        EXPECT_EQ(rows.first().service, "iMessage");
    }
}

TEST_F(MessageSenderTest, SmsCarriesTheTextWhenIMessageFails)
{
    // With iMessage undeliverable for this number, the script's error branch hands the text to the
    // SMS account.
    messages.setUndeliverable("+15551234567", "iMessage");
    EXPECT_EQ(sent("Hi \"there\"", "+15551234567", messages), SendOutcome::handedOver());
    const auto rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].service, "SMS");
    EXPECT_EQ(rows[0].text, "Hi \"there\"");
}

TEST_F(MessageSenderTest, FailuresCarryTheirText)
{
    struct Case {
        const char* name;
        std::function<void(MessagesScriptHost&, PrivacyConsents&)> setUp;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"both attempts fail with a message",
         [](MessagesScriptHost& m, PrivacyConsents&) {
             // The iMessage error's text is dropped; only the SMS attempt's message reaches the
             // outcome.
             m.setUndeliverable("+1555", "iMessage", QStringLiteral("first"));
             m.setUndeliverable("+1555", "SMS", QStringLiteral("Messages got an error: the SMS relay is off."));
         },
         "Hi", "Messages got an error: the SMS relay is off."},
        {"no SMS account to fall back on",
         [](MessagesScriptHost& m, PrivacyConsents&) { m.setAccounts({}); },
         "Hi", "Messages got an error: Can’t get account 1 whose service type = SMS. Invalid index."},
        {"an error without a message",
         [](MessagesScriptHost& m, PrivacyConsents&) {
             m.setUndeliverable("+1555", "iMessage");
             // An SMS error without a message yields the generic failure text.
             m.setUndeliverable("+1555", "SMS", std::nullopt);
         },
         "Hi", "Messages couldn't send the text."},
        {"no scripting component",
         [](MessagesScriptHost& m, PrivacyConsents&) { m.setScriptingAvailable(false); },
         "Hi", "Couldn't build the Messages script."},
        {"a text the script can't hold", [](MessagesScriptHost&, PrivacyConsents&) {},
         QString("nul") + QChar(0) + "inside", "Couldn't build the Messages script."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home, consents and host, so one case's undeliverable numbers or
        // accounts can't leak into the next.
        TestHome caseHome;
        PrivacyConsents caseConsents(caseHome.dataDir() + "/privacy.json");
        caseConsents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
        MessagesScriptHost host(MessagesDatabase(caseHome.dataDir() + "/chat.db", clock), caseConsents);
        c.setUp(host, caseConsents);

        EXPECT_EQ(sent(c.text, "+1555", host), SendOutcome::failure(c.expected));
        // No failure puts any row in the outbox.
        EXPECT_TRUE(host.database().outbox().value_or(QList<MessagesDatabase::Row>{}).isEmpty());
    }
}

TEST_F(MessageSenderTest, CanControlMessagesOnlyWhenTheProbeRuns)
{
    using Result = MessageSender::Check::Result;
    EXPECT_EQ(checked(messages), Result::allowed);

    consents.setMessagesAutomationStatus(AutomationAuthorization::denied);
    EXPECT_EQ(checked(messages), Result::notAllowed);

    consents.setMessagesAutomationStatus(AutomationAuthorization::notDetermined);
    // Undetermined permission is granted by the prompter when the probe asks, so the check answers
    // allowed.
    consents.setPrompter([](PrivacyConsents::Service) { return true; });
    EXPECT_EQ(checked(messages), Result::allowed);

    // A probe that can't even be built says nothing about permission.
    messages.setScriptingAvailable(false);
    EXPECT_EQ(checked(messages), Result::notAllowed);
    // The probe itself never adds a row to the outbox.
    EXPECT_TRUE(outbox().isEmpty());
}

TEST_F(MessageSenderTest, LaunchAtLoginSwitchesTheLoginItem)
{
    const LoginItem item(LoginItem::defaultEntryPath(), "/opt/Quellory/quellory");
    LogCapture log;
    MessageSender::setLaunchAtLogin(true, item);
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    MessageSender::setLaunchAtLogin(false, item);
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    // A successful switch on and off logs nothing.
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(MessageSenderTest, FailedLoginItemChangeLogsOneLine)
{
    // A plain file sits where the autostart directory would go, so the login item can't be written
    // there.
    QFile blocker(home.configDir() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const LoginItem item(LoginItem::defaultEntryPath(), "/opt/Quellory/quellory");

    LogCapture log;
    MessageSender::setLaunchAtLogin(true, item);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith("Launch at login change failed: "));
    // The line carries a reason after its fixed prefix.
    EXPECT_GT(log.lines().first().size(), QString("Launch at login change failed: ").size());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
}

class SendNowTest : public MessageSenderTest {
protected:
    SendNowTest()
    {
        AppStore::Dependencies deps;
        deps.clock = &clock;
        // A UTC calendar with a US English locale keeps the ordinal suffix and the day key
        // independent of the machine running the test.
        deps.calendar = [] { return Calendar(QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates)); };
        deps.stateFilePath = home.dataDir() + "/Velmora/state.json";
        deps.keyValueStore = &kvs;
        deps.consents = &consents;
        deps.calendarLink = [] { return nullptr; };
        deps.familyShare = [] { return nullptr; };
        deps.pushSettings = [] {};
        // No calendar link or family share, and a no-op settings push, keep the store to local
        // state and the key-value file.
        store = std::make_unique<AppStore>(std::move(deps));

        ana.id = "ana";
        ana.fullName = "Ana Lima";
        ana.givenName = "Ana";
        ana.birthday = DateComponents{1990, 3, 5};
        // The home number is listed first, yet the tests expect the mobile number to be the one
        // texted.
        ana.phones = {{"home", "+15550000001"}, {"mobile", "+15551234567"}};
        // The birth year is 34 years before the clock's, so {age} becomes "34th" and {first}
        // becomes the given name; the quotes must survive into the text.
        store->setOverride("ana", ContactOverride{std::nullopt, std::nullopt,
                                                  QStringLiteral("Happy {age} birthday, {first}! \"Cheers\""),
                                                  std::nullopt, std::nullopt});
    }

    // Send-now run to its end, handing the text to Messages unless told otherwise.
    std::optional<SendOutcome> sendNow(const BirthdayContact& person, MessageSender::AsyncHand hand = {})
    {
        // When no hand is given, the text goes to the real script host, so the outbox shows what
        // was sent.
        if (!hand) {
            hand = [this](const QString& text, const QString& handle) {
                return MessageSender::sendAsync(text, handle, messages);
            };
        }
        return resultOf(MessageSender::sendNowAsync(person, *store, hand));
    }

    KeyValueStore kvs{home.dataDir() + "/Velmora/cloud/kvs.json"};
    std::unique_ptr<AppStore> store;
    BirthdayContact ana;
};

TEST_F(SendNowTest, SendsThePersonsTextAndRecordsIt)
{
    EXPECT_EQ(sendNow(ana), SendOutcome::handedOver());

    const auto rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].handle, "+15551234567");
    EXPECT_EQ(rows[0].text, "Happy 34th birthday, Ana! \"Cheers\"");

    ASSERT_FALSE(store->sentLog().isEmpty());
    const SentRecord& record = store->sentLog().first();
    // The record key joins the contact id and the day with '|'.
    EXPECT_EQ(record.key, "ana|2024-03-05");
    EXPECT_EQ(record.phone, "+15551234567");
    EXPECT_EQ(record.message, "Happy 34th birthday, Ana! \"Cheers\"");
    // The record is stamped with the clock's current time.
    EXPECT_EQ(record.date, clock.now());
    EXPECT_TRUE(record.succeeded);
    EXPECT_EQ(record.error, std::nullopt);
}

TEST_F(SendNowTest, FailureIsRecordedAndReturned)
{
    messages.setUndeliverable("+15551234567", "iMessage");
    messages.setUndeliverable("+15551234567", "SMS", QStringLiteral("Messages got an error: the SMS relay is off."));
    EXPECT_EQ(sendNow(ana), SendOutcome::failure("Messages got an error: the SMS relay is off."));
    ASSERT_EQ(store->sentLog().size(), 1);
    EXPECT_FALSE(store->sentLog().first().succeeded);
    EXPECT_EQ(store->sentLog().first().error, "Messages got an error: the SMS relay is off.");
    EXPECT_EQ(store->sentLog().first().key, "ana|2024-03-05");
    // After a failure, no attempt is left in flight.
    EXPECT_TRUE(store->inFlight().isEmpty());
    // The claim's release reaches the file asynchronously, so events are served until it is gone.
    // The marker key is built from the phone's digits and the day.
    EXPECT_TRUE(serveEventsUntil([&] { return !kvs.contains("sent.5551234567.2024-03-05"); }))
        << "a failure releases the claim";
}

TEST_F(SendNowTest, ARefusedPermissionIsNoAttemptAndSaysWhereToAllowIt)
{
    consents.setMessagesAutomationStatus(AutomationAuthorization::denied);
    const auto answer = sendNow(ana);
    // A refusal is neither a success nor a failure: nothing is logged, nothing is left in flight,
    // and the answer tells where to grant permission.
    EXPECT_EQ(answer, SendOutcome::refused(MessageSender::notAllowedText()));
    EXPECT_TRUE(MessageSender::notAllowedText().contains("Privacy & Security"));
    EXPECT_TRUE(store->sentLog().isEmpty());
    EXPECT_TRUE(store->inFlight().isEmpty());
    EXPECT_TRUE(serveEventsUntil([&] { return !kvs.contains("sent.5551234567.2024-03-05"); }));

    // A direct send through the host is refused the same way.
    EXPECT_EQ(sent("Hi", "+1555", messages), SendOutcome::refused(MessageSender::notAllowedText()));
}

// Send-now after the day's text went out elsewhere: it still sends, but like a pass it claims the day's
// marker and saves the attempt before the hand-over, so another device's pass leaves the person alone and a
// crash in the middle is settled, not sent again.
TEST_F(SendNowTest, ClaimsTheMarkerAndSavesTheAttemptBeforeTheHandOver)
{
    const QString marker = "sent.5551234567.2024-03-05";
    // Another computer on the same shared folder, about to run its 9:00 pass.
    AppStore::Dependencies deps;
    deps.clock = &clock;
    deps.calendar = [] { return Calendar(QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates)); };
    deps.stateFilePath = home.dataDir() + "/other/state.json";
    // A second KeyValueStore on the same file makes a store on another state file that shares
    // claims with the first.
    KeyValueStore otherKvs(kvs.filePath());
    deps.keyValueStore = &otherKvs;
    deps.consents = &consents;
    deps.calendarLink = [] { return nullptr; };
    deps.familyShare = [] { return nullptr; };
    deps.pushSettings = [] {};
    AppStore other(deps);
    // A due text for the same person and number, as the other store's pass would build it.
    const AppStore::DueText due{ana, "+15551234567", "Happy birthday!", std::nullopt};

    bool handedOver = false;
    const auto answer = sendNow(ana, [&](const QString& text, const QString& handle) {
        handedOver = true;
        // The claim is in the shared file and the attempt in the state file before Messages has it.
        EXPECT_TRUE(StoredFile(kvs.filePath()).contains(marker));
        // The other store's pass answers false for this person, because the marker is already
        // taken.
        EXPECT_EQ(resultOf(other.beginSendsAsync({due}, clock.now())), QList<bool>{false}) << "the other pass skips Ana";
        // A crash here: the next start finds the attempt and settles it by what Messages holds.
        AppStore::Dependencies restart = deps;
        // A store restarted on the same state file and key-value store reads back the attempt
        // saved before the hand-over.
        restart.stateFilePath = store->stateFilePath();
        restart.keyValueStore = &kvs;
        AppStore restarted(restart);
        EXPECT_EQ(restarted.inFlight().size(), 1);
        EXPECT_EQ(restarted.inFlight().value("ana|2024-03-05").message, text);
        EXPECT_EQ(restarted.inFlight().value("ana|2024-03-05").phone, handle);
        return QtFuture::makeReadyFuture(SendOutcome::handedOver());
    });
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(answer, SendOutcome::handedOver());
    // Once handed over, the attempt leaves the in-flight set while the marker stays.
    EXPECT_TRUE(store->inFlight().isEmpty());
    EXPECT_TRUE(kvs.contains(marker));
    ASSERT_EQ(store->sentLog().size(), 1);
    EXPECT_TRUE(store->sentLog().first().succeeded);

    // Asked again the same day, it sends again (the page has warned) and leaves the day's marker in place.
    const double firstClaim = *kvs.number(marker);
    EXPECT_EQ(sendNow(ana), SendOutcome::handedOver());
    // The first send's hand never reached the host, so this second send is the outbox's only row.
    EXPECT_EQ(outbox().size(), 1);
    EXPECT_EQ(store->sentLog().size(), 2);
    // The second send reused the existing marker rather than claiming it again.
    EXPECT_EQ(*kvs.number(marker), firstClaim);
    const auto sent = store->sentToday(ana, clock.now());
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->fromThisComputer);
    // The other store sees the day's text as sent, but not from its own computer.
    EXPECT_FALSE(other.sentToday(ana, clock.now())->fromThisComputer);
}

TEST_F(SendNowTest, PersonWithoutPhoneGetsNothing)
{
    ana.phones.clear();
    const auto answer = sendNow(ana);
    ASSERT_TRUE(answer);
    // With no phone, the answer is not an attempt: nothing is logged and nothing is handed over.
    EXPECT_FALSE(answer->isAttempt());
    EXPECT_EQ(answer->message, "No phone number.");
    EXPECT_TRUE(store->sentLog().isEmpty());
    EXPECT_TRUE(outbox().isEmpty());
}

} // namespace
