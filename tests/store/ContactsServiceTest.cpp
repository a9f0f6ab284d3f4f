/*
 * Tests ContactsService, which reads an address book laid out as one folder per account of vCard
 * files and turns the cards into RawContact records, per-account counts and a list of sources.
 * Most tests start from a copied fixture with the accounts home and icloud; others build small
 * account trees in the temporary folder. Every read depends on the Contacts consent in
 * PrivacyConsents: without authorization nothing is read and the last counts stay. The conversion
 * rules are checked directly through the static makeRawContact and makeSource, and the read paths
 * through fetchAll, fetchInBackground, sources and setBirthday.
 */
#include "store/ContactsService.h"

#include "platform/PrivacyConsents.h"
#include "support/ContactsFixture.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Ann's UID, shared by her card in home and her linked card in icloud.
const QString annID = QStringLiteral("6F3A2B10-ANN0-4C1D-9E8F-000000000001");

// Any part may be absent, so cases can describe birthdays that lack a year, a month or a day.
DateComponents date(std::optional<qint64> year, std::optional<qint64> month, std::optional<qint64> day)
{
    return DateComponents{year, month, day};
}

void writeFile(const QString& path, const QByteArray& data)
{
    // Creates missing parent folders first; Truncate makes a rewrite replace the whole file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

class ContactsServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Each test works on its own copy, so edits made by one never reach another.
        m_root = copyContactsFixture(m_dir.path());
        m_consents.setContactsStatus(ContactsAuthorization::authorized);
    }

    QTemporaryDir m_dir;
    QString m_root;
    // Declared after m_dir, which is built first, so its path is valid here.
    PrivacyConsents m_consents{m_dir.path() + QStringLiteral("/privacy.json")};
};

RawContact raw(QString id, QString fullName, QString givenName, QString nickname, std::optional<DateComponents> birthday,
               QList<BirthdayContact::LabeledPhone> phones, QString containerID,
               std::optional<DateComponents> anniversary = std::nullopt)
{
    // Fields are given in RawContact's declaration order.
    return RawContact{id, fullName, givenName, nickname, birthday, phones, containerID, anniversary};
}

} // namespace

TEST_F(ContactsServiceTest, ReadsEveryAccountIntoRecords)
{
    ContactsService service(m_root, m_consents);
    LogCapture log;
    // The capture is in place before the read, so the failure line for the broken card is caught.
    const QList<RawContact> contacts = service.fetchAll(std::nullopt);

    const QList<RawContact> expected = {
        raw(annID, "Ann Lee", "Ann", "Annie", date(1985, 3, 5),
            {{"mobile", "+1 (555) 010-0001"}, {"iPhone", "+1 555 010 0002"}, {"Boat", "+1 555 010 0003"},
             {"home", "555-0100"}},
            "home", date(2010, 6, 12)),
        raw("chidi-0002", "Chidi Emeka Okafor", "Chidi", "", date({}, 2, 29),
            {{"main", "+44 20 7946 0001"}, {"work fax", "+44 20 7946 0002"}}, "home"),
        raw("bob-0003", "Bob Brown", "Bob", "Bobby", date({}, 4, 15),
            {{"mobile", "+1-555-010-0004"}, {"work", "+1-555-010-0005"}}, "home", date(2005, 8, 20)),
        raw("emma-0004", "Emma Stone", "Emma", "", date({}, 12, 24),
            {{"home", "020 7946 0018"}, {"pager", "020 7946 0019"}, {"phone", "020 7946 0020"}}, "home"),
        raw("juergen-0005", QString::fromUtf8("Jürgen Müller"), QString::fromUtf8("Jürgen"), "", date(1970, 1, 1),
            {{"mobile", "+49 30 1234567"}, {"work", "+49 30 7654321"}}, "home"),
        raw("acme-0006", "Acme", "", "", std::nullopt, {{"main", "+1 800 555 0199"}}, "home"),
        raw("carla-0008", "Carla Diaz", "Carla", "", date(1990, 7, 4), {{"phone", "+34 600 000 001"}}, "home"),
        // Ann's linked card in the second account is not read again; Dana's birthday has no day and her first
        // anniversary no month, so she has neither.
        raw("dana-0010", "Dana Park", "Dana", "", std::nullopt, {{"mobile", "+82 10 0000 0001"}}, "icloud"),
    };
    ASSERT_EQ(contacts.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(contacts.at(i), expected.at(i)) << expected.at(i).id.toStdString();

    // Every yielded card counts (the one without a name too, with its birthday); the linked card counts in
    // both accounts, its birthday only in the first.
    const QMap<QString, ContactsService::Counts> stats = {{"home", {8, 7}}, {"icloud", {2, 0}}};
    EXPECT_EQ(service.lastStats(), stats);

    // The card that could not be read is reported in one line for its account.
    const QStringList lines = log.lines();
    // Exactly one line, so the other readable cards log nothing.
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.front().startsWith("Quellory: failed reading contacts in Home: ")) << lines.front().toStdString();
    EXPECT_TRUE(lines.front().contains("a9-broken.vcf"));
}

