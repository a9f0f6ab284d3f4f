/*
 * Tests ContactStore against a fresh copy of a fixture tree, in which each subfolder is an account
 * and each .vcf file is a card. The store lists accounts, reads cards with their dates, labels and
 * groups, looks people up, and writes birthdays and group members back into the files.
 * ContactCardReader's parsing of dates and labels is also checked one property line at a time
 * through VCard::parseAll. Writes are checked byte for byte so that only the intended line
 * changes. Later tests cover files edited behind the store's back, several writers at once, and
 * the changed signal that a watching store emits once per burst of changes.
 */
#include "platform/ContactCardReader.h"
#include "platform/ContactStore.h"
#include "platform/VCard.h"
#include "support/ContactsFixture.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Ann's identifier. Her card exists in both the home and icloud accounts of the fixture.
const QString annID = QStringLiteral("6F3A2B10-ANN0-4C1D-9E8F-000000000001");
// Raw label text as it is stored in the cards; the store reports it unchanged.
const QString mobile = QStringLiteral("_$!<Mobile>!$_");
const QString anniversary = PlatformContact::anniversaryLabel();

DateComponents date(std::optional<qint64> year, std::optional<qint64> month, std::optional<qint64> day)
{
    return DateComponents{year, month, day};
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // Returns empty data when the file cannot be opened, so a later comparison fails instead of
    // crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // A failed ASSERT inside a void helper only ends this helper; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Each test gets its own temporary copy of the fixture, so a write in one test never reaches
// another.
class ContactStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = copyContactsFixture(m_dir.path());
    }

    QString path(const QString& relative) const { return m_root + u'/' + relative; }

    // Collects every contact the store hands to the callback for one account, in the order they
    // are given.
    QList<PlatformContact> read(const ContactStore& store, const QString& container, QString* error = nullptr) const
    {
        QList<PlatformContact> contacts;
        store.enumerateContacts(container, [&](const PlatformContact& contact) { contacts.append(contact); }, error);
        return contacts;
    }

    QTemporaryDir m_dir;
    QString m_root;
};

} // namespace

