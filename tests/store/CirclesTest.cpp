/*
 * Tests Circles, which files people into family, friends and work from three sources: the address
 * book's groups, read by refreshFromGroups into fromGroups, choices made in the app (assigned),
 * and people set aside (skipped). Each test writes an address book of vCard files under the test
 * home, one folder per account, and reads the folders back through ContactStore to see what
 * Circles wrote. Writes into the address book are queued, so tests call waitForWriteBacks before
 * looking at files. Choices are kept in user defaults under Circles::key, which is why a second
 * Circles made on the same defaults sees them.
 */
#include "store/Circles.h"

#include "AppStoreTestFixture.h"
#include "platform/ContactStore.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTextStream>

namespace {

// Circles over a small address book in the test home: accounts are folders, people and groups vCards.
class CirclesTest : public StoreTest {
public:
    // Built at once rather than on first use, so a Circles made before any dependencies() call
    // already finds the service behind its lambda.
    void SetUp() override
    {
        StoreTest::SetUp();
        contactsService = std::make_unique<ContactsService>(contactsRoot(), consents);
    }

    void writeCard(const QString& account, const QString& file, const QString& body)
    {
        // Each account is a folder under contactsRoot, and the card is named after file with a
        // .vcf ending.
        QDir().mkpath(contactsRoot() + u'/' + account);
        QFile card(contactsRoot() + u'/' + account + u'/' + file + QStringLiteral(".vcf"));
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        QTextStream(&card) << "BEGIN:VCARD\r\n" << body << "END:VCARD\r\n";
    }

    void person(const QString& account, const QString& uid, const QString& name)
    {
        // The last four digits come from the uid's hash modulo 10000, padded with zeros to four
        // places, so every person has a mobile number and two cards rarely share one.
        writeCard(account, uid,
                  QStringLiteral("VERSION:3.0\r\nUID:%1\r\nFN:%2\r\nTEL;TYPE=CELL:555 010 %3\r\n")
                      .arg(uid, name)
                      .arg(qHash(uid) % 10000, 4, 10, QLatin1Char('0')));
    }

    // File names order the groups of an account; `file` decides which is listed first.
    void group(const QString& account, const QString& file, const QString& name, const QStringList& members)
    {
        // The group's UID joins account and file, so groups with the same file name in two
        // accounts stay apart. Members are listed by UID whether or not a card with that UID
        // exists.
        QString body = QStringLiteral("VERSION:4.0\r\nUID:%1\r\nKIND:group\r\nFN:%2\r\n").arg(account + u'-' + file, name);
        for (const QString& member : members)
            body += QStringLiteral("MEMBER:urn:uuid:%1\r\n").arg(member);
        writeCard(account, file, body);
    }

    // Group name -> members, for one account, as the address book now holds them.
    QMap<QString, QStringList> groupsOf(const QString& account) const
    {
        QMap<QString, QStringList> result;
        // A new ContactStore on each call, so the answer is built from the files as they stand at
        // that moment.
        ContactStore store(contactsRoot(), false);
        for (const PlatformGroup& g : store.groups(account))
            result[g.name] += g.memberIdentifiers;
        return result;
    }

    // Counts groups with exactly this name, the duplicates that groupsOf would merge into one
    // entry.
    int groupsNamed(const QString& account, const QString& name) const
    {
        int count = 0;
        ContactStore store(contactsRoot(), false);
        for (const PlatformGroup& g : store.groups(account))
            count += g.name == name ? 1 : 0;
        return count;
    }

    std::unique_ptr<Circles> makeCircles(AppStore* store = nullptr)
    {
        Circles::Dependencies deps;
        deps.userDefaults = &defaults;
        deps.contactsService = [this] { return contactsService.get(); };
        // The pointer is captured by value; with the default nullptr Circles works without any
        // store.
        deps.store = [store] { return store; };
        return std::make_unique<Circles>(deps);
    }