TEST_F(ContactsServiceTest, EnabledAccountsDecideWhatIsRead)
{
    ContactsService service(m_root, m_consents);

    // The unknown account gone is ignored. With home off, Ann is read from her icloud card, with
    // that card's birthday and container, and her birthday now counts there: {2, 1}.
    const QList<RawContact> icloudOnly = service.fetchAll(QSet<QString>{"icloud", "gone"});
    ASSERT_EQ(icloudOnly.size(), 2);
    EXPECT_EQ(icloudOnly.front().id, annID);
    EXPECT_EQ(icloudOnly.front().containerID, "icloud");
    EXPECT_EQ(icloudOnly.front().birthday, date(1986, 4, 6));
    EXPECT_EQ(service.lastStats(), (QMap<QString, ContactsService::Counts>{{"icloud", {2, 1}}}));

    // An empty set reads nothing and clears the counts, unlike a denied read, which keeps them.
    EXPECT_TRUE(service.fetchAll(QSet<QString>{}).isEmpty());
    EXPECT_TRUE(service.lastStats().isEmpty());

    // No filter reads both accounts again: the 8 records of the first test.
    EXPECT_EQ(service.fetchAll(std::nullopt).size(), 8);
    EXPECT_EQ(service.lastStats().size(), 2);
}

TEST_F(ContactsServiceTest, WithoutAccessNothingIsReadAndTheCountsStay)
{
    ContactsService service(m_root, m_consents);
    service.fetchAll(std::nullopt);
    const auto stats = service.lastStats();
    ASSERT_FALSE(stats.isEmpty());

    // Each status other than authorized blocks reading, listing sources, and any change to the
    // counts.
    for (ContactsAuthorization status : {ContactsAuthorization::denied, ContactsAuthorization::restricted,
                                         ContactsAuthorization::notDetermined}) {
        m_consents.setContactsStatus(status);
        EXPECT_FALSE(service.hasAccess());
        EXPECT_TRUE(service.fetchAll(std::nullopt).isEmpty());
        EXPECT_TRUE(service.sources().isEmpty());
        EXPECT_EQ(service.lastStats(), stats);
    }
}

TEST_F(ContactsServiceTest, AccountsThatCannotBeListed)
{
    ContactsService service(m_root, m_consents);
    service.fetchAll(std::nullopt);
    ASSERT_FALSE(service.lastStats().isEmpty());

    // The root is a file: no account can be listed.
    QDir(m_root).removeRecursively();
    // A file where the root folder was: no account can be listed, so the counts are cleared rather
    // than kept.
    writeFile(m_root, "not a folder");
    EXPECT_TRUE(service.fetchAll(std::nullopt).isEmpty());
    EXPECT_TRUE(service.lastStats().isEmpty());
    EXPECT_TRUE(service.sources().isEmpty());
}

