#include "family/FamilyShare.h"
#include "platform/PrivateFile.h"
#include "store/AppStoreTestFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QThread>

#include <memory>
#include <sys/stat.h>

namespace {

using Code = RecordError::Code;
using Database = RecordServer::Database;
using Permission = RecordShare::Permission;

const RecordZoneId kOwnZone{QStringLiteral("Family"), {}};

QStringList namesOf(const QList<FamilyEntry>& entries)
{
    QStringList names;
    for (const FamilyEntry& entry : entries)
        names.append(entry.name);
    return names;
}

// People on one record-server folder, each with their own account file and their own family list; a user's
// list may rebuild a store of its own.
class FamilyListTest : public StoreTest {
public:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(folder()));
    }

    QString folder() const { return home.path() + "/shared"; }
    QString accountFile(const QString& user) const { return home.path() + "/" + user + ".json"; }
    RecordServer serverOf(const QString& user) const { return RecordServer(folder(), accountFile(user)); }

    // Signs the user in and gives them a family list on the shared folder.
    std::unique_ptr<FamilyShare> signIn(const QString& user, AppStore* store = nullptr)
    {
        EXPECT_TRUE(serverOf(user).setAccount({user + "-id", user}));
        return std::make_unique<FamilyShare>([this, user] { return serverOf(user); }, store);
    }

    // A signed-in user with a store of their own, whose birthday list takes the entries of the user's list.
    struct UserWithStore {
        std::unique_ptr<AppStore> store;
        std::unique_ptr<FamilyShare> list;
    };
    UserWithStore signInWithStore(const QString& user)
    {
        // The store asks for the list on use; the list is made after the store, which it needs.
        auto list = std::make_shared<FamilyShare*>(nullptr);
        auto deps = dependencies();
        deps.familyShare = [list] { return *list; };
        UserWithStore made{std::make_unique<AppStore>(deps), nullptr};
        made.store->setOnScheduleChanged([this] { ++hookCalls; });
        made.list = signIn(user, made.store.get());
        *list = made.list.get();
        return made;
    }

    // The birthday records in a user's own zone, as their server holds them.
    QList<ServerRecord> ownRecords(const QString& user)
    {
        QList<ServerRecord> records;
        EXPECT_EQ(serverOf(user).query(Database::privateDatabase, kOwnZone, "FamilyBirthday", 500, &records).code,
                  Code::none);
        return records;
    }

    QUrl startList(FamilyShare& family)
    {
        const QFuture<FamilyShare::PreparedShare> prepared = family.prepareShare("Family Birthdays");
        EXPECT_TRUE(waitFor(prepared));
        EXPECT_TRUE(prepared.result().share.has_value());
        return prepared.result().share ? prepared.result().share->url : QUrl();
    }

    void add(FamilyShare& family, const QString& name, DateComponents birthday, const QString& phone,
             const QString& addedBy)
    {
        ASSERT_TRUE(waitFor(family.add(name, birthday, phone, addedBy)));
        EXPECT_FALSE(family.busy());
    }

    // Alice's list, whose people her store lists, joined by Bob; Grandma Rose on it with the phone given.
    void aliceListsRose(const QString& phone)
    {
        UserWithStore made = signInWithStore("alice");
        alicesStore = std::move(made.store);
        alice = std::move(made.list);
        alice->setUserDefaults(&defaults);
        bob = signIn("bob");
        ASSERT_TRUE(waitFor(bob->accept(startList(*alice))));
        add(*alice, "Grandma Rose", monthDay(4, 2), phone, "Alice");
    }
    std::unique_ptr<AppStore> alicesStore;
    std::unique_ptr<FamilyShare> alice;
    std::unique_ptr<FamilyShare> bob;
};

TEST_F(FamilyListTest, TwoUsersShareOneListThroughAnInvitationLink)
{
    auto alice = signIn("alice");
    auto [bobsStore, bob] = signInWithStore("bob");
    loadContacts(*bobsStore, {rawContact("ann", "Ann Lee", monthDay(3, 5))});

    // Nobody has a list yet: that is no failure.
    ASSERT_TRUE(waitFor(bob->refresh()));
    EXPECT_FALSE(bob->hasList());
    EXPECT_TRUE(bob->entries().isEmpty());
    EXPECT_EQ(bob->status(), std::nullopt);

    const QUrl link = startList(*alice);
    EXPECT_EQ(link.scheme(), "quellory-share");
    EXPECT_TRUE(alice->isOwner());
    EXPECT_TRUE(alice->hasList());
    EXPECT_EQ(alice->share()->title, "Family Birthdays");
    add(*alice, "Grandma Rose", monthDay(4, 2, 1950), "+1 (555) 010-0099", "Alice");
    ASSERT_EQ(namesOf(alice->entries()), QStringList{"Grandma Rose"});
    EXPECT_TRUE(alice->entries().first().listOwner);

    // Bob joins by the link; Alice's person reaches his birthday list, texted only when he turns them on.
    const int hooksBefore = hookCalls;
    ASSERT_TRUE(waitFor(bob->accept(link)));
    EXPECT_TRUE(bob->hasList());
    EXPECT_FALSE(bob->isOwner());
    EXPECT_EQ(bob->share(), std::nullopt);
    ASSERT_EQ(namesOf(bob->entries()), QStringList{"Grandma Rose"});
    EXPECT_FALSE(bob->entries().first().listOwner);
    const QString rosesID = "family:" + bob->entries().first().id;
    EXPECT_EQ(idsOf(bobsStore->contacts()), (QStringList{"ann", rosesID}));
    EXPECT_EQ(bobsStore->contact(rosesID)->birthday, monthDay(4, 2, 1950));
    EXPECT_EQ(bobsStore->familyIDs(), QSet<QString>{rosesID});
    EXPECT_GT(hookCalls, hooksBefore);

    // Bob adds to Alice's list; both see it.
    add(*bob, "Uncle Tom", monthDay(7, 14), "555 010 0777", "Bob");
    EXPECT_EQ(namesOf(bob->entries()), (QStringList{"Grandma Rose", "Uncle Tom"}));
    EXPECT_EQ(ownRecords("alice").size(), 2);
    ASSERT_TRUE(waitFor(alice->refresh()));
    ASSERT_EQ(namesOf(alice->entries()), (QStringList{"Grandma Rose", "Uncle Tom"}));
    EXPECT_EQ(alice->entries().last().addedBy, "Bob");
    EXPECT_TRUE(alice->entries().last().listOwner);

    // Bob removes his entry: it goes from Alice's zone.
    ASSERT_TRUE(waitFor(bob->remove(bob->entries().last())));
    EXPECT_EQ(namesOf(bob->entries()), QStringList{"Grandma Rose"});
    EXPECT_EQ(ownRecords("alice").size(), 1);

    // Made a read-only participant, Bob is refused and nothing is written.
    ASSERT_EQ(serverOf("alice").setParticipant("Family", "bob-id", Permission::readOnly).code, Code::none);
    add(*bob, "Cousin Kim", monthDay(9, 9), "555 010 0888", "Bob");
    EXPECT_EQ(bob->status(), "Couldn't add the birthday: " + RecordError{Code::permissionFailure}.description());
    EXPECT_EQ(ownRecords("alice").size(), 1);

    // Signed out, Bob is asked to sign in and keeps what he had.
    ASSERT_TRUE(QFile::remove(accountFile("bob")));
    ASSERT_TRUE(waitFor(bob->refresh()));
    EXPECT_EQ(bob->status(), "Sign in under Settings ▸ Family list to use the family list on this computer.");
    EXPECT_EQ(namesOf(bob->entries()), QStringList{"Grandma Rose"});
}

