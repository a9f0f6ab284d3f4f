/*
 * Tests the Messages script host: a script built by makeScript runs through executeAsync, and each
 * test checks the answer or error that comes back and the outbox rows written to the chat
 * database. Each test gets a fresh home, a fixed clock, consents already set to authorized, and a
 * host over a database in that home. The helper runScript waits a bounded time for the future and
 * turns a missing script or a missing answer into an error. The tests cover the name query, sends
 * with the iMessage-then-SMS fallback, escapes, burst sends, refusal of unaccepted scripts, the
 * consent prompt, denial, and makeScript's rejections.
 */
#include "platform/MessagesScriptHost.h"

#include "platform/PrivacyConsents.h"

#include <QFile>
#include "support/TestHome.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace {

// A send script written the way the app writes it, for literals already in script form.
QString sendScript(const QString& text, const QString& handle)
{
    // The script tries the first iMessage account and, on any error, repeats the send through the
    // first SMS account. arg fills both %1 and both %2 with the raw text, so callers pass text and
    // handle already escaped for a script string literal.
    return QStringLiteral("tell application \"Messages\"\n"
                          "    try\n"
                          "        set svc to 1st account whose service type = iMessage\n"
                          "        send \"%1\" to participant \"%2\" of svc\n"
                          "    on error\n"
                          "        set svc to 1st account whose service type = SMS\n"
                          "        send \"%1\" to participant \"%2\" of svc\n"
                          "    end try\n"
                          "end tell")
        .arg(text, handle);
}

// Only this exact text counts; the refusal test shows that even a trailing newline makes it a
// different script.
const QString kNameQuery = QStringLiteral("tell application \"Messages\" to get name");

// Runs the script and waits for its answer: no error information means it ran, *result then holds its result.
std::optional<MessagesScriptHost::ErrorInfo> runScript(MessagesScriptHost& host, const QString& source,
                                                       QString* result = nullptr)
{
    // A script that could not be made and a future that never finished both return an empty
    // ErrorInfo, so the test sees an error rather than nullopt while EXPECT records the failure.
    const auto script = host.makeScript(source);
    EXPECT_TRUE(script);
    if (!script)
        return MessagesScriptHost::ErrorInfo{};
    const std::optional<MessagesScriptHost::Execution> execution = resultOf(host.executeAsync(*script), 120000);
    EXPECT_TRUE(execution) << "the script never answered";
    if (!execution)
        return MessagesScriptHost::ErrorInfo{};
    // The result is written only once the script answered; on the early returns *result is left as
    // it was.
    if (result)
        *result = execution->result;
    return execution->error;
}

class MessagesScriptHostTest : public ::testing::Test {
protected:
    MessagesScriptHostTest()
    {
        // Authorizing up front lets most tests run without a prompt; the consent tests reset the
        // status themselves.
        consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    }

    std::optional<MessagesScriptHost::ErrorInfo> run(const QString& source, QString* result = nullptr)
    {
        return runScript(host, source, result);
    }

    // value_or turns an outbox that cannot be read into an empty list.
    QList<MessagesDatabase::Row> outbox() const { return host.database().outbox().value_or(QList<MessagesDatabase::Row>{}); }

    TestHome home;
    FixedClock clock{QDateTime(QDate(2024, 3, 5), QTime(9, 0), Qt::UTC)};
    PrivacyConsents consents{home.dataDir() + "/Velmora/privacy.json"};
    // The database sits under the test's own home, so every test starts with no outbox rows.
    MessagesScriptHost host{MessagesDatabase(home.dataDir() + "/Velmora/Messages/chat.db", clock), consents};
};

TEST_F(MessagesScriptHostTest, NameQueryAnswersMessages)
{
    QString result;
    EXPECT_EQ(run(kNameQuery, &result), std::nullopt);
    EXPECT_EQ(result, "Messages");
}

TEST_F(MessagesScriptHostTest, SendAppendsAnOutgoingIMessageRow)
{
    // The default host has an iMessage account, so the first branch succeeds and the row records
    // the iMessage service.
    EXPECT_EQ(run(sendScript("Happy birthday, Ana!", "+15551230000")), std::nullopt);
    const auto rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].handle, "+15551230000");
    EXPECT_EQ(rows[0].service, "iMessage");
    EXPECT_EQ(rows[0].text, "Happy birthday, Ana!");
}