TEST_F(ContactStoreTest, AccountsComeFromFoldersWithTheirNamesAndTypes)
{
    // A hidden folder and a loose file at the root are not accounts. The type file sets the
    // account type, and text that matches no known type gives unassigned.
    QDir().mkpath(path(".hidden"));
    QDir().mkpath(path("exchange"));
    writeFile(path("exchange/type"), "exchange");
    QDir().mkpath(path("odd"));
    writeFile(path("odd/type"), "something else\n");
    writeFile(path("not-a-folder.vcf"), "BEGIN:VCARD\r\nEND:VCARD\r\n");

    ContactStore store(m_root, false);
    QString error;
    const QList<PlatformContainer> containers = store.containers(&error);
    EXPECT_TRUE(error.isEmpty());
    // Accounts are listed in folder-name order. A display name is kept exactly as written, spaces
    // included, and exchange has none.
    const QList<PlatformContainer> expected = {
        {"exchange", "", PlatformContainer::Type::exchange},
        {"home", "Home", PlatformContainer::Type::local},
        {"icloud", "  Card ", PlatformContainer::Type::cardDAV},
        {"odd", "", PlatformContainer::Type::unassigned},
    };
    EXPECT_EQ(containers, expected);

    // A root that does not exist is not an error; it simply has no accounts.
    ContactStore missing(m_dir.path() + "/nowhere", false);
    EXPECT_TRUE(missing.containers(&error).isEmpty());
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(ContactStoreTest, PipesAndHugeFilesInAnAccountNeverHoldUpTheRead)
{
    // Pipes where the account's name, type or a card would be, and files far too large: each is passed over
    // without waiting for a writer or reading it whole.
    QDir().mkpath(path("odd"));
    for (const char* name : {"displayname", "type", "pipe.vcf"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("odd/") + name)).constData(), 0600), 0) << name;
    writeFile(path("odd/ann.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:odd-ann\r\nN:Lee;Ann;;;\r\nEND:VCARD\r\n");
    QDir().mkpath(path("huge"));
    for (const char* name : {"displayname", "type", "huge.vcf"}) {
        QFile file(path(QStringLiteral("huge/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(100) * 1024 * 1024)); // sparse: no disk space taken
    }

    LogCapture log;
    ContactStore store(m_root, false);
    QList<PlatformContainer> containers = store.containers();
    containers.removeIf([](const PlatformContainer& container) { return container.identifier != "odd" && container.identifier != "huge"; });
    // Neither account's name or type can be read, so both are listed with no display name and as
    // local.
    EXPECT_EQ(containers, (QList<PlatformContainer>{{"huge", "", PlatformContainer::Type::local},
                                                    {"odd", "", PlatformContainer::Type::local}}));
    QString error;
    const QList<PlatformContact> odd = read(store, "odd", &error);
    ASSERT_EQ(odd.size(), 1);
    EXPECT_EQ(odd.front().identifier, "odd-ann");
    // The oversized card is skipped and named in the error instead of being read.
    EXPECT_TRUE(read(store, "huge", &error).isEmpty());
    EXPECT_TRUE(error.contains("huge.vcf")) << error.toStdString();
}

TEST_F(ContactStoreTest, ReadsCardsOfEveryForm)
{
    ContactStore store(m_root, false);
    QString error;
    // The error collects problems across the account, while the cards that can be read are still
    // returned.
    const QList<PlatformContact> home = read(store, "home", &error);

    // Builds an expected contact with the container fixed to home, with emails and dates empty
    // unless given.
    auto contact = [](QString id, QString given, QString middle, QString family, QString nickname, QString org,
                      std::optional<DateComponents> birthday, QList<PlatformContact::LabeledValue> phones,
                      QList<PlatformContact::LabeledValue> emails = {}, QList<PlatformContact::LabeledDate> dates = {}) {
        return PlatformContact{id, "home", given, middle, family, nickname, org, birthday, phones, emails, dates};
    };
    // Cards come in the order of their file names, a1 to a8. A card without a year has a birthday
    // of month and day only, a number with no label has none, and the organisation-only card has
    // no birthday.
    const QList<PlatformContact> expected = {
        contact(annID, "Ann", "", "Lee", "Annie", "", date(1985, 3, 5),
                {{mobile, "+1 (555) 010-0001"}, {"iPhone", "+1 555 010 0002"}, {"Boat", "+1 555 010 0003"},
                 {"_$!<Home>!$_", "555-0100"}},
                {{"_$!<Home>!$_", "ann@example.com"}}, {{anniversary, date(2010, 6, 12)}}),
        contact("chidi-0002", "Chidi", "Emeka", "Okafor", "", "", date({}, 2, 29),
                {{"_$!<Main>!$_", "+44 20 7946 0001"}, {"_$!<WorkFAX>!$_", "+44 20 7946 0002"}}),
        contact("bob-0003", "Bob", "", "Brown", "Bobby", "", date({}, 4, 15),
                {{mobile, "+1-555-010-0004"}, {"_$!<Work>!$_", "+1-555-010-0005"}},
                {{"_$!<Work>!$_", "bob@work.example"}}, {{anniversary, date(2005, 8, 20)}}),
        contact("emma-0004", "Emma", "", "Stone", "", "", date({}, 12, 24),
                {{"_$!<Home>!$_", "020 7946 0018"}, {"_$!<Pager>!$_", "020 7946 0019"}, {std::nullopt, "020 7946 0020"}}),
        contact("juergen-0005", QString::fromUtf8("Jürgen"), "", QString::fromUtf8("Müller"), "", "", date(1970, 1, 1),
                {{mobile, "+49 30 1234567"}, {"_$!<Work>!$_", "+49 30 7654321"}}),
        contact("acme-0006", "", "", "", "", "Acme", std::nullopt, {{"_$!<Main>!$_", "+1 800 555 0199"}}),
        contact("noname-0007", "", "", "", "", "", date(2001, 1, 2), {{std::nullopt, "+1 555 010 0099"}}),
        contact("carla-0008", "Carla", "", "Diaz", "", "", date(1990, 7, 4), {{std::nullopt, "+34 600 000 001"}}),
    };
    ASSERT_EQ(home.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(home.at(i), expected.at(i)) << expected.at(i).identifier.toStdString();

    // The broken card is skipped and named; the rest of the account is read.
    EXPECT_TRUE(error.contains("a9-broken.vcf")) << error.toStdString();

    // The icloud card shares Ann's identifier but is read with its own container and birthday. The
    // second card has a birthday with no day and an anniversary that has only a day.
    const QList<PlatformContact> icloud = read(store, "icloud", &error);
    ASSERT_EQ(icloud.size(), 2);
    EXPECT_EQ(icloud.at(0).identifier, annID);
    EXPECT_EQ(icloud.at(0).containerIdentifier, "icloud");
    EXPECT_EQ(icloud.at(0).birthday, date(1986, 4, 6));
    EXPECT_EQ(icloud.at(1).birthday, date(1991, 11, std::nullopt));
    EXPECT_EQ(icloud.at(1).dates, (QList<PlatformContact::LabeledDate>{{anniversary, date({}, {}, 15)},
                                                                        {anniversary, date(2015, 5, 16)}}));
}

TEST(ContactCardReaderTest, DateForms)
{
    struct Case {
        QByteArray line;
        std::optional<DateComponents> expected;
    };
    // The reader accepts basic and extended dates, date-times whose time part is dropped, and
    // partial dates led by dashes. The year-omit parameter removes the year only when it names the
    // year in the value. Out-of-range parts, text values, two-digit or extra parts and non-ASCII
    // digits all give no date. Feb 29 with no year, or in the marked year, is kept as month and
    // day, while 2001-02-29 is refused because 2001 is not a leap year.
    const QList<Case> cases = {
        {"BDAY:19850305", date(1985, 3, 5)},
        {"BDAY:1985-03-05", date(1985, 3, 5)},
        {"BDAY;VALUE=date:1985-03-05", date(1985, 3, 5)},
        {"BDAY:1985-03-05T10:00:00Z", date(1985, 3, 5)},
        {"BDAY:19850305T102200-0500", date(1985, 3, 5)},
        {"BDAY:--0305", date({}, 3, 5)},
        {"BDAY:--03-05", date({}, 3, 5)},
        {"BDAY:---05", date({}, {}, 5)},
        {"BDAY:1985-03", date(1985, 3, {})},
        {"BDAY:1985", date(1985, {}, {})},
        {"BDAY;X-APPLE-OMIT-YEAR=1604:1604-02-29", date({}, 2, 29)},
        {"BDAY:1604-02-29", date(1604, 2, 29)},                        // a real year without the marker
        {"BDAY;X-APPLE-OMIT-YEAR=1604:1985-03-05", date(1985, 3, 5)}, // the marker names another year
        {"BDAY:1985-13-01", std::nullopt},
        {"BDAY:1985-00-10", std::nullopt},
        {"BDAY:1985-01-32", std::nullopt},
        // Days the month never has: no birthday at all, rather than one no calendar can show.
        {"BDAY:--0431", std::nullopt},
        {"BDAY:--0230", std::nullopt},
        {"BDAY:2001-02-29", std::nullopt},
        {"BDAY:--0229", date({}, 2, 29)},
        {"BDAY;X-APPLE-OMIT-YEAR=1900:1900-02-29", date({}, 2, 29)},
        {"BDAY;VALUE=text:circa 1800", std::nullopt},
        {"BDAY:", std::nullopt},
        {"BDAY:T102200", std::nullopt},
        {"BDAY:85-3-5", std::nullopt},
        {"BDAY:1985-03-05-01", std::nullopt},
        {"BDAY:１９８５-03-05", std::nullopt},
    };
    for (const Case& c : cases) {
        // Each line is wrapped in a minimal version 4.0 card, and the card's first BDAY property
        // is passed to the reader.
        const QList<VCard> cards = VCard::parseAll("BEGIN:VCARD\r\nVERSION:4.0\r\n" + c.line + "\r\nEND:VCARD\r\n");
        ASSERT_EQ(cards.size(), 1);
        EXPECT_EQ(ContactCardReader::date(*cards.front().first(u"BDAY")), c.expected) << c.line.toStdString();
    }
}

TEST(ContactCardReaderTest, AnniversariesInEachAddressBooksForm)
{
    // Five spellings of the property, including a grouped date carrying an anniversary label, must
    // each give exactly one anniversary.
    const QList<QByteArray> lines = {
        "ANNIVERSARY:20100612",
        "X-ANNIVERSARY:2010-06-12",
        "X-MS-ANNIVERSARY;VALUE=DATE:2010-06-12",
        "X-EVOLUTION-ANNIVERSARY:2010-06-12",
        "item1.X-ABDATE:2010-06-12\r\nitem1.X-ABLabel:_$!<Anniversary>!$_",
    };
    for (const QByteArray& line : lines) {
        // read takes raw card text plus the account and file name that its contacts are attributed
        // to.
        const auto content = ContactCardReader::read("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\n" + line
                                                         + "\r\nEND:VCARD\r\n",
                                                     "home", "ann.vcf");
        ASSERT_EQ(content.contacts.size(), 1);
        EXPECT_EQ(content.contacts.front().dates,
                  (QList<PlatformContact::LabeledDate>{{anniversary, date(2010, 6, 12)}}))
            << line.toStdString();
    }
}

TEST(ContactCardReaderTest, PhoneLabelsAsTheUserSeesThem)
{
    struct Case {
        QByteArray lines;
        QString shown; // empty: no label
    };
    // TYPE values match without regard to case and may be quoted, comma-joined or bare. IPHONE
    // wins over CELL, a fax type adds home or other, and VOICE alone gives no label. A grouped
    // X-ABLabel wins over TYPE only when it shares the property's group, as the item2 case shows.
    const QList<Case> cases = {
        {"TEL;TYPE=CELL:1", "mobile"},
        {"TEL;type=IPHONE;type=CELL;type=VOICE:1", "iPhone"},
        {"TEL;TYPE=HOME;TYPE=VOICE:1", "home"},
        {"TEL;TYPE=WORK:1", "work"},
        {"TEL;TYPE=MAIN:1", "main"},
        {"TEL;TYPE=PAGER:1", "pager"},
        {"TEL;TYPE=\"cell,voice\":1", "mobile"},
        {"TEL;CELL;VOICE:1", "mobile"},
        {"TEL;TYPE=HOME,FAX:1", "home fax"},
        {"TEL;TYPE=FAX:1", "other fax"},
        {"TEL;TYPE=VOICE:1", ""},
        {"TEL:1", ""},
        {"item1.TEL:1\r\nitem1.X-ABLabel:Boat", "Boat"},
        {"item1.TEL;TYPE=CELL:1\r\nitem1.X-ABLabel:Grandma's cell", "Grandma's cell"},
        {"item1.TEL:1\r\nitem1.X-ABLabel:_$!<Mobile>!$_", "mobile"},
        {"item1.TEL:1\r\nitem1.X-ABLabel:_$!<Other>!$_", "other"},
        {"item1.TEL:1\r\nitem1.X-ABLabel:_$!<Assistant>!$_", "assistant"},
        {"item1.TEL;TYPE=WORK:1\r\nitem2.X-ABLabel:Boat", "work"},
    };
    for (const Case& c : cases) {
        const QList<VCard> cards = VCard::parseAll("BEGIN:VCARD\r\nVERSION:3.0\r\n" + c.lines + "\r\nEND:VCARD\r\n");
        ASSERT_EQ(cards.size(), 1);
        const std::optional<QString> label = ContactCardReader::label(cards.front(), *cards.front().first(u"TEL"));
        // Labels are compared as the user sees them, through localizedLabel; a missing label
        // compares as an empty string.
        EXPECT_EQ(label ? PlatformContact::localizedLabel(*label) : QString(), c.shown) << c.lines.toStdString();
    }
}

TEST_F(ContactStoreTest, GroupsInBothFormsAndTheirMembers)
{
    ContactStore store(m_root, false);
    // Groups in both card forms are read with their members in file order, including an identifier
    // that matches no card.
    EXPECT_EQ(store.groups("home"),
              (QList<PlatformGroup>{{"group-family", "Family", "home", {annID, "bob-0003", "no-such-person"}}}));
    EXPECT_EQ(store.groups("icloud"), (QList<PlatformGroup>{{"group-friends", "Friends", "icloud", {"dana-0010"}}}));

    // Only members that exist, from the first account that has them.
    const auto family = store.contactsInGroup("group-family");
    ASSERT_TRUE(family.has_value());
    ASSERT_EQ(family->size(), 2);
    EXPECT_EQ(family->at(0).identifier, annID);
    EXPECT_EQ(family->at(0).containerIdentifier, "home");
    EXPECT_EQ(family->at(1).identifier, "bob-0003");

    QString error;
    // An unknown group gives no value and an error, rather than an empty list.
    EXPECT_FALSE(store.contactsInGroup("nope", &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ContactStoreTest, LooksUpPeopleByIdentifierAndName)
{
    ContactStore store(m_root, false);
    // Ann's card exists in home and in icloud, and the lookup answers the home one.
    const auto ann = store.contact(annID);
    ASSERT_TRUE(ann.has_value());
    EXPECT_EQ(ann->containerIdentifier, "home");
    QString error;
    EXPECT_FALSE(store.contact("missing", &error).has_value());
    EXPECT_FALSE(error.isEmpty());

    struct Case {
        QString query;
        QStringList found;
    };
    // Matching ignores case, surrounding spaces and word order, and covers given, middle, family,
    // nick and organisation names, umlauts included. nn finds nobody even though Ann contains it.
    // A query word that matches nothing rules the card out, and an empty query finds nobody.
    const QList<Case> cases = {
        {"ann", {annID}},
        {"ANN LEE", {annID}},
        {"lee ann", {annID}},
        {"  Bob  ", {"bob-0003"}},
        {"bobby", {"bob-0003"}},
        {"acme", {"acme-0006"}},
        {"emeka", {"chidi-0002"}},
        {QString::fromUtf8("jürgen"), {"juergen-0005"}},
        {"nn", {}},
        {"ann smith", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        QStringList found;
        for (const PlatformContact& contact : store.contactsMatchingName(c.query))
            found.append(contact.identifier);
        EXPECT_EQ(found, c.found) << c.query.toStdString();
    }
}

// Mom's card in the first account has no number; her linked card in the second has one and a nickname.
// Every lookup answers the one person with both (the skip group of Away Mode is built from these).
TEST(ContactStoreLinkedCards, EveryLookupAnswersTheUnifiedPerson)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder names make a-home the first account, so the card with no number is found first.
    for (const char* folder : {"a-home", "b-google"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    writeFile(dir.path() + "/a-home/mom.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:mom-1\r\nFN:Mary Stone\r\nN:Stone;Mary;;;\r\nEND:VCARD\r\n");
    // A version 4.0 group card that lists mom-1 through a urn:uuid member line.
    writeFile(dir.path() + "/a-home/skip.vcf",
              "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:skip-group\r\nKIND:group\r\nFN:Don't answer\r\n"
              "MEMBER:urn:uuid:mom-1\r\nEND:VCARD\r\n");
    writeFile(dir.path() + "/b-google/mom.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:mom-1\r\nFN:Mary Stone\r\nN:Stone;Mary;;;\r\n"
              "NICKNAME:Mama\r\nTEL;TYPE=CELL:+1 555 010 0042\r\nEND:VCARD\r\n");
    ContactStore store(dir.path(), false);

    // Each lookup must return the merged person: identifier and container from the first card,
    // nickname and number from the linked one.
    const auto check = [](const PlatformContact& mom, const char* lookup) {
        SCOPED_TRACE(lookup);
        EXPECT_EQ(mom.identifier, "mom-1");
        EXPECT_EQ(mom.containerIdentifier, "a-home");
        EXPECT_EQ(mom.nickname, "Mama");
        ASSERT_EQ(mom.phoneNumbers.size(), 1);
        EXPECT_EQ(mom.phoneNumbers.first().value, "+1 555 010 0042");
    };
    const auto byID = store.contact("mom-1");
    ASSERT_TRUE(byID);
    check(*byID, "contact");
    const auto skip = store.contactsInGroup("skip-group");
    ASSERT_TRUE(skip && skip->size() == 1);
    check(skip->first(), "contactsInGroup");
    const QList<PlatformContact> byNickname = store.contactsMatchingName("mama");
    ASSERT_EQ(byNickname.size(), 1);
    check(byNickname.first(), "contactsMatchingName");
}

TEST_F(ContactStoreTest, OutsideIdentifiersNeverReachOtherFolders)
{
    ContactStore store(m_root, false);
    // Parent references, a path into another account, an empty name and a hidden folder are all
    // refused: nothing is enumerated, no groups are listed, and addGroup reports an error.
    for (const QString& container : {QString(".."), QString("../contacts/home"), QString("home/.."), QString(""),
                                     QString(".hidden")}) {
        QString error;
        EXPECT_FALSE(store.enumerateContacts(container, [](const PlatformContact&) {}, &error)) << container.toStdString();
        EXPECT_TRUE(store.groups(container).isEmpty());
        EXPECT_TRUE(store.addGroup("Family", container).has_value());
    }
    const QByteArray before = readFile(path("home/a1-ann-apple.vcf"));
    // Neither path form is Ann's identifier, so both writes fail and her file stays the same byte
    // for byte.
    EXPECT_TRUE(store.setBirthday("home/a1-ann-apple.vcf", date(2000, 1, 1)).has_value());
    EXPECT_TRUE(store.setBirthday("../contacts/home/a1-ann-apple.vcf", date(2000, 1, 1)).has_value());
    EXPECT_EQ(readFile(path("home/a1-ann-apple.vcf")), before);
    // Only the contacts root exists in the temporary folder, so no write reached a path outside
    // it.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"contacts"});
}

TEST_F(ContactStoreTest, SettingABirthdayChangesOnlyThatLine)
{
    ContactStore store(m_root, false);
    const QString file = path("home/a1-ann-apple.vcf");
    // Group-readable permissions are set first so the test can check that the rewrite keeps them.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const QByteArray before = readFile(file);

    EXPECT_EQ(store.setBirthday(annID, date(1990, 12, 1)), std::nullopt);

    const QByteArray after = readFile(path("home/a1-ann-apple.vcf"));
    QByteArray expected = before;
    // Only the BDAY line changes: the new line drops the value parameter and uses the extended
    // form.
    expected.replace("BDAY;value=date:1985-03-05\r\n", "BDAY:1990-12-01\r\n");
    EXPECT_EQ(after, expected);
    // QFile also reports the User flags when the current user owns the file, so they appear
    // alongside the Owner ones.
    EXPECT_EQ(QFile::permissions(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // The linked card of the same person in the other account takes the birthday too.
    EXPECT_TRUE(readFile(path("icloud/b1-ann-linked.vcf")).contains("\r\nBDAY:1990-12-01\r\n"));
    // And the store reads the new birthday at once.
    EXPECT_EQ(store.contact(annID)->birthday, date(1990, 12, 1));
}

TEST_F(ContactStoreTest, BirthdaysAreWrittenInEachVersionsForm)
{
    struct Case {
        QString id;
        QString file;
        std::optional<DateComponents> birthday;
        QByteArray expectedLine; // empty: no BDAY line left
    };
    // Each case uses a fresh store on the files the earlier cases left behind. Version 4 cards
    // take the basic form and others the extended one, and the file's own line ending (LF for the
    // v4 card) is kept. A card without a BDAY line gets one just before END:VCARD, and the last
    // case removes the line.
    const QList<Case> cases = {
        {"bob-0003", "home/a3-bob-v4.vcf", date(1979, 4, 15), "\nBDAY:19790415\n"},
        {"bob-0003", "home/a3-bob-v4.vcf", date({}, 2, 29), "\nBDAY:--0229\n"},
        // Without a year: Apple's placeholder year only on cards an Apple program wrote or that already use it,
        // the year-less form elsewhere, so that other programs show no birth year of 1604.
        {"emma-0004", "home/a4-google.vcf", date({}, 2, 29), "\r\nBDAY:--02-29\r\n"},
        {"chidi-0002", "home/a2-yearless-apple.vcf", date({}, 3, 1), "\r\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-03-01\r\n"},
        {"6F3A2B10-ANN0-4C1D-9E8F-000000000001", "home/a1-ann-apple.vcf", date({}, 3, 1),
         "\r\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-03-01\r\n"},
        {"6F3A2B10-ANN0-4C1D-9E8F-000000000001", "icloud/b1-ann-linked.vcf", date({}, 3, 1), "\r\nBDAY:--03-01\r\n"},
        {"juergen-0005", "home/a5-legacy.vcf", date({}, 2, 3), "\r\nBDAY:--02-03\r\n"},
        {"juergen-0005", "home/a5-legacy.vcf", date(1971, 2, 3), "\r\nBDAY:1971-02-03\r\n"},
        {"acme-0006", "home/a6-org-only.vcf", date(1999, 9, 9), "\r\nBDAY:1999-09-09\r\nEND:VCARD\r\n"},
        {"emma-0004", "home/a4-google.vcf", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ContactStore store(m_root, false);
        EXPECT_EQ(store.setBirthday(c.id, c.birthday), std::nullopt) << c.expectedLine.toStdString();
        const QByteArray data = readFile(path(c.file));
        if (c.expectedLine.isEmpty())
            EXPECT_FALSE(data.contains("BDAY")) << data.toStdString();
        else
            EXPECT_EQ(data.count(c.expectedLine), 1) << data.toStdString();
        // The same store must read the new value straight away.
        EXPECT_EQ(store.contact(c.id)->birthday, c.birthday);
    }
}

TEST_F(ContactStoreTest, BirthdayWritesThatCannotWork)
{
    ContactStore store(m_root, false);
    // An identifier that matches no card, month 13, a day without a month, year 0 and a group
    // identifier are each refused.
    EXPECT_TRUE(store.setBirthday("family:123", date(1990, 1, 1)).has_value());
    EXPECT_TRUE(store.setBirthday(annID, date(1990, 13, 1)).has_value());
    EXPECT_TRUE(store.setBirthday(annID, date(1990, {}, 1)).has_value());
    EXPECT_TRUE(store.setBirthday(annID, date(0, 1, 1)).has_value());
    // A group is not a person.
    EXPECT_TRUE(store.setBirthday("group-family", date(1990, 1, 1)).has_value());

    // A day the month never has would be written, then read back as no birthday at all: refused, with the
    // card left as it was. February 29th is a day in a leap year and in no year.
    const QByteArray before = readFile(path("home/a1-ann-apple.vcf"));
    // Each error must state how many days the month has: February of the common year 2027 has 28,
    // and April (with no year) and June have 30.
    for (const auto& [birthday, days] : {std::pair{date(2027, 2, 29), "28"}, std::pair{date({}, 4, 31), "30"},
                                         std::pair{date(1990, 6, 31), "30"}}) {
        const std::optional<QString> refused = store.setBirthday(annID, birthday);
        ASSERT_TRUE(refused.has_value());
        EXPECT_TRUE(refused->contains(QString("only %1 days").arg(days))) << refused->toStdString();
    }
    EXPECT_EQ(readFile(path("home/a1-ann-apple.vcf")), before);
    // 2024 is a leap year, so 29 February is written and read back.
    EXPECT_EQ(store.setBirthday(annID, date(2024, 2, 29)), std::nullopt);
    EXPECT_EQ(store.contact(annID)->birthday, date(2024, 2, 29));

    // A card that cannot be replaced reports the failure.
    QFile::setPermissions(path("icloud"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto error = store.setBirthday("dana-0010", date(1990, 1, 1));
    // Write access is restored before any check, so the temporary folder can still be removed.
    QFile::setPermissions(path("icloud"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0) { // permissions do not stop root
        EXPECT_TRUE(error.has_value());
    }
}

TEST_F(ContactStoreTest, WrittenLinesKeepTheCardsLineEndingsAndSoftBreaks)
{
    // Old phone exports: a quoted-printable note whose soft break runs into END:VCARD, and lines ending in
    // CR CR LF. The birthday and a group member must read back, and every other line stay as it was.
    struct Case {
        const char* name;
        QByteArray card;
        QByteArray expected; // the file after the write
    };
    // The note ends in an encoded soft break, so its text continues onto the next physical line.
    const QByteArray softBreakNote = "NOTE;ENCODING=QUOTED-PRINTABLE:Met at the conference=0D=0A=\r\n";
    // In each case the new BDAY line goes before the note or END:VCARD and uses the card's own CR
    // CR LF endings, and an existing BDAY line is replaced where it stands.
    const QList<Case> cases = {
        {"soft break before the end",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John\r\nTEL;CELL:+15550101\r\n" + softBreakNote + "END:VCARD\r\n",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John\r\nTEL;CELL:+15550101\r\nBDAY:1980-05-06\r\n" + softBreakNote
             + "END:VCARD\r\n"},
        {"CR CR LF",
         "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nN:Doe;John;;;\r\r\nTEL;TYPE=CELL:+15550101\r\r\nEND:VCARD\r\r\n",
         "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nN:Doe;John;;;\r\r\nTEL;TYPE=CELL:+15550101\r\r\nBDAY:1980-05-06\r\r\n"
         "END:VCARD\r\r\n"},
        {"CR CR LF with a birthday to replace",
         "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nN:Doe;John;;;\r\r\nBDAY:1970-01-01\r\r\nNOTE:x\r\r\nEND:VCARD\r\r\n",
         "BEGIN:VCARD\r\r\nVERSION:3.0\r\r\nN:Doe;John;;;\r\r\nBDAY:1980-05-06\r\r\nNOTE:x\r\r\nEND:VCARD\r\r\n"},
    };
    for (const Case& c : cases) {
        const QString file = path("home/old-phone.vcf");
        writeFile(file, c.card);
        ContactStore store(m_root, false);
        // This card has no UID, and its path within the root is used as its identifier.
        const QString id = "home/old-phone.vcf";
        ASSERT_EQ(store.setBirthday(id, date(1980, 5, 6)), std::nullopt) << c.name;
        EXPECT_EQ(readFile(file), c.expected) << c.name;
        const auto contact = store.contact(id);
        ASSERT_TRUE(contact.has_value()) << c.name;
        EXPECT_EQ(contact->birthday, date(1980, 5, 6)) << c.name;
        EXPECT_EQ(contact->familyName, "Doe") << c.name;
        // The third card has no TEL line, so the expected count is read from the expected bytes.
        EXPECT_EQ(contact->phoneNumbers.size(), c.expected.contains("TEL") ? 1 : 0) << c.name;
    }

    // A group card whose last member line is followed by such a note takes the new member before it.
    writeFile(path("home/old-group.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Club\r\n"
                                          "UID:club\r\n" + softBreakNote + "END:VCARD\r\n");
    ContactStore store(m_root, false);
    ASSERT_EQ(store.addMember(annID, "club"), std::nullopt);
    const auto members = store.contactsInGroup("club");
    ASSERT_TRUE(members.has_value());
    ASSERT_EQ(members->size(), 1);
    EXPECT_EQ(members->front().identifier, annID);
    // The member line is placed before the note, so the note still runs straight into END:VCARD.
    EXPECT_TRUE(readFile(path("home/old-group.vcf")).endsWith(softBreakNote + "END:VCARD\r\n"));
}

TEST_F(ContactStoreTest, MembershipWritesKeepEachGroupsForm)
{
    ContactStore store(m_root, false);
    // The home group takes MEMBER lines and the icloud group the X-ADDRESSBOOKSERVER-MEMBER form
    // it already uses; each new line follows the last existing member.
    EXPECT_EQ(store.addMember("chidi-0002", "group-family"), std::nullopt);
    EXPECT_EQ(store.addMember("emma-0004", "group-friends"), std::nullopt);
    EXPECT_TRUE(readFile(path("home/g1-family.vcf"))
                    .contains("MEMBER:urn:uuid:no-such-person\r\nMEMBER:urn:uuid:chidi-0002\r\nEND:VCARD"));
    EXPECT_TRUE(readFile(path("icloud/g2-friends-apple.vcf"))
                    .contains("X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:dana-0010\r\n"
                              "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:emma-0004\r\n"));

    // Adding a member twice or removing a non-member leaves the file alone.
    const QByteArray family = readFile(path("home/g1-family.vcf"));
    EXPECT_EQ(store.addMember("chidi-0002", "group-family"), std::nullopt);
    EXPECT_EQ(store.removeMember("dana-0010", "group-family"), std::nullopt);
    EXPECT_EQ(readFile(path("home/g1-family.vcf")), family);

    EXPECT_EQ(store.removeMember(annID, "group-family"), std::nullopt);
    // Removing a member keeps the rest in their order, including the member that matches no card.
    EXPECT_EQ(store.groups("home").front().memberIdentifiers,
              (QStringList{"bob-0003", "no-such-person", "chidi-0002"}));
    EXPECT_EQ(store.removeMember("dana-0010", "group-friends"), std::nullopt);
    EXPECT_EQ(store.groups("icloud").front().memberIdentifiers, QStringList{"emma-0004"});

    // An unknown person or an unknown group is an error for both adding and removing.
    EXPECT_TRUE(store.addMember("nobody", "group-family").has_value());
    EXPECT_TRUE(store.addMember(annID, "no-group").has_value());
    EXPECT_TRUE(store.removeMember(annID, "no-group").has_value());
}

TEST_F(ContactStoreTest, NewGroupsGetFreshPrivateFiles)
{
    ContactStore store(m_root, false);
    const QStringList before = QDir(path("icloud")).entryList(QDir::Files);
    QString id;
    // The name contains a semicolon and a comma and must read back unchanged.
    EXPECT_EQ(store.addGroup("Work; and, more", "icloud", &id), std::nullopt);
    const QStringList after = QDir(path("icloud")).entryList(QDir::Files);
    ASSERT_EQ(after.size(), before.size() + 1);
    QString created;
    for (const QString& name : after) {
        if (!before.contains(name))
            created = name;
    }
    // The new file is named after the returned identifier, which must parse as a UUID.
    EXPECT_EQ(created, id + ".vcf");
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path("icloud/" + created)).constData(), &info), 0);
    // Only the owner may read and write the new file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const QList<PlatformGroup> groups = store.groups("icloud");
    const auto made = std::find_if(groups.begin(), groups.end(), [&](const PlatformGroup& g) { return g.identifier == id; });
    ASSERT_NE(made, groups.end());
    EXPECT_EQ(made->name, "Work; and, more");
    EXPECT_EQ(store.addMember("dana-0010", id), std::nullopt);
    EXPECT_EQ(store.contactsInGroup(id)->size(), 1);

    // An account that does not exist gets no group and an error.
    EXPECT_TRUE(store.addGroup("Work", "no-such-account").has_value());
}

// Write-backs of several threads, each with its own store, must not lose each other's changes.
TEST_F(ContactStoreTest, ConcurrentWritersLoseNothing)
{
    const QStringList people = {annID,         "chidi-0002",  "bob-0003",   "emma-0004",
                                "juergen-0005", "acme-0006", "noname-0007", "carla-0008"};
    // Each thread adds a different person to the same group through its own store.
    QtConcurrent::blockingMap(people, [this](const QString& id) {
        ContactStore store(m_root, false);
        EXPECT_EQ(store.addMember(id, "group-friends"), std::nullopt);
    });
    ContactStore store(m_root, false);
    // The friends group starts with one member, so all nine must be present afterwards.
    EXPECT_EQ(store.groups("icloud").front().memberIdentifiers.size(), people.size() + 1);
}

TEST_F(ContactStoreTest, EditsFromOutsideAreReadAtOnce)
{
    ContactStore store(m_root, false);
    EXPECT_EQ(store.contact("emma-0004")->birthday, date({}, 12, 24));
    // Same size, same second: the change must still be seen.
    QByteArray data = readFile(path("home/a4-google.vcf"));
    data.replace("BDAY:--12-24", "BDAY:--12-25");
    writeFile(path("home/a4-google.vcf"), data);
    EXPECT_EQ(store.contact("emma-0004")->birthday, date({}, 12, 25));

    // A deleted card disappears from lookups.
    QFile::remove(path("home/a4-google.vcf"));
    EXPECT_FALSE(store.contact("emma-0004").has_value());

    // Cards that come, move, or are replaced whole, as sync programs write them.
    writeFile(path("home/new.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Nia New\r\nUID:nia\r\nEND:VCARD\r\n");
    EXPECT_TRUE(store.contact("nia").has_value());
    ASSERT_TRUE(QFile::rename(path("home/new.vcf"), path("home/renamed.vcf")));
    // After a rename the card is listed once, not under both names.
    EXPECT_EQ(read(store, "home").count(*store.contact("nia")), 1);
    {
        // QSaveFile writes to a temporary file and renames it over the target, so the card is
        // replaced whole rather than edited in place.
        QSaveFile file(path("home/renamed.vcf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Nia New\r\nUID:nia\r\nBDAY:--07-08\r\nEND:VCARD\r\n");
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(store.contact("nia")->birthday, date({}, 7, 8));
    // Only .vcf files are cards, so renaming the file to .txt removes the person.
    ASSERT_TRUE(QFile::rename(path("home/renamed.vcf"), path("home/renamed.txt")));
    EXPECT_FALSE(store.contact("nia").has_value());

    // A card linked from outside the address book changes without any event in its folder.
    const QString outside = m_dir.path() + "/outside.vcf";
    writeFile(outside, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zed\r\nUID:zed\r\nBDAY:--01-01\r\nEND:VCARD\r\n");
    // A symbolic link in home and a hard link in icloud both lead to the outside file.
    ASSERT_TRUE(QFile::link(outside, path("home/zed-link.vcf")));
    ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(path("icloud/zed-hard.vcf")).constData()), 0);
    EXPECT_EQ(store.contact("zed")->birthday, date({}, 1, 1));
    // Each pass edits the outside file in place, first to 02 and then to 03. The second replace
    // handles the text left by the first pass.
    for (const char* day : {"02", "03"}) {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray data = file.readAll();
        data.replace("--01-", QByteArray("--") + day + '-');
        data.replace("--02-", QByteArray("--") + day + '-');
        file.seek(0);
        file.write(data);
        file.close();
        // Both accounts must show the new birthday, once through each link.
        QList<std::optional<DateComponents>> seen;
        for (const QString& account : {QString("home"), QString("icloud")}) {
            for (const PlatformContact& contact : read(store, account)) {
                if (contact.identifier == "zed")
                    seen.append(contact.birthday);
            }
        }
        EXPECT_EQ(seen, (QList<std::optional<DateComponents>>{date({}, QByteArray(day).toInt(), 1),
                                                              date({}, QByteArray(day).toInt(), 1)}));
    }

    // An account folder swapped for another one is read afresh.
    ASSERT_TRUE(QDir().rename(path("icloud"), path("icloud-old")));
    QDir().mkpath(path("next"));
    writeFile(path("next/only.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Only One\r\nUID:only\r\nEND:VCARD\r\n");
    ASSERT_TRUE(QDir().rename(path("next"), path("icloud")));
    const QList<PlatformContact> swapped = read(store, "icloud");
    ASSERT_EQ(swapped.size(), 1);
    EXPECT_EQ(swapped.front().identifier, "only");
}

TEST_F(ContactStoreTest, ChangesAreAnnouncedOncePerBurst)
{
    // Built with true, as in the other test that expects changed signals.
    ContactStore store(m_root, true);
    // Changes gather until the test ends the burst, however long the writes take.
    store.setChangeMergeInterval(3600 * 1000);
    QSignalSpy spy(&store, &ContactStore::changed);
    // Ends the current burst by hand and returns how many changed signals it produced, clearing
    // the spy for the next step.
    const auto announced = [&] {
        store.announcePendingChange();
        const qsizetype count = spy.count();
        spy.clear();
        return count;
    };

    // Own write.
    EXPECT_EQ(store.setBirthday("bob-0003", date(1980, 1, 1)), std::nullopt);
    EXPECT_EQ(announced(), 1);

    // A burst of outside writes.
    for (int i = 0; i < 20; ++i)
        writeFile(path(QStringLiteral("icloud/new-%1.vcf").arg(i)), "BEGIN:VCARD\r\nFN:X\r\nEND:VCARD\r\n");
    // Twenty new cards within one burst give a single signal.
    EXPECT_EQ(announced(), 1);

    // An edit made to a card in place.
    {
        QFile card(path("home/a4-google.vcf"));
        ASSERT_TRUE(card.open(QIODevice::Append));
        card.write("\r\n");
    }
    EXPECT_EQ(announced(), 1);

    // Reading is no change: a refresh that follows a change must not cause another one.
    for (const PlatformContainer& container : store.containers())
        read(store, container.identifier);
    store.contactsMatchingName("ann");
    // Reads of every account and a name search produce no signal.
    EXPECT_EQ(announced(), 0);

    // A new account folder is watched too.
    QDir().mkpath(path("later"));
    // Creating the folder is one burst. The card written into it afterwards is a second one, which
    // shows that the new folder is watched.
    EXPECT_EQ(announced(), 1);
    writeFile(path("later/x.vcf"), "BEGIN:VCARD\r\nFN:X\r\nEND:VCARD\r\n");
    EXPECT_EQ(announced(), 1);
}

TEST_F(ContactStoreTest, WatchingStartsWhenTheRootAppears)
{
    const QString root = m_dir.path() + "/later-root";
    // The root does not exist yet when the store is built.
    ContactStore store(root, true);
    QSignalSpy spy(&store, &ContactStore::changed);
    // The gathering timer ends these bursts by itself.
    QDir().mkpath(root + "/acct");
    // The first signal shows that the store noticed the root once it and its account folder
    // appeared.
    ASSERT_TRUE(serveEventsUntil([&] { return spy.count() > 0; }));
    spy.clear();
    writeFile(root + "/acct/x.vcf", "BEGIN:VCARD\r\nFN:X\r\nEND:VCARD\r\n");
    // A card written into that account is also announced, so watching reaches the new folder.
    EXPECT_TRUE(serveEventsUntil([&] { return spy.count() > 0; }));
}