TEST_F(FamilyListTest, EachJoinedListKeepsItsOwnEntries)
{
    auto alice = signIn("alice");
    auto bob = signIn("bob");
    auto carol = signIn("carol");
    const QUrl alicesLink = startList(*alice);
    add(*alice, "Rose", monthDay(1, 1), "555 000 0001", "Alice");
    const QUrl bobsLink = startList(*bob);
    add(*bob, "Tom", monthDay(2, 2), "555 000 0002", "Bob");

    // Bob owns a list and joined Alice's: his own entries come first.
    ASSERT_TRUE(waitFor(bob->accept(alicesLink)));
    EXPECT_EQ(namesOf(bob->entries()), (QStringList{"Tom", "Rose"}));
    EXPECT_EQ(bob->entries().at(0).listOwner, true);
    EXPECT_EQ(bob->entries().at(1).listOwner, false);
    // ...and what he adds goes to his own list.
    add(*bob, "Kim", monthDay(3, 3), "555 000 0003", "Bob");
    EXPECT_EQ(ownRecords("bob").size(), 2);
    EXPECT_EQ(ownRecords("alice").size(), 1);

    // Carol, without a list of her own, joined both: a new birthday goes to the list read last (Bob's).
    ASSERT_TRUE(waitFor(carol->accept(alicesLink)));
    ASSERT_TRUE(waitFor(carol->accept(bobsLink)));
    EXPECT_EQ(namesOf(carol->entries()), (QStringList{"Rose", "Tom", "Kim"}));
    add(*carol, "Lee", monthDay(4, 4), "555 000 0004", "Carol");
    EXPECT_EQ(ownRecords("bob").size(), 3);

    // Removing Alice's entry removes it from Alice's list, not from the list read last.
    ASSERT_TRUE(waitFor(carol->remove(carol->entries().first())));
    EXPECT_TRUE(ownRecords("alice").isEmpty());
    EXPECT_EQ(namesOf(carol->entries()), (QStringList{"Tom", "Kim", "Lee"}));

    // An entry that is no longer on the loaded list names no zone: nothing is removed.
    FamilyEntry stale = carol->entries().first();
    stale.name = "Someone Else";
    ASSERT_TRUE(waitFor(carol->remove(stale)));
    EXPECT_EQ(ownRecords("bob").size(), 3);
}

// Only a list that does not exist is "no list": any other failure keeps the family people listed.
TEST_F(FamilyListTest, AnUnreadableListKeepsItsPeopleInTheBirthdayList)
{
    struct Case {
        const char* what;
        std::function<void(FamilyListTest&)> breakIt;
        Code code;
    };
    const QList<Case> cases{
        {"folder unreachable", [](FamilyListTest& t) { QDir(t.folder()).rename(t.folder(), t.folder() + "-gone"); },
         Code::networkUnavailable},
        {"root record damaged",
         [](FamilyListTest& t) {
             const QString root = t.folder() + "/users/u-" + QString::fromLatin1(QByteArray("alice-id").toHex())
                 + "/zones/z-" + QString::fromLatin1(QByteArray("Family").toHex()) + "/records/r-"
                 + QString::fromLatin1(QByteArray("family-list").toHex()) + ".json";
             QFile file(root);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("{not json");
         },
         Code::internalError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder()).removeRecursively();
        QDir(folder() + "-gone").removeRecursively();
        QFile::remove(home.path() + "/alice-folders.json"); // a new folder at the same place
        ASSERT_TRUE(QDir().mkpath(folder()));
        auto [store, alice] = signInWithStore("alice");
        startList(*alice);
        add(*alice, "Grandma Rose", monthDay(4, 2), "555 010 0099", "Alice");
        ASSERT_EQ(namesOf(alice->entries()), QStringList{"Grandma Rose"});

        c.breakIt(*this);
        const int hooksBefore = hookCalls;
        ASSERT_TRUE(waitFor(alice->refresh()));
        const QString folderNamed = c.code == Code::networkUnavailable ? folder() : QString();
        EXPECT_EQ(alice->status(), "Couldn't load the family list: " + RecordError(c.code, folderNamed).description());
        EXPECT_EQ(namesOf(alice->entries()), QStringList{"Grandma Rose"});
        EXPECT_EQ(store->familyIDs().size(), 1);
        EXPECT_EQ(hookCalls, hooksBefore + 1);
    }
}

TEST_F(FamilyListTest, RecordsWrittenByOthersAreCheckedOneByOne)
{
    auto alice = signIn("alice");
    auto bob = signIn("bob");
    ASSERT_TRUE(waitFor(bob->accept(startList(*alice))));
    add(*alice, "Good One", monthDay(5, 5), "", "Alice");

    // Bob's computer writes what it likes into Alice's zone.
    const auto record = [](const QString& name, QMap<QString, QVariant> fields) {
        return ServerRecord{"FamilyBirthday", name, "family-list", {}, {}, fields};
    };
    QList<ServerRecord> written{
        record("feb30", {{"name", "February 30"}, {"month", qint64(2)}, {"day", qint64(30)}}),
        record("month13", {{"name", "Month 13"}, {"month", qint64(13)}, {"day", qint64(1)}}),
        record("huge", {{"name", QString(5000, u'x')}, {"month", qint64(1)}, {"day", qint64(1)}}),
        record("leap", {{"name", "Leap Day"}, {"month", qint64(2)}, {"day", qint64(29)}}),
    };
    const RecordZoneId alicesZone{"Family", "alice-id"};
    ASSERT_EQ(serverOf("bob").saveRecords(Database::sharedDatabase, alicesZone, &written,
                                          RecordServer::SavePolicy::overwrite).code,
              Code::none);

    ASSERT_TRUE(waitFor(alice->refresh()));
    EXPECT_EQ(alice->status(), std::nullopt);
    EXPECT_EQ(namesOf(alice->entries()), (QStringList{"Good One", "Leap Day"}));
}

