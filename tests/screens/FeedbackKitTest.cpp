/*
 * Checks FeedbackKit's pure helpers against tables of cases: kind titles, body composition, the
 * device line, endpoint validation and form-body encoding. submit is exercised against a
 * LocalFormServer, which records each request and answers through a replaceable respond callback.
 * Those tests check the request's shape, that cookies are not returned across a redirect, which
 * final statuses count as success, the timeout, and a closed port. The submitted helper waits on
 * the returned future and turns one that never finishes into an error string, so every case yields
 * a comparable outcome.
 */
#include "screens/LocalFormServer.h"
#include "screens/birthdays/FeedbackKit.h"
#include "store/AppStoreTestFixture.h"

#include <QElapsedTimer>
#include <QTcpServer>

namespace {

using Kind = FeedbackKit::Kind;

TEST(FeedbackKit, KindsAreMadeOnlyFromTheirExactTitles)
{
    // The kinds come in the order add, fix, other.
    EXPECT_EQ(FeedbackKit::allKinds(), (QList<Kind>{Kind::add, Kind::fix, Kind::other}));
    struct Case {
        const char* raw;
        std::optional<Kind> kind;
    };
    // Only an exact title matches; a case change or a trailing space gives nullopt.
    const Case cases[] = {
        {"Add something", Kind::add}, {"Fix something", Kind::fix}, {"Other", Kind::other},
        {"add something", std::nullopt}, {"Other ", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(FeedbackKit::kindFromRaw(QString::fromUtf8(c.raw)), c.kind);
    }
}

TEST(FeedbackKit, TheSubjectLineLeavesOutTopicsThatStartWithAny)
{
    struct Case {
        Kind kind;
        const char* topic;
        const char* subject;
        const char* topicLine;
    };
    // The subject appends " — topic" unless the topic starts with "any" in any case, so "ANYTHING
    // ELSE" is dropped and "Company" kept. An empty topic is left out of the subject and reads
    // "General" on the topic line.
    const Case cases[] = {
        {Kind::add, "Any / general", "Quellory feedback: Add something", "Topic: Any / general"},
        {Kind::fix, "Birthdays", "Quellory feedback: Fix something — Birthdays", "Topic: Birthdays"},
        {Kind::other, "ANYTHING ELSE", "Quellory feedback: Other", "Topic: ANYTHING ELSE"},
        {Kind::add, "", "Quellory feedback: Add something", "Topic: General"},
        {Kind::add, "Company", "Quellory feedback: Add something — Company", "Topic: Company"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        const QStringList lines = FeedbackKit::composeBody(QStringLiteral("Quellory"), c.kind,
                                                           QString::fromUtf8(c.topic), QStringLiteral("Dark mode please"))
                                      .split(u'\n');
        // Nine lines for a one-line message: subject, blank, message, blank, dash, App, Type,
        // Topic, Device. This holds only while the app version and device line contain no newline.
        ASSERT_EQ(lines.size(), 9);
        EXPECT_EQ(lines.at(0), QString::fromUtf8(c.subject));
        EXPECT_EQ(lines.at(6), QStringLiteral("Type: ") + FeedbackKit::title(c.kind));
        EXPECT_EQ(lines.at(7), QString::fromUtf8(c.topicLine));
    }
}

TEST(FeedbackKit, TheBodyKeepsTheMessageAsTypedBetweenEmptyLines)
{
    const QString message = QStringLiteral(" two\nlines ");
    const QString body = FeedbackKit::composeBody(QStringLiteral("Quellory"), Kind::fix, QStringLiteral("Settings"), message);
    // The message keeps its leading and trailing spaces and inner newline, and the body ends with
    // the device line rather than a newline.
    EXPECT_EQ(body, QStringLiteral("Quellory feedback: Fix something — Settings\n\n two\nlines \n\n—\nApp: Quellory ")
                        + FeedbackKit::appVersion()
                        + QStringLiteral("\nType: Fix something\nTopic: Settings\nDevice: ") + FeedbackKit::deviceLine());
    EXPECT_FALSE(body.endsWith(u'\n'));
}

TEST(FeedbackKit, TheDeviceLineNamesThePlatformAndTheSystemWithoutItsCodeName)
{
    const QString line = FeedbackKit::deviceLine();
    // Expects a Linux host; the absence of a closing parenthesis is how a parenthesised code name
    // is ruled out.
    EXPECT_TRUE(line.startsWith(QStringLiteral("Linux, "))) << line.toStdString();
    EXPECT_FALSE(line.endsWith(u')')) << line.toStdString();
    EXPECT_GT(line.size(), QStringLiteral("Linux, ").size());
}

TEST(FeedbackKit, OnlyAFullHttpsAddressIsAnEndpoint)
{
    struct Case {
        const char* address;
        const char* endpoint; // empty: none
    };
    // Surrounding blanks are trimmed and the scheme is lowercased; anything but https with a host
    // gives no endpoint.
    const Case cases[] = {
        {"https://forms.example.org/forms/d/e/abc/formResponse", "https://forms.example.org/forms/d/e/abc/formResponse"},
        {"  https://forms.example.org/x  ", "https://forms.example.org/x"},
        {"http://forms.example.org/forms/d/e/abc/formResponse", ""},
        {"HTTPS://forms.example.org/x", "https://forms.example.org/x"}, // schemes are case-insensitive
        {"https:///no-host", ""},
        {"ftp://forms.example.org/x", ""},
        {"forms.example.org/x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::optional<QUrl> endpoint = FeedbackKit::secureEndpoint(QString::fromUtf8(c.address));
        // value_or maps "no endpoint" to an empty URL, whose empty string matches the cases marked
        // empty.
        EXPECT_EQ(endpoint.value_or(QUrl()).toString(), QString::fromUtf8(c.endpoint));
    }
}

TEST(FeedbackKit, TheEnvironmentSetsTheEndpointForTheRun)
{
    // The variable is restored afterwards so the endpoint seen by other tests is not left changed.
    const QByteArray saved = qgetenv("QUELLORY_FEEDBACK_URL");
    qputenv("QUELLORY_FEEDBACK_URL", "https://forms.example.org/forms/d/e/abc/formResponse");
    EXPECT_EQ(FeedbackKit::endpoint(), QUrl(QStringLiteral("https://forms.example.org/forms/d/e/abc/formResponse")));
    qputenv("QUELLORY_FEEDBACK_URL", "http://forms.example.org/forms/d/e/abc/formResponse");
    EXPECT_EQ(FeedbackKit::endpoint(), std::nullopt) << "plain http is refused";
    qputenv("QUELLORY_FEEDBACK_URL", saved);
}

TEST(FeedbackKit, TheFormBodyPercentEncodesEverythingButTheUnreservedCharacters)
{
    struct Case {
        const char* text;
        const char* body;
    };
    // Only A–Z, a–z, 0–9 and "-._~" pass through; every other UTF-8 byte is percent-encoded and a
    // space becomes %20, not "+". For example "—" is three bytes, giving %E2%80%94. Empty text
    // still yields the field name with an empty value.
    const Case cases[] = {
        {"a b&c", "entry.1480922239=a%20b%26c"},
        {"1+1=2", "entry.1480922239=1%2B1%3D2"},
        {"line\nbreak", "entry.1480922239=line%0Abreak"},
        {"a — b", "entry.1480922239=a%20%E2%80%94%20b"},
        {"cake 🎂", "entry.1480922239=cake%20%F0%9F%8E%82"},
        {"AZaz09-._~", "entry.1480922239=AZaz09-._~"},
        {"100%/?#é", "entry.1480922239=100%25%2F%3F%23%C3%A9"},
        {"", "entry.1480922239="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FeedbackKit::formBody(QString::fromUtf8(c.text)), QByteArray(c.body));
    }
}

// What a submission to the local form ends in.
std::optional<QString> submitted(const QString& text, const QUrl& endpoint, int timeoutMs = FeedbackKit::defaultTimeoutMs)
{
    // waitFor can give up before the future finishes, so result is read only for a finished
    // future; otherwise the outcome is a failure string.
    QFuture<std::optional<QString>> future = FeedbackKit::submit(text, endpoint, timeoutMs);
    EXPECT_TRUE(waitFor(future));
    return future.isFinished() ? future.result() : QStringLiteral("never finished");
}

// Each text must produce exactly one request, a POST whose body matches formBody, and it must
// carry neither a cookie nor credentials.
TEST(FeedbackKitSubmit, TheFormReceivesOneUrlEncodedFieldAndNoCookie)
{
    LocalFormServer form;
    const QString texts[] = {
        QStringLiteral("a b&c"), QStringLiteral("1+1"), QStringLiteral("two\nlines"),
        QStringLiteral("a — b"), QStringLiteral("cake 🎂"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Cleared per text so the single-request check applies to each submission on its own.
        form.requests.clear();
        EXPECT_EQ(submitted(text, form.url()), std::nullopt);
        ASSERT_EQ(form.requests.size(), 1);
        const LocalFormServer::Request& request = form.requests.first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/forms/d/e/test-form/formResponse");
        EXPECT_EQ(request.headers.value("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
        EXPECT_EQ(request.body, FeedbackKit::formBody(text));
        EXPECT_FALSE(request.headers.contains("cookie"));
        EXPECT_FALSE(request.headers.contains("authorization"));
    }
}

TEST(FeedbackKitSubmit, ACookieTheFormSetsIsNeitherSentBackNorKept)
{
    LocalFormServer form;
    // The form answers with a cookie and a 303 to /thanks, and the thanks page sets another
    // cookie. If either cookie were kept, it would appear on a later request.
    form.respond = [](const LocalFormServer::Request& request) {
        if (request.path.endsWith("/formResponse"))
            return LocalFormServer::answer(303, "Set-Cookie: visitor=1; Path=/\r\nLocation: /thanks\r\n");
        return LocalFormServer::answer(200, "Set-Cookie: visitor=2; Path=/\r\n");
    };
    EXPECT_EQ(submitted(QStringLiteral("hi"), form.url()), std::nullopt);
    EXPECT_EQ(submitted(QStringLiteral("again"), form.url()), std::nullopt);
    // Two submissions, each a POST plus the followed GET, make four requests; index 1 is the first
    // submission's redirect target.
    ASSERT_EQ(form.requests.size(), 4) << "each submission follows the redirect";
    EXPECT_EQ(form.requests.at(1).path, "/thanks");
    for (const LocalFormServer::Request& request : std::as_const(form.requests))
        EXPECT_FALSE(request.headers.contains("cookie")) << request.path.toStdString();
}

TEST(FeedbackKitSubmit, AFinalStatusFrom200To399IsSuccess)
{
    LocalFormServer form;
    struct Case {
        int status;
        bool succeeds;
    };
    // 199 and 400 are the failing edges on either side of the 200–399 range.
    const Case cases[] = {{200, true}, {204, true}, {399, true}, {400, false}, {404, false}, {500, false}, {199, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Captures the case by reference; the callback is replaced for every case while the loop
        // variable is still alive.
        form.respond = [&c](const LocalFormServer::Request&) { return LocalFormServer::answer(c.status); };
        EXPECT_EQ(!submitted(QStringLiteral("hi"), form.url()).has_value(), c.succeeds);
    }
}

TEST(FeedbackKitSubmit, ASilentServerRunsIntoTheTimeout)
{
    LocalFormServer form;
    // An empty answer means the server writes nothing back, so only the 300 ms timeout can end the
    // submission.
    form.respond = [](const LocalFormServer::Request&) { return QByteArray(); };
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_NE(submitted(QStringLiteral("hi"), form.url(), 300), std::nullopt);
    EXPECT_EQ(form.requests.size(), 1);
    // Finishing well under ten seconds shows the short timeout passed in was honoured.
    EXPECT_LT(elapsed.elapsed(), 10'000);
}

TEST(FeedbackKitSubmit, NoServerIsAFailure)
{
    QTcpServer closed;
    // Port 0 picks a free port; closing the listener right away leaves that port with nothing
    // accepting connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    EXPECT_NE(submitted(QStringLiteral("hi"), QUrl(QStringLiteral("http://127.0.0.1:%1/form").arg(port))), std::nullopt);
}

} // namespace