    // The id doubles as the full name, there is no birthday, and containerID is the account folder
    // whose cards a write-back should change.
    static RawContact contact(const QString& id, const QString& account = QStringLiteral("icloud"),
                              bool withPhone = true)
    {
        RawContact raw = rawContact(id, id, std::nullopt);
        raw.containerID = account;
        if (!withPhone)
            raw.phones.clear();
        return raw;
    }

    static QStringList ids(const QList<RawContact>& list)
    {
        QStringList out;
        for (const RawContact& c : list)
            out.append(c.id);
        return out;
    }
};

// Sorting turns a set into a list whose order no longer depends on hashing, so it can be compared
// with a literal.
QStringList sorted(QSet<QString> set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

} // namespace

TEST_F(CirclesTest, ReadsTheContactsGroupsFirstMatchWinning)
{
    for (const char* uid : {"ann", "bob", "cat", "dan", "eve"})
        person(QStringLiteral("a-icloud"), QString::fromLatin1(uid), QString::fromLatin1(uid));
    // ghost has no card in the account, and the expected map has no entry for it.
    group(QStringLiteral("a-icloud"), QStringLiteral("1"), QStringLiteral("Family"), {"ann", "bob", "ghost"});
    // The padded, lower-case name still counts as Friends: bob and cat land in friends, bob only
    // where Family does not come first.
    group(QStringLiteral("a-icloud"), QStringLiteral("2"), QStringLiteral("  friends\t"), {"bob", "cat"});
    // A name that merely starts with Family is not Family: dan, who is only there, gets no circle.
    group(QStringLiteral("a-icloud"), QStringLiteral("3"), QStringLiteral("Family Members"), {"dan"});
    // Upper-case WORK in the second account still counts, giving eve work.
    group(QStringLiteral("b-work"), QStringLiteral("1"), QStringLiteral("WORK"), {"ann", "eve"});

    auto circles = makeCircles();
    QSignalSpy changed(circles.get(), &Circles::changed);
    circles->refreshFromGroups();
    const QMap<QString, PersonGroup> expected = {
        {"ann", PersonGroup::family}, // Family in the first account beats Work in the second
        {"bob", PersonGroup::family}, // the group listed first in one account wins
        {"cat", PersonGroup::friends},
        {"eve", PersonGroup::work},
    };
    EXPECT_EQ(circles->fromGroups(), expected);
    // One scan, one changed signal.
    EXPECT_EQ(changed.count(), 1);

    // Each scan replaces the whole map.
    group(QStringLiteral("a-icloud"), QStringLiteral("1"), QStringLiteral("Family"), {});
    circles->refreshFromGroups();
    EXPECT_EQ(circles->fromGroups().value("bob"), PersonGroup::friends);
    EXPECT_EQ(circles->fromGroups().value("ann"), PersonGroup::work);

    // Without Contacts access the last scan stands.
    const QMap<QString, PersonGroup> before = circles->fromGroups();
    consents.setContactsStatus(ContactsAuthorization::denied);
    // Work is emptied on disk while access is denied, so an unchanged map shows the files were not
    // read at all.
    group(QStringLiteral("b-work"), QStringLiteral("1"), QStringLiteral("Work"), {});
    circles->refreshFromGroups();
    EXPECT_EQ(circles->fromGroups(), before);
}

TEST_F(CirclesTest, ManualChoicesOverrideGroupsAndSkippingDoesNot)
{
    person(QStringLiteral("icloud"), QStringLiteral("fran"), QStringLiteral("Fran"));
    person(QStringLiteral("icloud"), QStringLiteral("sam"), QStringLiteral("Sam"));
    group(QStringLiteral("icloud"), QStringLiteral("f"), QStringLiteral("Friends"), {"fran"});
    group(QStringLiteral("icloud"), QStringLiteral("g"), QStringLiteral("Family"), {"sam"});
    auto circles = makeCircles();
    circles->refreshFromGroups();
    // fran's manual work beats her Friends group; gil has no card yet still joins friends through
    // the assignment alone.
    circles->setAssigned({{"fran", PersonGroup::work}, {"gil", PersonGroup::friends}});
    circles->setSkipped({"sam"});

    EXPECT_EQ(sorted(circles->members(PersonGroup::friends)), QStringList{"gil"});
    EXPECT_EQ(sorted(circles->members(PersonGroup::work)), QStringList{"fran"});
    EXPECT_EQ(sorted(circles->members(PersonGroup::family)), QStringList{"sam"}); // skipped, still in "Family"
    EXPECT_EQ(circles->effectiveGroup("fran"), PersonGroup::work);
    // No group, assignment or skip for an id gives nullopt rather than a default circle.
    EXPECT_EQ(circles->effectiveGroup("nobody"), std::nullopt);
}

TEST_F(CirclesTest, UnsortedKeepsOnlyContactsWithAPhoneNotYetPlaced)
{
    person(QStringLiteral("icloud"), QStringLiteral("grouped"), QStringLiteral("G"));
    group(QStringLiteral("icloud"), QStringLiteral("w"), QStringLiteral("Work"), {"grouped"});
    auto circles = makeCircles();
    circles->refreshFromGroups();
    circles->setAssigned({{"assigned", PersonGroup::family}});
    circles->setSkipped({"skipped"});

    // The result keeps input order, zoe before adam; assigned, skipped, grouped and phoneless
    // contacts are all left out.
    const QList<RawContact> contacts = {contact("zoe"),      contact("assigned"), contact("skipped"),
                                        contact("grouped"),  contact("nophone", "icloud", false),
                                        contact("adam")};
    EXPECT_EQ(ids(circles->unsorted(contacts)), (QStringList{"zoe", "adam"}));
}

TEST_F(CirclesTest, AssignSavesTellsTheStoreAndSurvivesARestart)
{
    auto store = makeStore();
    auto circles = makeCircles(store.get());
    QSignalSpy storeChanged(store.get(), &AppStore::changed);
    const int passesBefore = hookCalls;

    // A nullopt choice marks ann skipped.
    circles->assign(std::nullopt, contact("ann"));
    circles->assign(PersonGroup::work, contact("bob"));
    circles->assign(PersonGroup::family, contact("ann")); // a skipped contact leaves skipped
    circles->assign(std::nullopt, contact("bob"));        // an assigned contact loses its assignment
    EXPECT_EQ(circles->assigned(), (QMap<QString, PersonGroup>{{"ann", PersonGroup::family}}));
    EXPECT_EQ(circles->skipped(), QSet<QString>{"bob"});
    // Each assign call runs the store's schedule hook once, so four calls give four runs; the
    // changed signal may fire more than once per call, so only a lower bound is checked for it.
    EXPECT_EQ(hookCalls - passesBefore, 4);
    EXPECT_GE(storeChanged.count(), 4);

    // The new Circles gets assigned and skipped back from defaults; groups are read only on a
    // scan, so fromGroups starts empty.
    circles.reset();
    auto restarted = makeCircles();
    EXPECT_EQ(restarted->assigned(), (QMap<QString, PersonGroup>{{"ann", PersonGroup::family}}));
    EXPECT_EQ(restarted->skipped(), QSet<QString>{"bob"});
    EXPECT_TRUE(restarted->fromGroups().isEmpty());
}

TEST_F(CirclesTest, AStoredRecordThatDoesNotDecodeIsIgnoredAsAWhole)
{
    // Each record breaks one rule: a group name with the wrong case, a missing key, skipped of the
    // wrong type, or bytes that are not JSON. Any single fault empties both assigned and skipped,
    // not just the bad part.
    const QList<QPair<const char*, QByteArray>> records = {
        {"unknown group", R"({"assigned":{"ann":"Family"},"skipped":[]})"},
        {"no skipped", R"({"assigned":{"ann":"family"}})"},
        {"no assigned", R"({"skipped":["bob"]})"},
        {"skipped not a list", R"({"assigned":{},"skipped":"bob"})"},
        {"not JSON", "assigned"},
    };
    for (const auto& [what, bytes] : records) {
        SCOPED_TRACE(what);
        defaults.setData(QString::fromLatin1(Circles::key), bytes);
        auto circles = makeCircles();
        EXPECT_TRUE(circles->assigned().isEmpty());
        EXPECT_TRUE(circles->skipped().isEmpty());
    }
    // An extra unknown key does not stop the rest of the record from decoding.
    defaults.setData(QString::fromLatin1(Circles::key), R"({"assigned":{"ann":"family"},"skipped":["bob"],"x":1})");
    auto circles = makeCircles();
    EXPECT_EQ(circles->assigned().value("ann"), PersonGroup::family);
    EXPECT_EQ(circles->skipped(), QSet<QString>{"bob"});
}

TEST_F(CirclesTest, AssignWritesMembershipIntoTheContactsGroupsAndARefreshReadsItBack)
{
    person(QStringLiteral("icloud"), QStringLiteral("ann"), QStringLiteral("Ann Lee"));
    // ann has cards with the same UID in two accounts, so writes into icloud can be told apart
    // from local.
    person(QStringLiteral("local"), QStringLiteral("ann"), QStringLiteral("Ann Lee"));
    group(QStringLiteral("icloud"), QStringLiteral("1"), QStringLiteral("Friends"), {"ann"});
    group(QStringLiteral("icloud"), QStringLiteral("2"), QStringLiteral("work"), {"ann"});
    group(QStringLiteral("icloud"), QStringLiteral("3"), QStringLiteral("Book Club"), {"ann"});
    group(QStringLiteral("local"), QStringLiteral("1"), QStringLiteral("Friends"), {"ann"});

    auto circles = makeCircles();
    AppStore::Dependencies deps = dependencies();
    // The store reads membership through this Circles and its contacts from the address book on
    // disk, since readContacts is emptied; circles is captured by reference, so the store follows
    // it when it is replaced below.
    deps.groups = [&circles] { return circles.get(); };
    deps.readContacts = {}; // read the address book itself
    AppStore store(deps);

    // Filing ann as family in icloud creates a Family group there, takes her out of Friends and
    // the lower-case work group, and leaves Book Club alone; local's Friends is another account
    // and stays as it was.
    circles->assign(PersonGroup::family, contact("ann", "icloud"));
    circles->waitForWriteBacks();
    const QMap<QString, QStringList> expected = {
        {"Family", {"ann"}}, {"Friends", {}}, {"work", {}}, {"Book Club", {"ann"}}};
    EXPECT_EQ(groupsOf(QStringLiteral("icloud")), expected);
    EXPECT_EQ(groupsOf(QStringLiteral("local")).value("Friends"), QStringList{"ann"}); // another account

    // A fresh start knows the choice only from Contacts.
    defaults.remove(QString::fromLatin1(Circles::key));
    circles = makeCircles();
    // The store's refresh is what makes the new Circles scan the groups here.
    ASSERT_TRUE(waitFor(store.refresh()));
    EXPECT_EQ(circles->fromGroups().value("ann"), PersonGroup::family);
    EXPECT_EQ(sorted(circles->members(PersonGroup::family)), QStringList{"ann"});

    // Skipping takes the person out of every Family, Friends and Work group of the account, nothing else.
    circles->assign(std::nullopt, contact("ann", "icloud"));
    circles->waitForWriteBacks();
    const QMap<QString, QStringList> skipped = {{"Family", {}}, {"Friends", {}}, {"work", {}}, {"Book Club", {"ann"}}};
    EXPECT_EQ(groupsOf(QStringLiteral("icloud")), skipped);
    circles->refreshFromGroups();
    EXPECT_EQ(circles->fromGroups().value("ann"), PersonGroup::friends); // still in "local"'s Friends
}

TEST_F(CirclesTest, QuickChoicesReachContactsInOrderWithoutDuplicateGroups)
{
    QStringList people;
    // Eight people filed as family one after another; none of the three groups exists before the
    // first filing.
    for (int i = 0; i < 8; ++i) {
        people.append(QStringLiteral("p%1").arg(i));
        person(QStringLiteral("icloud"), people.last(), people.last());
    }
    auto circles = makeCircles();
    // None of the groups exists yet: the first filing of each kind creates it, the rest must join it.
    for (const QString& id : people)
        circles->assign(PersonGroup::family, contact(id));
    // p0 changes its mind four times; only the last choice, friends, must stand on disk, while
    // work, made along the way, is left as an empty group.
    const QList<std::optional<PersonGroup>> changesOfMind = {PersonGroup::friends, PersonGroup::work,
                                                             std::nullopt, PersonGroup::friends};
    for (const std::optional<PersonGroup>& choice : changesOfMind)
        circles->assign(choice, contact("p0"));
    circles->waitForWriteBacks();

    EXPECT_EQ(groupsNamed(QStringLiteral("icloud"), QStringLiteral("Family")), 1);
    EXPECT_EQ(groupsNamed(QStringLiteral("icloud"), QStringLiteral("Friends")), 1);
    EXPECT_EQ(groupsNamed(QStringLiteral("icloud"), QStringLiteral("Work")), 1);
    const QMap<QString, QStringList> groups = groupsOf(QStringLiteral("icloud"));
    // Family keeps p1 to p7 in filing order, p0 having left it.
    EXPECT_EQ(groups.value("Family"), people.mid(1));
    EXPECT_EQ(groups.value("Friends"), QStringList{"p0"});
    EXPECT_EQ(groups.value("Work"), QStringList{});
}

TEST_F(CirclesTest, AWriteBackForAnUnknownContactChangesNothing)
{
    person(QStringLiteral("icloud"), QStringLiteral("ann"), QStringLiteral("Ann"));
    group(QStringLiteral("icloud"), QStringLiteral("1"), QStringLiteral("Friends"), {"ann"});
    ContactStore store(contactsRoot(), false);
    // writeBack called directly on a store: an id with no card leaves every group file as it was.
    Circles::writeBack(store, QStringLiteral("nobody"), QStringLiteral("icloud"), PersonGroup::family);
    EXPECT_EQ(groupsOf(QStringLiteral("icloud")), (QMap<QString, QStringList>{{"Friends", {"ann"}}}));
}

// Many real cards have no UID. A group card names its members by UID, so joining one gives such a card a
// UID first (one added line, every other byte as it was) and names it by that, which other programs
// resolve; the choices kept under the old made-up identifier move with it.
TEST_F(CirclesTest, ACardWithoutAUidGetsOneBeforeAGroupCardNamesIt)
{
    // The NOTE value is folded onto a line starting with spaces, so any rewrite has to keep folded
    // lines byte for byte.
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Gil Ode\r\nN:Ode;Gil;;;\r\nTEL;TYPE=CELL:555 010 7777\r\n"
                            "NOTE:folded\r\n  note\r\nEND:VCARD\r\n";
    QDir().mkpath(contactsRoot() + "/personal");
    const QString path = contactsRoot() + "/personal/gmail-1.vcf";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(card);
    }
    group(QStringLiteral("personal"), QStringLiteral("g"), QStringLiteral("Family"), {});
    // The id this test gives a card without a UID: account folder plus file name.
    const QString madeUp = QStringLiteral("personal/gmail-1.vcf");