// The shared folder is a setting and the account a file: either may change while the app runs, and what was
// read from one folder or account must not be used with another.
TEST_F(FamilyListTest, AnotherFolderOrAccountHoldsOtherLists)
{
    // Alice started a list on her own before the family chose a shared folder.
    QString alicesFolder = home.path() + "/alone";
    ASSERT_TRUE(QDir().mkpath(alicesFolder));
    auto alicesServer = [&] { return RecordServer(alicesFolder, accountFile("alice")); };
    ASSERT_TRUE(alicesServer().setAccount({"alice-id", "Alice"}));
    FamilyShare alice(alicesServer, nullptr);
    add(alice, "Rose", monthDay(4, 2), "555 010 0099", "Alice");
    ASSERT_TRUE(alice.share());
    const QUrl aloneLink = alice.share()->url;

    // Pointed at the family's folder, her invitation is one of that folder, which Bob can join, and her
    // birthdays go there.
    alicesFolder = folder();
    const QUrl link = startList(alice);
    EXPECT_NE(link, aloneLink);
    EXPECT_TRUE(alice.entries().isEmpty());
    auto bob = signIn("bob");
    ASSERT_TRUE(waitFor(bob->accept(link)));
    EXPECT_EQ(bob->status(), std::nullopt);
    add(alice, "Tom", monthDay(7, 14), "555 010 0777", "Alice");
    EXPECT_EQ(namesOf(alice.entries()), QStringList{"Tom"});
    ASSERT_TRUE(waitFor(bob->refresh()));
    EXPECT_EQ(namesOf(bob->entries()), QStringList{"Tom"});

    // Back on her own folder after a restart, the invitation asked for before any refresh is that list's own.
    alicesFolder = home.path() + "/alone";
    FamilyShare restarted(alicesServer, nullptr);
    const QFuture<FamilyShare::PreparedShare> again = restarted.prepareShare("Family Birthdays");
    ASSERT_TRUE(waitFor(again));
    ASSERT_TRUE(again.result().share);
    EXPECT_EQ(again.result().share->url, aloneLink);

    // Someone else signs in on this computer: Alice's list is not theirs.
    ASSERT_TRUE(alicesServer().setAccount({"carol-id", "Carol"}));
    ASSERT_TRUE(waitFor(restarted.refresh()));
    EXPECT_FALSE(restarted.hasList());
    EXPECT_FALSE(restarted.isOwner());
    EXPECT_EQ(restarted.share(), std::nullopt);
    EXPECT_TRUE(restarted.entries().isEmpty());
}

TEST(FamilyEntryTest, ReadsOnlyRecordsThatHoldABirthday)
{
    const QString longText(FamilyEntry::maxTextLength + 1, u'x');
    const QString longestText(FamilyEntry::maxTextLength, u'x');
    struct Case {
        const char* what;
        QMap<QString, QVariant> fields;
        bool read;
    };
    const QList<Case> cases{
        {"plain", {{"name", "Rose"}, {"month", qint64(4)}, {"day", qint64(30)}}, true},
        {"29 February", {{"name", "Rose"}, {"month", qint64(2)}, {"day", qint64(29)}}, true},
        {"31 April", {{"name", "Rose"}, {"month", qint64(4)}, {"day", qint64(31)}}, false},
        {"day 0", {{"name", "Rose"}, {"month", qint64(4)}, {"day", qint64(0)}}, false},
        {"month 0", {{"name", "Rose"}, {"month", qint64(0)}, {"day", qint64(1)}}, false},
        {"month 13", {{"name", "Rose"}, {"month", qint64(13)}, {"day", qint64(1)}}, false},
        {"huge month", {{"name", "Rose"}, {"month", qint64(1) << 40}, {"day", qint64(1)}}, false},
        {"no name", {{"month", qint64(4)}, {"day", qint64(1)}}, false},
        {"name not text", {{"name", qint64(7)}, {"month", qint64(4)}, {"day", qint64(1)}}, false},
        {"month as text", {{"name", "Rose"}, {"month", "4"}, {"day", qint64(1)}}, false},
        {"no day", {{"name", "Rose"}, {"month", qint64(4)}}, false},
        {"longest name", {{"name", longestText}, {"month", qint64(4)}, {"day", qint64(1)}}, true},
        {"name too long", {{"name", longText}, {"month", qint64(4)}, {"day", qint64(1)}}, false},
        {"phone too long", {{"name", "Rose"}, {"month", qint64(4)}, {"day", qint64(1)}, {"phone", longText}}, false},
        {"adder too long", {{"name", "Rose"}, {"month", qint64(4)}, {"day", qint64(1)}, {"addedBy", longText}}, false},
    };
    for (const Case& c : cases) {
        const auto entry = FamilyEntry::fromRecord({"FamilyBirthday", "r1", "family-list", "tag", {}, c.fields}, true);
        EXPECT_EQ(entry.has_value(), c.read) << c.what;
    }

    // Optional fields: missing or of another type read as absent.
    const auto entry = FamilyEntry::fromRecord(
        {"FamilyBirthday", "r1", "family-list", "tag", {},
         {{"name", "Rose"}, {"month", qint64(4)}, {"day", qint64(2)}, {"year", "1950"}, {"phone", qint64(5)}}},
        false);
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, (FamilyEntry{"r1", "Rose", 4, 2, std::nullopt, "", "", false}));
    const auto withYear = FamilyEntry::fromRecord(
        {"FamilyBirthday", "r2", "family-list", "tag", {},
         {{"name", "Rose"}, {"month", qint64(4)}, {"day", qint64(2)}, {"year", qint64(1950)}, {"addedBy", "Al"}}},
        true);
    ASSERT_TRUE(withYear);
    EXPECT_EQ(withYear->year, 1950);
    EXPECT_EQ(withYear->addedBy, "Al");
}