TEST(ContactsServiceConversionTest, MakesRecordsFromCards)
{
    const PlatformContainer container{"c1", "Home", PlatformContainer::Type::local};
    // Builds a card with the given name parts and organization; everything else stays default.
    auto card = [](QString given, QString middle, QString family, QString org) {
        PlatformContact contact;
        contact.identifier = "id";
        contact.givenName = given;
        contact.middleName = middle;
        contact.familyName = family;
        contact.organizationName = org;
        return contact;
    };
    struct Case {
        const char* name;
        PlatformContact contact;
        std::optional<QString> fullName; // absent: dropped
    };
    // The full name joins given, middle and family names with single spaces, skipping empty parts
    // and trimming nothing; the organization is used only when all three are empty, and a card
    // with no name and no organization gives no record.
    const QList<Case> names = {
        {"names joined by one space", card("Ann", "", "Lee", ""), "Ann Lee"},
        {"all three names", card("Ann", "Marie", "Lee", "Acme"), "Ann Marie Lee"},
        {"not trimmed", card(" Ann", "", "Lee", ""), " Ann Lee"},
        {"organization when no name", card("", "", "", "Acme"), "Acme"},
        {"no name at all", card("", "", "", ""), std::nullopt},
    };
    for (const Case& c : names) {
        ContactsService::Counts counts;
        QList<RawContact> result;
        ContactsService::makeRawContact(c.contact, container, counts, result);
        if (c.fullName) {
            ASSERT_EQ(result.size(), 1) << c.name;
            EXPECT_EQ(result.front().fullName, *c.fullName) << c.name;
            EXPECT_EQ(result.front().givenName, c.contact.givenName) << c.name;
            EXPECT_EQ(result.front().containerID, "c1") << c.name;
        } else {
            EXPECT_TRUE(result.isEmpty()) << c.name;
        }
    }

    struct DateCase {
        const char* name;
        std::optional<DateComponents> birthday;
        QList<PlatformContact::LabeledDate> dates;
        std::optional<DateComponents> expectedBirthday;
        std::optional<DateComponents> expectedAnniversary;
    };
    const QString anniversary = PlatformContact::anniversaryLabel();
    // A birthday needs a month and a day, the year being optional. The anniversary is the first
    // date with the anniversary label; if that one lacks a month there is none, even when a later
    // labelled date is complete, and dates with other labels or none are passed over.
    const QList<DateCase> dates = {
        {"leap day without year", date({}, 2, 29), {}, date({}, 2, 29), std::nullopt},
        {"year but no day", date(1985, 3, {}), {}, std::nullopt, std::nullopt},
        {"day but no month", date(1985, {}, 5), {}, std::nullopt, std::nullopt},
        {"first anniversary lacks a month", std::nullopt,
         {{anniversary, date(2000, {}, 5)}, {anniversary, date(2001, 6, 7)}}, std::nullopt, std::nullopt},
        {"other labels are passed over", std::nullopt,
         {{"wedding", date(1999, 1, 1)}, {std::nullopt, date(1998, 1, 1)}, {anniversary, date({}, 6, 7)}},
         std::nullopt, date({}, 6, 7)},
    };
    for (const DateCase& c : dates) {
        PlatformContact contact = card("Ann", "", "", "");
        contact.birthday = c.birthday;
        contact.dates = c.dates;
        ContactsService::Counts counts;
        QList<RawContact> result;
        ContactsService::makeRawContact(contact, container, counts, result);
        ASSERT_EQ(result.size(), 1) << c.name;
        EXPECT_EQ(result.front().birthday, c.expectedBirthday) << c.name;
        EXPECT_EQ(result.front().anniversary, c.expectedAnniversary) << c.name;
        // The birthday count rises only when a birthday is kept.
        EXPECT_EQ(counts.birthdays, c.expectedBirthday ? 1 : 0) << c.name;
    }

    // Phones: the label as the user sees it, "phone" without one.
    PlatformContact withPhones = card("Ann", "", "", "");
    withPhones.phoneNumbers = {{"_$!<Mobile>!$_", "1"}, {std::nullopt, "2"}, {"Boat", "3"}, {"iPhone", "4"}};
    ContactsService::Counts counts;
    QList<RawContact> result;
    ContactsService::makeRawContact(withPhones, container, counts, result);
    ASSERT_EQ(result.size(), 1);
    // A phone without a label comes out as "phone"; custom labels such as "Boat" and "iPhone" stay
    // as written, and the card's order is kept.
    EXPECT_EQ(result.front().phones, (QList<BirthdayContact::LabeledPhone>{
                                         {"mobile", "1"}, {"phone", "2"}, {"Boat", "3"}, {"iPhone", "4"}}));
}