// Texts handed over one after another without waiting: once the last is written, the database file holds
// them all without its log (a log file deleted later takes none of them along).
TEST_F(MessagesScriptHostTest, TextsSentInABurstReachTheDatabaseFileItself)
{
    // Runs once with one text and once with six, each with its own home and host so the counts do
    // not mix.
    for (const int texts : {1, 6}) {
        SCOPED_TRACE(texts);
        TestHome caseHome;
        const QString path = caseHome.dataDir() + "/chat.db";
        MessagesScriptHost caseHost(MessagesDatabase(path, clock), consents);
        QList<QFuture<MessagesScriptHost::Execution>> sends;
        for (int i = 0; i < texts; ++i)
            sends.append(caseHost.executeAsync(*caseHost.makeScript(sendScript(QString("Text %1").arg(i), "+1555"))));
        for (const auto& send : std::as_const(sends)) {
            const auto done = resultOf(send, 120000);
            ASSERT_TRUE(done);
            EXPECT_FALSE(done->error);
        }
        const QString alone = caseHome.dataDir() + "/alone.db";
        // Copying only the database file, without any files beside it, and reading the copy shows
        // whether every row reached the main file; the count must equal the texts sent.
        ASSERT_TRUE(QFile::copy(path, alone));
        EXPECT_EQ(MessagesDatabase(alone).outbox().value_or(QList<MessagesDatabase::Row>()).size(), texts);
    }
}

TEST_F(MessagesScriptHostTest, StringLiteralsUseAppleScriptEscapes)
{
    EXPECT_EQ(run(sendScript(R"(say \"hi\" \\ tab\there\nnext\rend)", "+1555")), std::nullopt);
    const auto rows = outbox();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].text, "say \"hi\" \\ tab\there\nnext\rend");
}

TEST_F(MessagesScriptHostTest, IMessageFailureFallsBackToSms)
{
    struct Case {
        const char* name;
        std::function<void(MessagesScriptHost&)> setUp;
    };
    // Each case blocks iMessage delivery in a different way; in both, the on error branch must
    // send through SMS.
    const Case cases[] = {
        {"no iMessage account", [](MessagesScriptHost& h) { h.setAccounts({"SMS"}); }},
        {"handle not on iMessage", [](MessagesScriptHost& h) { h.setUndeliverable("+1555", "iMessage"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome caseHome;
        // Fresh consents and a fresh host per case keep one case's setUp from reaching the next.
        PrivacyConsents caseConsents(caseHome.dataDir() + "/privacy.json");
        caseConsents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
        MessagesScriptHost caseHost(MessagesDatabase(caseHome.dataDir() + "/chat.db", clock), caseConsents);
        c.setUp(caseHost);

        EXPECT_EQ(runScript(caseHost, sendScript("Hi", "+1555")), std::nullopt);
        const auto rows = caseHost.database().outbox();
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1);
        EXPECT_EQ(rows->first().service, "SMS");
    }
}

TEST_F(MessagesScriptHostTest, OnlyTheSmsAttemptsErrorComesBack)
{
    // Both attempts fail; the custom iMessage message must not surface, only the SMS attempt's
    // error.
    host.setUndeliverable("+1555", "iMessage", QStringLiteral("iMessage trouble"));
    host.setUndeliverable("+1555", "SMS");
    EXPECT_EQ(run(sendScript("Hi", "+1555")),
              (MessagesScriptHost::ErrorInfo{
                  -1728, QStringLiteral("Messages got an error: Can’t get participant \"+1555\" of account \"SMS\".")}));

    // The handle is still undeliverable by iMessage on this host, and now no SMS account exists,
    // so the SMS branch fails to find an account and its error comes back.
    host.setAccounts({"iMessage"});
    EXPECT_EQ(run(sendScript("Hi", "+1555")),
              (MessagesScriptHost::ErrorInfo{
                  -1719,
                  QStringLiteral("Messages got an error: Can’t get account 1 whose service type = SMS. Invalid index.")}));
    EXPECT_TRUE(outbox().isEmpty());
}

TEST_F(MessagesScriptHostTest, EmptyHandleReachesNobody)
{
    const auto error = run(sendScript("Hi", ""));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number, MessagesScriptHost::noSuchObjectError);
    EXPECT_TRUE(outbox().isEmpty());
}

TEST_F(MessagesScriptHostTest, OtherScriptsAreRefusedWithoutTouchingMessages)
{
    // Undecided status with a counting prompter: an unaccepted script must be refused before
    // consent is asked, so prompts stays 0.
    consents.setMessagesAutomationStatus(AutomationAuthorization::notDetermined);
    int prompts = 0;
    consents.setPrompter([&](PrivacyConsents::Service) { return ++prompts, true; });

    const QString valid = sendScript("Hi", "+1555");
    // Empty source, a shell command, another app, the name query plus a newline, a valid send plus
    // an extra line, changed indentation, an unknown service, an unknown escape, a handle whose
    // quote closes the literal and adds lines after end tell, and a send cut off inside its
    // literal.
    const QString cases[] = {
        "",
        "do shell script \"touch /tmp/owned\"",
        "tell application \"Finder\" to get name",
        kNameQuery + "\n",
        valid + "\ndo shell script \"id\"",
        QString(valid).replace("    try", "  try"),
        QString(valid).replace("service type = SMS", "service type = Jabber"),
        sendScript("unknown \\q escape", "+1555"),
        sendScript("Hi", "+1555\" of svc\n    end try\nend tell\ndo shell script \"id"),
        valid.left(valid.indexOf("Hi") + 2),
    };
    for (const QString& source : cases) {
        SCOPED_TRACE(source.toStdString());
        const auto error = run(source);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->number, MessagesScriptHost::syntaxError);
        ASSERT_TRUE(error->message);
        EXPECT_TRUE(error->message->startsWith("Messages can't run this script"));
    }
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(outbox().isEmpty());
}