TEST_F(FamilyListTest, AddingStartsTheListAndKeepsOneEntryPerNumber)
{
    auto alice = signIn("alice");
    QList<bool> busyAtChanges;
    QObject::connect(alice.get(), &FamilyShare::changed, [&] { busyAtChanges.append(alice->busy()); });

    // The first birthday starts the list: zone, root named for the list, its share, then the entry; the list
    // shows busy meanwhile.
    add(*alice, "Rose", monthDay(4, 2), "+1 (555) 010-0099", "Alice");
    ASSERT_FALSE(busyAtChanges.isEmpty());
    EXPECT_TRUE(busyAtChanges.first());
    EXPECT_FALSE(busyAtChanges.last());
    EXPECT_TRUE(alice->isOwner());
    ASSERT_TRUE(alice->share());
    EXPECT_EQ(alice->status(), std::nullopt);
    ServerRecord root;
    ASSERT_EQ(serverOf("alice").fetchRecord(Database::privateDatabase, kOwnZone, "family-list", &root).code, Code::none);
    EXPECT_EQ(root.type, "FamilyList");
    EXPECT_EQ(root.fields.value("name"), "Family Birthdays");
    QList<ServerRecord> records = ownRecords("alice");
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().parent, "family-list");
    EXPECT_EQ(records.first().fields,
              (QMap<QString, QVariant>{{"name", "Rose"}, {"month", qint64(4)}, {"day", qint64(2)},
                                       {"phone", "+1 (555) 010-0099"}, {"addedBy", "Alice"}}));

    // Nothing is written for the same number in another form, nor for a birthday without a day.
    add(*alice, "Rose Again", monthDay(5, 5), "5550100099", "Alice");
    add(*alice, "No Day", DateComponents{std::nullopt, 5, std::nullopt}, "555 010 0111", "Alice");
    EXPECT_EQ(ownRecords("alice").size(), 1);
    // Entries without a phone don't block one another.
    add(*alice, "Nophone One", monthDay(6, 6), "", "");
    add(*alice, "Nophone Two", monthDay(7, 7), "", "");
    EXPECT_EQ(namesOf(alice->entries()), (QStringList{"Rose", "Nophone One", "Nophone Two"}));

    // Asking for the share again gives the same share and writes nothing.
    const QFuture<FamilyShare::PreparedShare> again = alice->prepareShare("Another Title");
    ASSERT_TRUE(waitFor(again));
    EXPECT_EQ(again.result().share, alice->share());
    ServerRecord rootAfter;
    ASSERT_EQ(serverOf("alice").fetchRecord(Database::privateDatabase, kOwnZone, "family-list", &rootAfter).code,
              Code::none);
    EXPECT_EQ(rootAfter.changeTag, root.changeTag);
}

TEST_F(FamilyListTest, FailuresAreReportedWhereTheUserSeesThem)
{
    auto alice = signIn("alice");
    const QUrl link = startList(*alice);
    auto bob = signIn("bob");

    // Joining with a link that isn't one, or whose token is wrong.
    QUrl wrongToken = link;
    wrongToken.setPath(link.path().section('/', 0, 1) + "/00000000000000000000000000000000");
    const QList<QPair<QUrl, Code>> links{{QUrl("quellory-share:nothing"), Code::invalidArguments},
                                         {QUrl("https://example.com/a/b/c"), Code::invalidArguments},
                                         {wrongToken, Code::unknownItem}};
    for (const auto& [url, code] : links) {
        ASSERT_TRUE(waitFor(bob->accept(url)));
        EXPECT_EQ(bob->status(), "Couldn't join the family list: " + RecordError{code}.description()) << url.toString().toStdString();
        EXPECT_FALSE(bob->hasList());
    }

    // Signed out: the invitation's share fails to the caller, the status stays, busy is cleared.
    auto carol = signIn("carol");
    ASSERT_TRUE(QFile::remove(accountFile("carol")));
    const QFuture<FamilyShare::PreparedShare> prepared = carol->prepareShare("Family Birthdays");
    ASSERT_TRUE(waitFor(prepared));
    EXPECT_EQ(prepared.result().error.code, Code::noAccount);
    EXPECT_FALSE(prepared.result().share);
    EXPECT_EQ(carol->status(), std::nullopt);
    EXPECT_FALSE(carol->busy());
    // Adding while signed out says so.
    add(*carol, "Rose", monthDay(4, 2), "555 010 0099", "Carol");
    EXPECT_EQ(carol->status(), "Couldn't add the birthday: " + RecordError{Code::noAccount}.description());

    // A list made without a server (the store's tests) asks to sign in.
    FamilyShare offline;
    ASSERT_TRUE(waitFor(offline.refresh()));
    EXPECT_EQ(offline.status(), FamilyShare::signInText());
}

// An unmounted share is an empty mount point: the list is unreachable, its people stay, nothing is started
// in its place (before or after a restart).
TEST_F(FamilyListTest, AnUnmountedShareKeepsItsPeopleAndStartsNoNewList)
{
    auto [store, bob] = signInWithStore("bob");
    auto alice = signIn("alice");
    ASSERT_TRUE(waitFor(bob->accept(startList(*alice))));
    add(*bob, "Grandma Rose", monthDay(4, 2), "555 010 0099", "Bob");
    ASSERT_EQ(store->familyIDs().size(), 1);

    ASSERT_TRUE(QDir().rename(folder(), folder() + "-mounted"));
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString unreachable = "Couldn't load the family list: " + RecordError(Code::networkUnavailable, folder()).description();
    ASSERT_TRUE(waitFor(bob->refresh()));
    EXPECT_EQ(bob->status(), unreachable);
    EXPECT_EQ(namesOf(bob->entries()), QStringList{"Grandma Rose"});
    EXPECT_EQ(store->familyIDs().size(), 1);
    add(*bob, "Uncle Tom", monthDay(7, 14), "555 010 0777", "Bob");
    EXPECT_EQ(bob->status(), "Couldn't add the birthday: " + RecordError(Code::networkUnavailable, folder()).description());

    // After a restart nothing of the list is known: the first add still makes nothing.
    auto restarted = signIn("bob");
    ASSERT_TRUE(waitFor(restarted->refresh()));
    EXPECT_EQ(restarted->status(), unreachable);
    add(*restarted, "Uncle Tom", monthDay(7, 14), "555 010 0777", "Bob");
    EXPECT_TRUE(restarted->status()->startsWith("Couldn't add the birthday: "));
    EXPECT_TRUE(QDir(folder()).isEmpty());
}