TEST_F(ContactsServiceTest, LinkedCardsAreOnePersonFilledInFromEveryEnabledAccount)
{
    // Cards with the same UID in several accounts are one person, read from the first account listed; what
    // that card lacks comes from the later ones, and a switched-off account gives nothing.
    auto card = [](const QByteArray& lines) {
        // Every card carries UID p1, which is what links the cards across accounts.
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p1\r\n" + lines + "END:VCARD\r\n";
    };
    using Phones = QList<BirthdayContact::LabeledPhone>;
    struct Case {
        const char* name;
        QList<QByteArray> cards; // in accounts a, b, c; empty: the account has no card of the person
        std::optional<QSet<QString>> enabled;
        RawContact expected;
        QMap<QString, ContactsService::Counts> stats;
    };
    const QByteArray ann = "N:Lee;Ann;;;\r\n";
    const QList<Case> cases = {
        {"birthday only on the later card",
         {ann + "TEL;TYPE=CELL:+1 555 010 0001\r\n", ann + "BDAY:1985-03-05\r\n"}, std::nullopt,
         raw("p1", "Ann Lee", "Ann", "", date(1985, 3, 5), {{"mobile", "+1 555 010 0001"}}, "a"),
         {{"a", {1, 1}}, {"b", {1, 0}}}},
        {"birthdays differ: the first account's",
         {ann + "BDAY:--03-05\r\n", ann + "BDAY:1990-07-08\r\n"}, std::nullopt,
         raw("p1", "Ann Lee", "Ann", "", date({}, 3, 5), {}, "a"), {{"a", {1, 1}}, {"b", {1, 0}}}},
        {"a birthday without a day is none",
         {ann + "BDAY:1985-03\r\n", ann + "BDAY:1990-07-08\r\n"}, std::nullopt,
         raw("p1", "Ann Lee", "Ann", "", date(1990, 7, 8), {}, "a"), {{"a", {1, 1}}, {"b", {1, 0}}}},
        {"phones of both, the same number once",
         {ann + "TEL;TYPE=CELL:+1 (555) 010-0001\r\n",
          ann + "TEL;TYPE=CELL:+1 555 010 0001\r\nTEL;TYPE=WORK:+1 555 010 0002\r\n"},
         std::nullopt, raw("p1", "Ann Lee", "Ann", "", std::nullopt, Phones{{"mobile", "+1 (555) 010-0001"}, {"work", "+1 555 010 0002"}}, "a"),
         {{"a", {1, 0}}, {"b", {1, 0}}}},
        {"names differ: the first account's, gaps filled",
         {"N:;Ann;;;\r\n", "N:Lee;Annie;;;\r\nNICKNAME:Nan\r\n"}, std::nullopt,
         raw("p1", "Ann Lee", "Ann", "Nan", std::nullopt, {}, "a"), {{"a", {1, 0}}, {"b", {1, 0}}}},
        {"a nameless first card named by the later one",
         {"TEL:555 0100\r\n", ann}, std::nullopt, raw("p1", "Ann Lee", "Ann", "", std::nullopt, {{"phone", "555 0100"}}, "a"),
         {{"a", {1, 0}}, {"b", {1, 0}}}},
        {"anniversary only on the later card",
         {ann, ann + "X-MS-ANNIVERSARY:2010-06-12\r\n"}, std::nullopt,
         raw("p1", "Ann Lee", "Ann", "", std::nullopt, {}, "a", date(2010, 6, 12)), {{"a", {1, 0}}, {"b", {1, 0}}}},
        {"the third account fills what the second lacks",
         {ann, ann, ann + "BDAY:1985-03-05\r\n"}, std::nullopt,
         raw("p1", "Ann Lee", "Ann", "", date(1985, 3, 5), {}, "a"), {{"a", {1, 1}}, {"b", {1, 0}}, {"c", {1, 0}}}},
        {"the person's account is the first enabled one",
         {ann, "N:Lee;Annie;;;\r\n", ann + "BDAY:1985-03-05\r\n"}, QSet<QString>{"b", "c"},
         raw("p1", "Annie Lee", "Annie", "", date(1985, 3, 5), {}, "b"), {{"b", {1, 1}}, {"c", {1, 0}}}},
        {"a switched-off account lends nothing",
         {ann, ann + "BDAY:1985-03-05\r\nTEL:555 0100\r\n"}, QSet<QString>{"a"},
         raw("p1", "Ann Lee", "Ann", "", std::nullopt, {}, "a"), {{"a", {1, 0}}}},
    };
    for (const Case& c : cases) {
        // Each case gets its own root, named by its index in cases.
        const QString root = m_dir.path() + "/linked-" + QString::number(&c - cases.data());
        for (qsizetype i = 0; i < 3; ++i) {
            // Accounts are folders a, b and c, made even when no card goes into them.
            const QString account = root + u'/' + QString(QChar(char16_t(u'a' + i)));
            QDir().mkpath(account);
            if (i < c.cards.size())
                writeFile(account + "/p1.vcf", card(c.cards.at(i)));
        }
        ContactsService service(root, m_consents);
        const QList<RawContact> contacts = service.fetchAll(c.enabled);
        ASSERT_EQ(contacts.size(), 1) << c.name;
        EXPECT_EQ(contacts.front(), c.expected) << c.name;
        QMap<QString, ContactsService::Counts> stats = c.stats;
        // Every enabled account appears in the counts; one without the person gets default counts.
        for (const QString account : {"a", "b", "c"}) {
            if (!c.enabled || c.enabled->contains(account))
                stats.insert(account, stats.value(account)); // an account without the person counts nothing
        }
        EXPECT_EQ(service.lastStats(), stats) << c.name;
    }
}

