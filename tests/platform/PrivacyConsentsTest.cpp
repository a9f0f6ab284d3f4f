/*
 * Checks PrivacyConsents, which keeps the answers for contacts, Messages automation and calendars
 * as string values under fixed keys in one JSON file. One object reused across file changes shows
 * that each status query reads the file as it is at that moment. A status counts only when its key
 * holds a value that service recognises. A request asks the prompter only while the status is
 * undetermined, and stores the answer. Setters write one key and signal changed only on a real
 * change. An unreadable or oversized file is moved to a privacy.json.bad-* name before the next
 * write. A failed write returns false and leaves the status alone.
 */
#include "platform/PrivacyConsents.h"

#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class PrivacyConsentsTest : public ::testing::Test {
protected:
    // All tests share this path, inside a subdirectory that may not exist yet.
    QString path() const { return home.dataDir() + "/Velmora/privacy.json"; }

    void writeFile(const QByteArray& content) const
    {
        // Creates the subdirectory first, because QFile does not create missing directories.
        QDir().mkpath(home.dataDir() + "/Velmora");
        QFile file(path());
        // An ASSERT inside a void helper only leaves the helper, so the calling test goes on after
        // a failed open.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QJsonObject readFile() const
    {
        QFile file(path());
        // Gives an empty object when the file is missing, cannot be parsed or holds a JSON array.
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    TestHome home;
};

// Groups the three statuses so that one case can state all of them at once.
struct Statuses {
    ContactsAuthorization contacts;
    AutomationAuthorization messages;
    CalendarAuthorization calendars;
};

Statuses statuses(const PrivacyConsents& consents)
{
    return {consents.contactsStatus(), consents.messagesAutomationStatus(), consents.calendarsStatus()};
}

constexpr Statuses kUndetermined{ContactsAuthorization::notDetermined, AutomationAuthorization::notDetermined,
                                 CalendarAuthorization::notDetermined};

void expectStatuses(const Statuses& actual, const Statuses& expected)
{
    // Separate checks make a failure name the service whose status differs.
    EXPECT_EQ(actual.contacts, expected.contacts);
    EXPECT_EQ(actual.messages, expected.messages);
    EXPECT_EQ(actual.calendars, expected.calendars);
}

} // namespace

TEST_F(PrivacyConsentsTest, StatusesComeFromTheFileAsItIsNow)
{
    struct Case {
        const char* content; // nullptr: no file
        Statuses expected;
    };
    // Cases run in order with one object, so each status must come from this case's file and not
    // from earlier content. The last two hold a JSON array and a truncated object; both read as
    // undetermined.
    const Case cases[] = {
        {nullptr, kUndetermined},
        {"{}", kUndetermined},
        {R"({"contacts": "authorized", "automation.messages": "authorized", "calendars": "fullAccess"})",
         {ContactsAuthorization::authorized, AutomationAuthorization::authorized, CalendarAuthorization::fullAccess}},
        {R"({"contacts": "denied", "automation.messages": "denied", "calendars": "denied"})",
         {ContactsAuthorization::denied, AutomationAuthorization::denied, CalendarAuthorization::denied}},
        {R"({"contacts": "restricted"})",
         {ContactsAuthorization::restricted, AutomationAuthorization::notDetermined,
          CalendarAuthorization::notDetermined}},
        // Values that are not this service's own do not grant anything.
        {R"({"contacts": "fullAccess", "automation.messages": "restricted", "calendars": "authorized"})",
         kUndetermined},
        {R"({"contacts": true, "automation.messages": 1, "calendars": null})", kUndetermined},
        {"[\"contacts\", \"authorized\"]", kUndetermined},
        {"{\"contacts\": \"authorized\"", kUndetermined},
    };
    PrivacyConsents consents(path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "no file");
        // Removed every time, so the nullptr case really has no file and other cases start from
        // nothing.
        QFile::remove(path());
        if (c.content)
            writeFile(c.content);
        expectStatuses(statuses(consents), c.expected);
    }
}

TEST_F(PrivacyConsentsTest, ARequestAsksOnceWhenUndecidedAndStoresTheAnswer)
{
    struct Case {
        const char* name;
        // A member pointer lets one loop drive all three request methods.
        bool (PrivacyConsents::*request)();
        PrivacyConsents::Service service;
        const char* key;
        const char* grantedRaw;
    };
    const Case cases[] = {
        {"contacts", &PrivacyConsents::requestContactsAccess, PrivacyConsents::Service::contacts, "contacts",
         "authorized"},
        {"messages", &PrivacyConsents::requestMessagesAutomation, PrivacyConsents::Service::messagesAutomation,
         "automation.messages", "authorized"},
        {"calendars", &PrivacyConsents::requestCalendarsFullAccess, PrivacyConsents::Service::calendars,
         "calendars", "fullAccess"},
    };
    for (const Case& c : cases) {
        // Each service is tried with both answers, and each run starts from a removed file and a
        // new object.
        for (const bool answer : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (answer ? " allowed" : " refused"));
            QFile::remove(path());
            PrivacyConsents consents(path());
            QList<PrivacyConsents::Service> asked;
            consents.setPrompter([&](PrivacyConsents::Service service) {
                asked.append(service);
                return answer;
            });
            QSignalSpy changed(&consents, &PrivacyConsents::changed);

            EXPECT_EQ((consents.*c.request)(), answer);
            // The second call must be answered from the stored value; the asked list proves the
            // prompter ran only once.
            EXPECT_EQ((consents.*c.request)(), answer) << "the stored answer decides the second time";
            EXPECT_EQ(asked, QList<PrivacyConsents::Service>{c.service});
            // A refusal is stored as the string denied, while a grant stores the service's own
            // granted value, e.g. fullAccess for calendars.
            EXPECT_EQ(readFile().value(c.key).toString(), answer ? c.grantedRaw : "denied");
            // Only the one requested key is written, and no other service is touched.
            EXPECT_EQ(readFile().size(), 1);
            EXPECT_EQ(changed.count(), 1);
        }
    }
}