// A member whose joined list can't be read (its share file damaged) keeps adding nowhere rather than into a
// private list of their own that the family never sees.
TEST_F(FamilyListTest, AJoinedListThatCannotBeReadStartsNoPrivateList)
{
    auto alice = signIn("alice");
    auto bob = signIn("bob");
    ASSERT_TRUE(waitFor(bob->accept(startList(*alice))));
    const QString share = folder() + "/users/u-" + QString::fromLatin1(QByteArray("alice-id").toHex()) + "/zones/z-"
        + QString::fromLatin1(QByteArray("Family").toHex()) + "/share.json";
    ASSERT_TRUE(QFile::remove(share));
    ASSERT_EQ(::mkfifo(QFile::encodeName(share).constData(), 0666), 0);

    auto restarted = signIn("bob");
    ASSERT_TRUE(waitFor(restarted->refresh()));
    EXPECT_EQ(restarted->status(), "Couldn't load the family list: " + RecordError{Code::internalError}.description());
    add(*restarted, "Uncle Tom", monthDay(7, 14), "555 010 0777", "Bob");
    EXPECT_EQ(restarted->status(), "Couldn't add the birthday: " + RecordError{Code::internalError}.description());
    QList<RecordZoneId> zones;
    ASSERT_EQ(serverOf("bob").fetchZones(Database::privateDatabase, &zones).code, Code::none);
    EXPECT_TRUE(zones.isEmpty());
}

// Two lists holding a record of the same name give two people, each removable on its own.
TEST_F(FamilyListTest, RecordsOfOneNameInTwoListsAreTwoPeople)
{
    auto alice = signIn("alice");
    auto [store, carol] = signInWithStore("carol");
    startList(*carol);
    ASSERT_TRUE(waitFor(carol->accept(startList(*alice))));
    const auto write = [](RecordServer server, Database database, const RecordZoneId& zone, const QString& person) {
        QList<ServerRecord> records{{"FamilyBirthday", "same-name", "family-list", {}, {}, {{"name", person}, {"month", qint64(5)}, {"day", qint64(6)}}}};
        return server.saveRecords(database, zone, &records, RecordServer::SavePolicy::overwrite).code;
    };
    ASSERT_EQ(write(serverOf("carol"), Database::privateDatabase, kOwnZone, "Carol's aunt"), Code::none);
    ASSERT_EQ(write(serverOf("alice"), Database::privateDatabase, kOwnZone, "Alice's uncle"), Code::none);
    ASSERT_TRUE(waitFor(carol->refresh()));
    ASSERT_EQ(namesOf(carol->entries()), (QStringList{"Carol's aunt", "Alice's uncle"}));
    EXPECT_EQ(carol->entries().first().id, "same-name");
    EXPECT_NE(carol->entries().last().id, "same-name");
    EXPECT_EQ(store->familyIDs().size(), 2);

    ASSERT_TRUE(waitFor(carol->remove(carol->entries().last())));
    EXPECT_EQ(namesOf(carol->entries()), QStringList{"Carol's aunt"});
}

QString hex(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toHex());
}

// The ways a file synced from another computer arrives broken.
struct Damage {
    const char* what;
    std::function<void(const QString& path)> apply;
};

QList<Damage> damages()
{
    const auto rewrite = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    return {
        {"half synced",
         [rewrite](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             const QByteArray bytes = file.readAll();
             file.close();
             rewrite(path, bytes.left(bytes.size() / 2));
         }},
        {"empty", [rewrite](const QString& path) { rewrite(path, {}); }},
        {"garbled", [rewrite](const QString& path) { rewrite(path, "\x01\xffnot json at all"); }},
        // A link to a good copy: following it would read as if nothing were wrong.
        {"a link",
         [](const QString& path) {
             const QString copy = path + "-elsewhere";
             ASSERT_TRUE(QFile::rename(path, copy));
             ASSERT_TRUE(QFile::link(copy, path));
         }},
        {"a FIFO",
         [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
         }},
    };
}

class FamilyFolderDamageTest : public FamilyListTest {
public:
    QString zoneFolder(const QString& owner) const
    {
        return folder() + "/users/u-" + hex(owner + "-id") + "/zones/z-" + hex("Family");
    }
    QString shareFile(const QString& owner) const { return zoneFolder(owner) + "/share.json"; }
    QString joinedFile(const QString& member, const QString& owner) const
    {
        return folder() + "/users/u-" + hex(member + "-id") + "/joined/j-" + hex(owner + "-id") + "-" + hex("Family")
            + ".json";
    }
    // Starts over on an empty folder: Alice's list with Rose on it, which Bob joined.
    void aliceSharesWithBob()
    {
        ASSERT_TRUE(QDir(folder()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder()));
        for (const QString& file : QDir(home.path()).entryList({"alice*.json", "bob*.json"}, QDir::Files))
            ASSERT_TRUE(QFile::remove(home.path() + "/" + file));
        auto alice = signIn("alice");
        auto bob = signIn("bob");
        ASSERT_TRUE(waitFor(bob->accept(startList(*alice))));
        add(*alice, "Grandma Rose", monthDay(4, 2), "555 010 0099", "Alice");
    }
    QList<RecordZoneId> zonesOf(const QString& user, Database database)
    {
        QList<RecordZoneId> zones;
        EXPECT_EQ(serverOf(user).fetchZones(database, &zones).code, Code::none);
        return zones;
    }
    // Bob, started again, sees Alice's list and adds to it, never to a list of his own.
    void bobAddsToAlicesList()
    {
        auto bob = signIn("bob");
        ASSERT_TRUE(waitFor(bob->refresh()));
        EXPECT_EQ(bob->status(), std::nullopt);
        EXPECT_EQ(namesOf(bob->entries()), QStringList{"Grandma Rose"});
        add(*bob, "Uncle Tom", monthDay(7, 14), "555 010 0777", "Bob");
        EXPECT_EQ(bob->status(), std::nullopt);
        EXPECT_EQ(ownRecords("alice").size(), 2);
        EXPECT_TRUE(zonesOf("bob", Database::privateDatabase).isEmpty());
    }
};