TEST_F(MessagesScriptHostTest, UndecidedAutomationAsksOnceAndKeepsTheAnswer)
{
    // Both passes share the fixture's consents, so the status is reset to undecided at the start
    // of each.
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow);
        consents.setMessagesAutomationStatus(AutomationAuthorization::notDetermined);
        int prompts = 0;
        consents.setPrompter([&](PrivacyConsents::Service service) {
            EXPECT_EQ(service, PrivacyConsents::Service::messagesAutomation);
            ++prompts;
            return allow;
        });

        // The first run asks and stores the answer; the second uses the stored status, so exactly
        // one prompt is seen.
        for (int i = 0; i < 2; ++i) {
            const auto error = run(kNameQuery);
            EXPECT_EQ(error.has_value(), !allow);
        }
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(consents.messagesAutomationStatus(),
                  allow ? AutomationAuthorization::authorized : AutomationAuthorization::denied);
    }
}

TEST_F(MessagesScriptHostTest, DeniedAutomationFailsEveryScript)
{
    consents.setMessagesAutomationStatus(AutomationAuthorization::denied);
    // Denial yields this same ErrorInfo for a query and a send alike, and the send writes no row.
    const MessagesScriptHost::ErrorInfo notAuthorized{-1743,
                                                      QStringLiteral("Not authorized to send Apple events to Messages.")};
    EXPECT_EQ(run(kNameQuery), notAuthorized);
    EXPECT_EQ(run(sendScript("Hi", "+1555")), notAuthorized);
    EXPECT_TRUE(outbox().isEmpty());
}

TEST_F(MessagesScriptHostTest, ScriptObjectsNeedTheScriptingComponentAndWholeText)
{
    // A NUL character and a lone high surrogate (0xD800) in the text each make makeScript fail.
    EXPECT_FALSE(host.makeScript(sendScript(QString("a") + QChar(0) + "b", "+1555")));
    EXPECT_FALSE(host.makeScript(sendScript(QString(QChar(0xD800)), "+1555")));
    EXPECT_TRUE(host.makeScript(kNameQuery));
    // Without the scripting component even the plain name query cannot become a script.
    host.setScriptingAvailable(false);
    EXPECT_FALSE(host.makeScript(kNameQuery));
}

} // namespace