TEST_F(PrivacyConsentsTest, WithoutAPrompterNothingIsAskedOrStored)
{
    PrivacyConsents consents(path());
    // Without a prompter every request is refused, and the file is not even created.
    EXPECT_FALSE(consents.requestContactsAccess());
    EXPECT_FALSE(consents.requestMessagesAutomation());
    EXPECT_FALSE(consents.requestCalendarsFullAccess());
    expectStatuses(statuses(consents), kUndetermined);
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(PrivacyConsentsTest, ADecidedStatusAnswersWithoutAsking)
{
    writeFile(R"({"contacts": "restricted", "automation.messages": "authorized", "calendars": "denied"})");
    PrivacyConsents consents(path());
    int asked = 0;
    consents.setPrompter([&](PrivacyConsents::Service) {
        ++asked;
        return true;
    });
    // A stored restricted or denied answer makes the request return false, while authorized
    // returns true; the prompter is never called.
    EXPECT_FALSE(consents.requestContactsAccess());
    EXPECT_TRUE(consents.requestMessagesAutomation());
    EXPECT_FALSE(consents.requestCalendarsFullAccess());
    EXPECT_EQ(asked, 0);
}

TEST_F(PrivacyConsentsTest, SettersChangeOneEntryAndKeepTheOthers)
{
    writeFile(R"({"contacts": "authorized", "calendars": "fullAccess", "unrelated": 1})");
    PrivacyConsents consents(path());
    QSignalSpy changed(&consents, &PrivacyConsents::changed);

    // Setting notDetermined removes the calendars key, as the expected file shows.
    EXPECT_TRUE(consents.setMessagesAutomationStatus(AutomationAuthorization::denied));
    EXPECT_TRUE(consents.setCalendarsStatus(CalendarAuthorization::notDetermined));
    // Setting the value already stored still returns true but emits no changed, which is why the
    // count is two after three calls.
    EXPECT_TRUE(consents.setContactsStatus(ContactsAuthorization::authorized)); // unchanged
    EXPECT_EQ(changed.count(), 2);
    // A key none of the services use is kept as it was.
    EXPECT_EQ(readFile(), (QJsonObject{{"contacts", "authorized"}, {"automation.messages", "denied"},
                                       {"unrelated", 1}}));

    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &info), 0);
    // The stored file must be readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PrivacyConsentsTest, AnUnreadableFileIsSetAsideBeforeAnAnswerIsStored)
{
    const QByteArray garbage("{\"contacts\": \"author");
    writeFile(garbage);
    PrivacyConsents consents(path());
    consents.setPrompter([](PrivacyConsents::Service) { return true; });
    // The stored answer takes effect even though the file before it was unreadable.
    EXPECT_TRUE(consents.requestContactsAccess());
    EXPECT_EQ(consents.contactsStatus(), ContactsAuthorization::authorized);
    const QStringList aside = QDir(home.dataDir() + "/Velmora").entryList({"privacy.json.bad-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(home.dataDir() + "/Velmora/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The set-aside file keeps the broken content byte for byte.
    EXPECT_EQ(kept.readAll(), garbage);
}

// A 100 MB file once made every status query take more than a second.
TEST_F(PrivacyConsentsTest, AnOversizedFileIsRefusedOnceAndSetAsideAtTheNextChange)
{
    // maxFileBytes of padding behind valid JSON pushes the file past the limit, so content that
    // would otherwise grant access is ignored.
    const QByteArray oversized = "{\"contacts\": \"authorized\"}" + QByteArray(PrivacyConsents::maxFileBytes, ' ');
    writeFile(oversized);
    PrivacyConsents consents(path());
    {
        LogCapture log;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(consents.contactsStatus(), ContactsAuthorization::notDetermined);
        // Three queries log only one line, and that line names the file.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].contains(path())) << qPrintable(log.lines()[0]);
    }
    EXPECT_TRUE(consents.setCalendarsStatus(CalendarAuthorization::denied));
    // The write starts from nothing, so the contacts value inside the oversized file is not
    // carried over.
    EXPECT_EQ(readFile(), (QJsonObject{{"calendars", "denied"}}));
    const QStringList aside = QDir(home.dataDir() + "/Velmora").entryList({"privacy.json.bad-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(QFileInfo(home.dataDir() + "/Velmora/" + aside.first()).size(), oversized.size());
}

TEST_F(PrivacyConsentsTest, AFailedWriteIsReported)
{
    // A regular file stands where the directory should be, so creating or writing privacy.json
    // below it fails.
    QFile blocker(home.dataDir() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PrivacyConsents consents(home.dataDir() + "/blocked/privacy.json");
    QSignalSpy changed(&consents, &PrivacyConsents::changed);
    // The failed write returns false, leaves the status undetermined and emits no changed.
    EXPECT_FALSE(consents.setContactsStatus(ContactsAuthorization::authorized));
    EXPECT_EQ(consents.contactsStatus(), ContactsAuthorization::notDetermined);
    EXPECT_EQ(changed.count(), 0);
}