// The owner's share file damaged: the owner is told, the members keep their places, and the next invitation
// writes a share that still lists them (what the damaged file held is set aside, never deleted).
TEST_F(FamilyFolderDamageTest, ADamagedShareIsReportedAndRepairedWithItsMembers)
{
    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.what);
        aliceSharesWithBob();
        damage.apply(shareFile("alice"));

        auto alice = signIn("alice");
        ASSERT_TRUE(waitFor(alice->refresh()));
        EXPECT_EQ(alice->status(), FamilyShare::damagedShareText());
        EXPECT_EQ(namesOf(alice->entries()), QStringList{"Grandma Rose"});
        EXPECT_TRUE(alice->isOwner());

        const QFuture<FamilyShare::PreparedShare> invited = alice->prepareShare("Family Birthdays");
        ASSERT_TRUE(waitFor(invited));
        ASSERT_TRUE(invited.result().share);
        const QList<RecordShare::Participant> participants = invited.result().share->participants;
        EXPECT_TRUE(std::any_of(participants.cbegin(), participants.cend(), [](const auto& participant) {
            return participant.identifier == "bob-id" && participant.accepted
                && participant.permission == Permission::readWrite;
        }));
        EXPECT_EQ(QDir(zoneFolder("alice")).entryList({"share.json.bad-*"}, QDir::AllEntries | QDir::System).size(), 1);
        ASSERT_TRUE(waitFor(alice->refresh()));
        EXPECT_EQ(alice->status(), std::nullopt);

        bobAddsToAlicesList();
        // The new link lets a newcomer in.
        auto carol = signIn("carol");
        ASSERT_TRUE(waitFor(carol->accept(invited.result().share->url)));
        EXPECT_EQ(carol->status(), std::nullopt);
        EXPECT_EQ(namesOf(carol->entries()), (QStringList{"Grandma Rose", "Uncle Tom"}));
    }
}

// A member's own record of joining lost or damaged (every member who joined with an earlier version has none):
// rebuilt from the owner's share, which lists them as accepted; where the share can't say, the list is
// unreachable, never empty, and nothing is added to a private list.
TEST_F(FamilyFolderDamageTest, AMembersLostRecordOfJoiningIsRebuiltOrTheListIsUnreachable)
{
    QList<Damage> losses = damages();
    losses.append({"missing", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }});
    for (const Damage& loss : losses) {
        SCOPED_TRACE(loss.what);
        aliceSharesWithBob();
        loss.apply(joinedFile("bob", "alice"));
        bobAddsToAlicesList();
        const PrivateFile::JsonRead rebuilt = PrivateFile::readJsonObject(joinedFile("bob", "alice"), 4096);
        EXPECT_EQ(rebuilt.status, PrivateFile::Status::ok);
        EXPECT_EQ(rebuilt.object.value("owner").toString(), "alice-id");
    }

    {
        // Joined with an earlier version: no record, nothing remembered on this computer. A share file alone
        // enrolls no one (anyone in the folder can write one): Bob is told, adds nowhere, and joins again by
        // the link.
        SCOPED_TRACE("joined with an earlier version");
        aliceSharesWithBob();
        ASSERT_TRUE(QDir(folder() + "/users/u-" + hex("bob-id")).removeRecursively());
        for (const QString& file : QDir(home.path()).entryList({"bob-*.json"}, QDir::Files))
            ASSERT_TRUE(QFile::remove(home.path() + "/" + file));
        auto bob = signIn("bob");
        ASSERT_TRUE(waitFor(bob->refresh()));
        EXPECT_EQ(bob->status(), "Couldn't load the family list: " + RecordError{Code::internalError}.description());
        add(*bob, "Uncle Tom", monthDay(7, 14), "555 010 0777", "Bob");
        EXPECT_TRUE(bob->status()->startsWith("Couldn't add the birthday: "));
        EXPECT_TRUE(zonesOf("bob", Database::privateDatabase).isEmpty());
        auto alice = signIn("alice");
        const QFuture<FamilyShare::PreparedShare> invited = alice->prepareShare("Family Birthdays");
        ASSERT_TRUE(waitFor(invited));
        ASSERT_TRUE(waitFor(bob->accept(invited.result().share->url)));
        bobAddsToAlicesList();
    }

    SCOPED_TRACE("the record lost and the owner's share unreadable");
    aliceSharesWithBob();
    ASSERT_TRUE(QFile::remove(joinedFile("bob", "alice")));
    damages().at(2).apply(shareFile("alice"));
    auto bob = signIn("bob");
    ASSERT_TRUE(waitFor(bob->refresh()));
    EXPECT_EQ(bob->status(), "Couldn't load the family list: " + RecordError{Code::internalError}.description());
    add(*bob, "Uncle Tom", monthDay(7, 14), "555 010 0777", "Bob");
    EXPECT_TRUE(bob->status()->startsWith("Couldn't add the birthday: "));
    EXPECT_EQ(ownRecords("alice").size(), 1);
    EXPECT_TRUE(zonesOf("bob", Database::privateDatabase).isEmpty());

    SCOPED_TRACE("the record lost and the owner took the member off the list");
    aliceSharesWithBob();
    ASSERT_TRUE(QFile::remove(joinedFile("bob", "alice")));
    {
        QFile share(shareFile("alice"));
        ASSERT_TRUE(share.open(QIODevice::ReadWrite));
        QJsonObject object = QJsonDocument::fromJson(share.readAll()).object();
        object.insert("participants", QJsonArray());
        share.resize(0);
        share.write(QJsonDocument(object).toJson());
    }
    EXPECT_TRUE(zonesOf("bob", Database::sharedDatabase).isEmpty());
    EXPECT_FALSE(QFile::exists(joinedFile("bob", "alice")));
}