TEST_F(ContactsServiceTest, ReadsAfterOutsideEditsMatchAFreshRead)
{
    // Each read builds on the one before; after every kind of outside change it must give what a service
    // reading the address book for the first time gives.
    ContactsService service(m_root, m_consents);
    // The first read primes whatever the service keeps from one read to the next, which the later
    // reads build on.
    service.fetchAll(std::nullopt);
    auto edit = [this](const QString& file, const QByteArray& from, const QByteArray& to) {
        QFile card(m_root + u'/' + file);
        ASSERT_TRUE(card.open(QIODevice::ReadOnly));
        QByteArray data = card.readAll();
        card.close();
        ASSERT_TRUE(data.contains(from)) << file.toStdString();
        writeFile(m_root + u'/' + file, data.replace(from, to));
    };
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const QList<Step> steps = {
        {"a birthday changed", [&] { edit("home/a4-google.vcf", "BDAY:--12-24", "BDAY:--12-25"); }},
        {"a birthday removed", [&] { edit("home/a4-google.vcf", "BDAY:--12-25\r\n", ""); }},
        {"a linked card gains a phone", [&] { edit("icloud/b1-ann-linked.vcf", "BDAY:", "TEL:+1 555 777 0000\r\nBDAY:"); }},
        {"the first card loses its birthday", [&] { edit("home/a1-ann-apple.vcf", "BDAY;value=date:1985-03-05\r\n", ""); }},
        {"a card loses every name", [&] { edit("home/a6-org-only.vcf", "ORG:", "X-ORG:"); }},
        {"a card gets another UID", [&] { edit("home/a4-google.vcf", "UID:emma-0004", "UID:emma-0044"); }},
        {"a card file added", [&] { writeFile(m_root + "/icloud/b0-new.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:new\r\nN:New;Nia;;;\r\nEND:VCARD\r\n"); }},
        {"a card file removed", [&] { QFile::remove(m_root + "/home/a3-bob-v4.vcf"); }},
        {"many files at once", [&] {
             // A hundred new cards at once, each with its own UID and full name.
             for (int i = 0; i < 100; ++i)
                 writeFile(m_root + QStringLiteral("/home/z%1.vcf").arg(i),
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:z" + QByteArray::number(i) + "\r\nFN:Z " + QByteArray::number(i) + "\r\nEND:VCARD\r\n");
         }},
    };
    for (const Step& step : steps) {
        step.change();
        const QList<RawContact> read = service.fetchAll(std::nullopt);
        const auto stats = service.lastStats();
        ContactsService fresh(m_root, m_consents);
        // A new service on the same folder gives the reference; both the records and the counts
        // must match it.
        EXPECT_EQ(read, fresh.fetchAll(std::nullopt)) << step.name;
        EXPECT_EQ(stats, fresh.lastStats()) << step.name;
    }
}

TEST(ContactsServiceConversionTest, AccountNamesAndKinds)
{
    using Type = PlatformContainer::Type;
    struct Case {
        QString name;
        Type type;
        QString shown;
        QString kind;
    };
    // Kind depends on type alone. A synced account named Card after trimming shows as iCloud,
    // while lower-case card keeps its name. An empty or blank name falls back to a name for its
    // type, the Exchange case shows Exchange despite its name, spaces are trimmed, and a trailing
    // newline is kept.
    const QList<Case> cases = {
        {" \tCard  ", Type::cardDAV, "iCloud", "Synced account"},
        {"card", Type::cardDAV, "card", "Synced account"},
        {"", Type::local, "On My Device", "On this device"},
        {"Card", Type::exchange, "Exchange", "Exchange / Outlook"},
        {"   ", Type::unassigned, "Contacts", "Account"},
        {"  Work Stuff ", Type::local, "Work Stuff", "On this device"},
        {"Card\n", Type::local, "Card\n", "On this device"},
    };
    for (const Case& c : cases) {
        const ContactSource source = ContactsService::makeSource({"id", c.name, c.type});
        EXPECT_EQ(source, (ContactSource{"id", c.shown, c.kind})) << c.name.toStdString();
    }
}

TEST_F(ContactsServiceTest, SourcesSortedByNameKeepingEqualNamesInOrder)
{
    // Accounts are numbered folders whose displayname file names them. Sorting ignores case and is
    // stable: Alpha in 2 stays before alpha in 3, and beta comes last.
    const QString root = m_dir.path() + "/sorted";
    writeFile(root + "/1/displayname", "beta");
    writeFile(root + "/2/displayname", "Alpha");
    writeFile(root + "/3/displayname", "alpha");
    ContactsService service(root, m_consents);
    EXPECT_EQ(service.sources(), (QList<ContactSource>{{"2", "Alpha", "On this device"},
                                                       {"3", "alpha", "On this device"},
                                                       {"1", "beta", "On this device"}}));

    ContactsService fixture(m_root, m_consents);
    EXPECT_EQ(fixture.sources(), (QList<ContactSource>{{"home", "Home", "On this device"},
                                                       {"icloud", "iCloud", "Synced account"}}));
}

TEST_F(ContactsServiceTest, WritesABirthdayOntoTheCard)
{
    ContactsService service(m_root, m_consents);
    // nullopt means the birthday was written; a later read must show each new date.
    EXPECT_EQ(service.setBirthday(date({}, 2, 29), "dana-0010"), std::nullopt);
    EXPECT_EQ(service.setBirthday(date(1984, 5, 6), "acme-0006"), std::nullopt);
    const QList<RawContact> contacts = service.fetchAll(std::nullopt);
    QMap<QString, std::optional<DateComponents>> birthdays;
    for (const RawContact& contact : contacts)
        birthdays.insert(contact.id, contact.birthday);
    EXPECT_EQ(birthdays.value("dana-0010"), date({}, 2, 29));
    EXPECT_EQ(birthdays.value("acme-0006"), date(1984, 5, 6));

    // An id that names no card gives an error message instead of nullopt.
    const auto error = service.setBirthday(date(1990, 1, 1), "family:abc");
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
}

TEST_F(ContactsServiceTest, BackgroundReadGivesBothListsAndAnnouncesTheCounts)
{
    ContactsService service(m_root, m_consents);
    QSignalSpy statsChanged(&service, &ContactsService::lastStatsChanged);
    // Only home is read, giving its 7 records, while sources still lists both accounts.
    QFuture<ContactsService::Fetched> future = service.fetchInBackground(QSet<QString>{"home"});
    QThread* readIn = nullptr;
    // With &service as the context, the continuation runs on the service's thread, recorded in
    // readIn.
    future.then(&service, [&readIn](const ContactsService::Fetched&) { readIn = QThread::currentThread(); });
    // The counts signal comes before the future is read, so both are checked after one read.
    ASSERT_TRUE(serveEventsUntil([&] { return statsChanged.count() > 0; }));
    future.waitForFinished();
    const ContactsService::Fetched fetched = future.result();
    EXPECT_EQ(fetched.contacts.size(), 7);
    EXPECT_EQ(fetched.sources.size(), 2);
    EXPECT_EQ(service.lastStats().keys(), QStringList{"home"});
    // The continuation is posted when the read ends, which may be just after waitForFinished returns.
    EXPECT_TRUE(serveEventsUntil([&readIn] { return readIn != nullptr; }));
    EXPECT_EQ(readIn, QThread::currentThread()); // the continuation came back to the service's thread
}

TEST_F(ContactsServiceTest, AskingForAccess)
{
    m_consents.setContactsStatus(ContactsAuthorization::notDetermined);
    ContactsService service(m_root, m_consents);
    int asked = 0;
    m_consents.setPrompter([&asked](PrivacyConsents::Service) {
        ++asked;
        return true;
    });
    // The prompter answers at once, so the future is already finished when requestAccess returns.
    QFuture<bool> granted = service.requestAccess();
    ASSERT_TRUE(granted.isFinished());
    EXPECT_TRUE(granted.result());
    EXPECT_TRUE(service.hasAccess());
    // Access is now granted, so a second request answers without asking again: asked stays 1.
    EXPECT_TRUE(service.requestAccess().result());
    EXPECT_EQ(asked, 1);

    m_consents.setContactsStatus(ContactsAuthorization::notDetermined);
    m_consents.setPrompter([](PrivacyConsents::Service) { return false; });
    // A refusal records denied, and reads then return nothing.
    EXPECT_FALSE(service.requestAccess().result());
    EXPECT_EQ(m_consents.contactsStatus(), ContactsAuthorization::denied);
    EXPECT_TRUE(service.fetchAll(std::nullopt).isEmpty());
}
