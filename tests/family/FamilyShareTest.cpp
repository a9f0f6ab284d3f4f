#include "family/FamilyShare.h"
#include "store/AppStoreTestFixture.h"

#include <QDir>
#include <QFile>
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

    // A store whose birthday list takes the family entries of the given list.
    std::unique_ptr<AppStore> storeWith(FamilyShare*& family)
    {
        auto deps = dependencies();
        deps.familyShare = [&family] { return family; };
        auto store = std::make_unique<AppStore>(deps);
        store->setOnScheduleChanged([this] { ++hookCalls; });
        return store;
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
};

TEST_F(FamilyListTest, TwoUsersShareOneListThroughAnInvitationLink)
{
    auto alice = signIn("alice");
    FamilyShare* bobsList = nullptr;
    auto bobsStore = storeWith(bobsList);
    auto bob = signIn("bob", bobsStore.get());
    bobsList = bob.get();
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
        FamilyShare* list = nullptr;
        auto store = storeWith(list);
        auto alice = signIn("alice", store.get());
        list = alice.get();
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
    FamilyShare* list = nullptr;
    auto store = storeWith(list);
    auto bob = signIn("bob", store.get());
    list = bob.get();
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
    FamilyShare* list = nullptr;
    auto store = storeWith(list);
    auto carol = signIn("carol", store.get());
    list = carol.get();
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

// A relative rewriting an entry whose text the user turned on changes neither the number texted nor the name
// in the text behind the user's back: the text goes off until the user turns it on again. What the text was
// turned on for travels with the switch, so a change made while the app was closed, or seen first on another
// computer, is caught too.
TEST_F(FamilyListTest, ATickedEntryWhoseNumberOrNameChangesHasItsTextTurnedOff)
{
    FamilyShare* list = nullptr;
    auto store = storeWith(list);
    auto alice = signIn("alice", store.get());
    list = alice.get();
    alice->setUserDefaults(&defaults);
    auto bob = signIn("bob");
    ASSERT_TRUE(waitFor(bob->accept(startList(*alice))));
    add(*alice, "Grandma Rose", monthDay(4, 2), "+49 151 23456789", "Alice");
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
    FamilyShare* otherList = nullptr;
    auto other = storeWith(otherList);
    auto alicesOther = signIn("alice", other.get());
    otherList = alicesOther.get();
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
    ASSERT_TRUE(waitFor(store.refresh(), 5000)) << "the contacts fetch waited for the family folder";
    EXPECT_EQ(idsOf(store.contacts()).first(), "ann");
    EXPECT_GT(passes, passesBefore);

    for (const QFuture<void>& refresh : refreshes)
        ASSERT_TRUE(waitFor(refresh, 5000));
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