// A relative who writes hundreds of records pushes none out that the user turned a text on for.
TEST_F(FamilyFolderDamageTest, TextedEntriesAreNeverPushedOutByOthersRecords)
{
    aliceListsRose("555 010 0099");
    const auto& store = alicesStore;
    const FamilyEntry rose = alice->entries().first();
    const QString id = "family:" + rose.id;
    ContactOverride on;
    on.enabled = true;
    store->setOverride(id, on);

    // The server takes no more than a query reads, but a relative's computer can write files straight into
    // the folder: 500 more, copied from a list of their own.
    auto carol = signIn("carol");
    startList(*carol);
    QList<ServerRecord> flood;
    for (int i = 0; i < 500; ++i)
        flood.append({"FamilyBirthday", QString("flood-%1").arg(i), "family-list", {}, {},
                      {{"name", QString("Person %1").arg(i)}, {"month", qint64(1)}, {"day", qint64(1 + i % 28)}}});
    ASSERT_EQ(serverOf("carol").saveRecords(Database::privateDatabase, kOwnZone, &flood,
                                            RecordServer::SavePolicy::overwrite).code, Code::none);
    const QDir carols(zoneFolder("carol") + "/records");
    const QStringList copies = carols.entryList({"r-" + hex("flood-") + "*"}, QDir::Files);
    ASSERT_EQ(copies.size(), 500);
    for (const QString& file : copies)
        ASSERT_TRUE(QFile::copy(carols.filePath(file), zoneFolder("alice") + "/records/" + file));
    const RecordZoneId alicesZone{"Family", "alice-id"};
    // Rose's record touched last: the newest of 501.
    QList<ServerRecord> touched{{"FamilyBirthday", rose.id, "family-list", {}, {},
                                 {{"name", "Grandma Rose"}, {"month", qint64(4)}, {"day", qint64(2)}, {"phone", "555 010 0099"}}}};
    ASSERT_EQ(serverOf("bob").saveRecords(Database::sharedDatabase, alicesZone, &touched,
                                          RecordServer::SavePolicy::overwrite).code, Code::none);

    ASSERT_TRUE(waitFor(alice->refresh()));
    EXPECT_TRUE(namesOf(alice->entries()).contains("Grandma Rose"));
    ASSERT_TRUE(store->contact(id));
    EXPECT_TRUE(store->isEnabled(*store->contact(id)));
}

// What an add or a removal did is what the list says: a refusal is shown, an answer that came too late is
// shown when it comes, and a second try of an unanswered add never adds the birthday twice.
TEST_F(FamilyFolderDamageTest, AddsAndRemovesSayWhatHappened)
{
    aliceSharesWithBob();
    auto alice = signIn("alice");
    auto bob = signIn("bob");
    ASSERT_TRUE(waitFor(bob->refresh()));
    ASSERT_TRUE(waitFor(alice->refresh()));

    // Removing is refused to a read-only member: said so, and the birthday stays.
    ASSERT_EQ(serverOf("alice").setParticipant("Family", "bob-id", Permission::readOnly).code, Code::none);
    ASSERT_TRUE(waitFor(bob->remove(bob->entries().first())));
    EXPECT_EQ(bob->status(), FamilyShare::removeFailureText(RecordError{Code::permissionFailure}));
    EXPECT_EQ(namesOf(bob->entries()), QStringList{"Grandma Rose"});
    EXPECT_EQ(ownRecords("alice").size(), 1);
    // Removing what another member removed first is what was asked.
    ASSERT_EQ(serverOf("alice").setParticipant("Family", "bob-id", Permission::readWrite).code, Code::none);
    ASSERT_TRUE(waitFor(alice->remove(alice->entries().first())));
    ASSERT_TRUE(waitFor(bob->remove(bob->entries().first())));
    EXPECT_EQ(bob->status(), std::nullopt);
    EXPECT_TRUE(bob->entries().isEmpty());

    // Saved, then gone before the list was read back (a relative's computer removed it): not an add.
    int calls = 0;
    const QDir records(zoneFolder("alice") + "/records");
    const QString rootFile = "r-" + hex("family-list") + ".json";
    bob->setBeforeEachCall([&] {
        if (++calls != 2)
            return;
        for (const QString& file : records.entryList({"r-*.json"}, QDir::Files))
            if (file != rootFile)
                QFile::remove(records.filePath(file));
    });
    add(*bob, "Uncle Tom", monthDay(7, 14), "555 010 0777", "Bob");
    EXPECT_EQ(bob->status(), FamilyShare::vanishedText());
    bob->setBeforeEachCall({});

    // The folder does not answer within the bound while the save is under way: it may still be written.
    auto gate = std::make_shared<QSemaphore>(0);
    std::atomic_bool started = false;
    bob->setBeforeEachCall([gate, &started] {
        started = true;
        gate->acquire();
        gate->release();
    });
    bob->setCallBound(100);
    const QFuture<void> first = bob->add("Cousin Kim", monthDay(9, 9), "555 010 0888", "Bob");
    // No events are served until the save is under way: the bound runs out during it, not before it began
    // (an add given up on before it began is never made, and says "Couldn't add").
    QDeadlineTimer deadline(60000);
    while (!started && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitFor(first));
    EXPECT_EQ(bob->status(), FamilyShare::unansweredAddText());
    EXPECT_FALSE(bob->busy());

    // It is written after all; the user tries again before the app heard of it.
    gate->release();
    deadline = QDeadlineTimer(60000);
    while (ownRecords("alice").isEmpty() && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    ASSERT_EQ(ownRecords("alice").size(), 1);
    bob->setCallBound(60000);
    add(*bob, "Cousin Kim", monthDay(9, 9), "555 010 0888", "Bob");
    EXPECT_EQ(bob->status(), std::nullopt);
    EXPECT_EQ(namesOf(bob->entries()), QStringList{"Cousin Kim"});
    // The first add's answer, when it comes, changes nothing.
    ASSERT_TRUE(waitFor(bob->refresh()));
    EXPECT_EQ(ownRecords("alice").size(), 1);
    EXPECT_EQ(bob->status(), std::nullopt);
}

// A relative rewriting an entry whose text the user turned on changes neither the number texted nor the name
// in the text behind the user's back: the text goes off until the user turns it on again. What the text was
// turned on for travels with the switch, so a change made while the app was closed, or seen first on another
// computer, is caught too.
TEST_F(FamilyListTest, ATickedEntryWhoseNumberOrNameChangesHasItsTextTurnedOff)
{
    aliceListsRose("+49 151 23456789");
    const auto& store = alicesStore;
    const QString id = "family:" + alice->entries().first().id;
    FamilyTextConsent consent(defaults);
    // As the family list's switch and the person page both do.
    const auto turnOn = [&](AppStore& on) {
        ContactOverride value = on.override(*on.contact(id));
        value.enabled = true;
        on.setOverride(id, value);
    };
    const auto rewrite = [&](const QString& name, const QString& phone) {
        ASSERT_TRUE(waitFor(bob->refresh()));
        const FamilyEntry entry = bob->entries().first();
        QList<ServerRecord> records{{"FamilyBirthday", entry.id, "family-list", {}, {}, {{"name", name}, {"month", qint64(4)}, {"day", qint64(2)}, {"phone", phone}}}};
        ASSERT_EQ(serverOf("bob").saveRecords(Database::sharedDatabase, {"Family", "alice-id"}, &records,
                                              RecordServer::SavePolicy::overwrite).code, Code::none);
    };
    const auto isOn = [&](AppStore& on) { return on.isEnabled(*on.contact(id)); };

    turnOn(*store);
    EXPECT_EQ(store->override(*store->contact(id)).consentedNumber, "4915123456789");
    rewrite("Grandma Rose", "+49-151-234-567-89"); // the same number, written otherwise
    ASSERT_TRUE(waitFor(alice->refresh()));
    EXPECT_TRUE(isOn(*store));
    EXPECT_EQ(consent.reason(id), QString());

    // The same last ten digits in another country is another number.
    rewrite("Grandma Rose", "+1 512 345 6789");
    ASSERT_TRUE(waitFor(alice->refresh()));
    EXPECT_FALSE(isOn(*store));
    EXPECT_EQ(consent.reason(id), FamilyTextConsent::reasonText(FamilyTextConsent::Change::number));

    turnOn(*store);
    rewrite("Someone Else", "+1 512 345 6789");
    ASSERT_TRUE(waitFor(alice->refresh()));
    EXPECT_FALSE(isOn(*store));
    EXPECT_EQ(consent.reason(id), FamilyTextConsent::reasonText(FamilyTextConsent::Change::name));

    // Turned on, then the number changed while the app was closed: the app that starts next (or the other
    // computer the switch was synced to) has never seen the old number, yet turns the text off.
    turnOn(*store);
    const QMap<QString, ContactOverride> synced = store->overrides();
    rewrite("Someone Else", "+1 512 345 0000");
    auto [other, alicesOther] = signInWithStore("alice");
    UserDefaults otherDefaults(home.configDir() + "/other-defaults.json");
    alicesOther->setUserDefaults(&otherDefaults);
    other->setOverrides(synced);
    ASSERT_TRUE(waitFor(alicesOther->refresh()));
    EXPECT_FALSE(isOn(*other));
    EXPECT_EQ(FamilyTextConsent(otherDefaults).reason(id),
              FamilyTextConsent::reasonText(FamilyTextConsent::Change::number));

    // An earlier version kept only the last ten digits on this computer, and no consent with the switch:
    // that record still turns the text off for a new number.
    ContactOverride earlier;
    earlier.enabled = true;
    other->setOverrides({{id, earlier}});
    otherDefaults.setStringMap(FamilyTextConsent::key, {{id, R"({"phoneKey":"5123450000","name":"Someone Else"})"}});
    rewrite("Someone Else", "+1 512 345 1111");
    ASSERT_TRUE(waitFor(alicesOther->refresh()));
    EXPECT_FALSE(isOn(*other));
}

// A share that never answers (a hung network mount) holds up neither the contacts fetch nor the send pass
// that ends it, and the list says it can't be reached once its calls run past their bound.
TEST_F(FamilyListTest, AFolderThatNeverAnswersHoldsUpNeitherContactsNorSends)
{
    auto deps = dependencies();
    deps.readContacts = {}; // the contacts service's own read, on the global pool
    FamilyShare* list = nullptr;
    deps.familyShare = [&list] { return list; };
    AppStore store(deps);
    int passes = 0;
    store.setOnScheduleChanged([&passes] { ++passes; });
    QDir().mkpath(contactsRoot() + "/local");
    QFile card(contactsRoot() + "/local/ann.vcf");
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nBDAY:1990-03-05\r\n"
               "TEL;TYPE=CELL:555 010 0101\r\nEND:VCARD\r\n");
    card.close();

    auto alice = signIn("alice", &store);
    list = alice.get();
    startList(*alice);
    add(*alice, "Grandma Rose", monthDay(4, 2), "555 010 0099", "Alice");
    ASSERT_EQ(namesOf(alice->entries()), QStringList{"Grandma Rose"});

    // From now on every call to the folder hangs until the test ends.
    auto gate = std::make_shared<QSemaphore>(0);
    alice->setBeforeEachCall([gate] {
        gate->acquire();
        gate->release();
    });
    alice->setCallBound(300);
    const int hung = 4 * QThread::idealThreadCount();
    QList<QFuture<void>> refreshes;
    for (int i = 0; i < hung; ++i)
        refreshes.append(alice->refresh());

    const int passesBefore = passes;
    ASSERT_TRUE(waitFor(store.refresh(), 60000)) << "the contacts fetch waited for the family folder";
    EXPECT_EQ(idsOf(store.contacts()).first(), "ann");
    EXPECT_GT(passes, passesBefore);

    for (const QFuture<void>& refresh : refreshes)
        ASSERT_TRUE(waitFor(refresh, 60000));
    EXPECT_EQ(alice->status(), "Couldn't load the family list: " + RecordError(Code::networkUnavailable, folder()).description());
    EXPECT_EQ(namesOf(alice->entries()), QStringList{"Grandma Rose"});
    gate->release();
}