    auto deps = dependencies();
    deps.readContacts = {};
    AppStore store(deps);
    auto circles = makeCircles(&store);
    ContactOverride note;
    note.note = QStringLiteral("Likes kites");
    // An override stored under the old id, to check it moves with the choice to the new UID.
    store.setOverride(madeUp, note);

    circles->assign(PersonGroup::family, contact(madeUp, "personal"));
    circles->waitForWriteBacks();
    // The choice leaves madeUp only once the card has its UID and the choice has been moved to it.
    ASSERT_TRUE(waitUntil([&] { return !circles->assigned().contains(madeUp); }));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const qsizetype uidAt = written.indexOf("UID:");
    ASSERT_GE(uidAt, 0);
    // uidEnd points just past the UID line's CRLF; cutting that span out must give back the
    // original bytes.
    const qsizetype uidEnd = written.indexOf("\r\n", uidAt) + 2;
    EXPECT_EQ(written.left(uidAt) + written.mid(uidEnd), card) << "only the UID line was added";
    // The value starts after the four characters "UID:" and stops before the CRLF, hence uidEnd -
    // uidAt - 6, that is 4 plus 2.
    const QString uid = QString::fromLatin1(written.mid(uidAt + 4, uidEnd - uidAt - 6));

    // The group card is written by the write-back that follows the UID's.
    circles->waitForWriteBacks();
    EXPECT_TRUE(waitUntil([&] { return groupsOf(QStringLiteral("personal")).value("Family") == QStringList{uid}; }))
        << groupsOf(QStringLiteral("personal")).value("Family").join(',').toStdString();
    ContactStore contacts(contactsRoot(), false);
    const auto member = contacts.contact(uid); // what a program resolving MEMBER by UID finds
    ASSERT_TRUE(member);
    EXPECT_EQ(member->givenName, "Gil");
    EXPECT_EQ(circles->assigned().value(uid), PersonGroup::family);
    EXPECT_EQ(store.overrides().value(uid).note, QStringLiteral("Likes kites"));
    EXPECT_FALSE(store.overrides().contains(madeUp));
    // The rewritten card starts a refresh through the address book's watcher: let it finish while the store
    // it reports to is still there.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

// Cards that say their groups in CATEGORIES (khard, Evolution, Nextcloud, Google exports) count as members.
// A move between groups then writes the same way: the old name leaves the card's CATEGORIES and the new
// one joins it; no group card is made.
TEST_F(CirclesTest, CategoriesOnACardCountAndAMoveRewritesThem)
{
    // ann is in Family and Book Club only through CATEGORIES, and bo's only category names no
    // circle.
    writeCard(QStringLiteral("google"), QStringLiteral("ann"),
              QStringLiteral("VERSION:3.0\r\nUID:ann\r\nFN:Ann Lee\r\nTEL;TYPE=CELL:555 010 0001\r\n"
                             "CATEGORIES:Family,Book Club\r\n"));
    writeCard(QStringLiteral("google"), QStringLiteral("bo"),
              QStringLiteral("VERSION:3.0\r\nUID:bo\r\nFN:Bo Park\r\nTEL;TYPE=CELL:555 010 0002\r\n"
                             "CATEGORIES:myContacts\r\n"));
    auto circles = makeCircles();
    circles->refreshFromGroups();
    EXPECT_EQ(circles->fromGroups().value("ann"), PersonGroup::family);
    EXPECT_FALSE(circles->fromGroups().contains("bo"));
    EXPECT_EQ(sorted(circles->members(PersonGroup::family)), QStringList{"ann"});

    circles->assign(PersonGroup::work, contact("ann", "google"));
    circles->waitForWriteBacks();
    QFile file(contactsRoot() + "/google/ann.vcf");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Family leaves the line and Work is added after the untouched Book Club.
    EXPECT_TRUE(written.contains("CATEGORIES:Book Club,Work\r\n")) << written.toStdString();
    EXPECT_EQ(QDir(contactsRoot() + "/google").entryList({"*.vcf"}).size(), 2) << "no group card was made";
    circles->refreshFromGroups();
    EXPECT_EQ(circles->fromGroups().value("ann"), PersonGroup::work);

    // Skipping takes the category off, and the line goes with the last name.
    circles->assign(std::nullopt, contact("bo", "google"));
    circles->assign(std::nullopt, contact("ann", "google"));
    circles->waitForWriteBacks();
    // bo's category was never a circle, so skipping bo changes nothing; ann keeps Book Club, the
    // line's last name, while her circle name goes.
    EXPECT_EQ(groupsOf(QStringLiteral("google")),
              (QMap<QString, QStringList>{{"Book Club", {"ann"}}, {"myContacts", {"bo"}}}));
}