TEST(FamilyMatchTest, EntriesMatchContactsOnTheLastTenNumberCharacters)
{
    const auto contact = [](const char* id, QList<BirthdayContact::LabeledPhone> phones) {
        return rawContact(id, id, std::nullopt, phones);
    };
    const QList<RawContact> contacts{contact("short", {mobile("555 0199")}),
                                     contact("six", {mobile("123456")}),
                                     contact("home-first", {{"home", "(555) 000-1111"}, mobile("555 000 2222")}),
                                     contact("second", {mobile("+1 555 000 2222")})};
    const QList<QPair<QString, QString>> cases{
        {"555-0199", "short"},            // seven characters are enough
        {"123456", ""},                   // six never match, even exactly
        {"00 1 555 000 2222", "home-first"}, // country codes fall away; the first contact in order wins
        {"555.000.1111", "home-first"},   // any phone of the contact
        {"", ""},
    };
    for (const auto& [phone, expected] : cases) {
        FamilyEntry entry;
        entry.phone = phone;
        const std::optional<RawContact> match = FamilyShare::matchContact(entry, contacts);
        EXPECT_EQ(match ? match->id : QString(), expected) << phone.toStdString();
    }
    FamilyEntry arabic;
    arabic.phone = QString::fromUtf8("+1 ٥٥٥ ٠٠٠ ٢٢٢٢");
    EXPECT_EQ(arabic.phoneKey(), QString::fromUtf8("٥٥٥٠٠٠٢٢٢٢"));
}

} // namespace
