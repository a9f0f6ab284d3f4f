/*
 * Tests RecordServer, a record store kept as files, in which several accounts share one server
 * folder. The fixture's alice, bob and carol servers all point at the same folder but each has its
 * own account file, so they act as separate users. The first group of tests covers zones, records,
 * shares, invitation links, participant permissions, the fixed error codes, name handling, file
 * modes and how the standard folder is chosen. RecordFolderTest then works on the folder layout
 * users/u-<hex>/zones/z-<hex>/records/r-<hex>.json directly. It plants links, FIFOs, damaged
 * files, unmounted folders, swaps timed between a check and its use, and two processes writing at
 * once, then checks the code the next call returns.
 */
#include "platform/RecordServer.h"
#include "platform/UserDefaults.h"

#include "support/LogCapture.h"
#include "support/RaceAt.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QFile>
#include <QJsonArray>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

using Code = RecordError::Code;
using Database = RecordServer::Database;
using Permission = RecordShare::Permission;
using Policy = RecordServer::SavePolicy;

// gtest uses this overload to print a Code in a failed expectation, showing both its number and
// its description text.
void PrintTo(Code code, std::ostream* os)
{
    *os << "Code(" << static_cast<int>(code) << ") " << RecordError{code}.description().toStdString();
}

namespace {

const QString kZone = QStringLiteral("Family");
const QString kRoot = QStringLiteral("family-list");

ServerRecord birthday(const QString& name, const QString& person)
{
    // Fields in order: type, record name, parent (always the root record kRoot), two empty
    // members, then the fields. month and day are stored as qint64.
    return {QStringLiteral("FamilyBirthday"), name, kRoot, {}, {}, {{"name", person}, {"month", qint64(3)}, {"day", qint64(5)}}};
}

QStringList namesOf(const QList<ServerRecord>& records)
{
    // Collects the "name" field, not the record name, and keeps the order the records came in, so
    // tests can compare order as well as content.
    QStringList names;
    for (const ServerRecord& record : records)
        names.append(record.fields.value("name").toString());
    return names;
}

// Two people (and a third) on one server folder, each with their own account file.
class RecordServerTest : public ::testing::Test {
protected:
    // The shared folder must exist before any server uses it. Every fixture server gets an account
    // here, so "no account" shows up only where a test removes one.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_TRUE(alice.setAccount({"alice-id", "Alice"}));
        ASSERT_TRUE(bob.setAccount({"bob-id", "Bob"}));
        ASSERT_TRUE(carol.setAccount({"carol-id", "Carol"}));
    }

    QString folder() const { return home.path() + "/shared"; }
    // All servers share folder(). Only the account file, home/<user>.json, tells the users apart.
    RecordServer serverFor(const QString& user) const { return RecordServer(folder(), home.path() + "/" + user + ".json"); }

    // Alice's zone with its root record, shared; returns the invitation link.
    QUrl shareAlicesList(Permission linkPermission = Permission::readWrite)
    {
        // The zone must exist before it can be shared. The share is built on the root record, and
        // its url is the invitation link that grants linkPermission to whoever accepts it.
        EXPECT_EQ(alice.saveZone(kZone).code, Code::none);
        ServerRecord root{QStringLiteral("FamilyList"), kRoot, {}, {}, {}, {{"name", QStringLiteral("Family Birthdays")}}};
        RecordShare share;
        EXPECT_EQ(alice.saveShare(kZone, &root, "Family Birthdays", linkPermission, Policy::ifServerRecordUnchanged, &share).code,
                  Code::none);
        return share.url;
    }

    QList<ServerRecord> entries(RecordServer& server, Database database, const RecordZoneId& zone)
    {
        QList<ServerRecord> records;
        // A limit of 500 lies above the record counts most tests use.
        EXPECT_EQ(server.query(database, zone, "FamilyBirthday", 500, &records).code, Code::none);
        return records;
    }

    TestHome home;
    RecordServer alice = serverFor("alice");
    RecordServer bob = serverFor("bob");
    RecordServer carol = serverFor("carol");
    // How bob and carol name Alice's zone in the shared database. Alice names the same zone in her
    // private database with an empty owner, {kZone, {}}.
    const RecordZoneId alicesZone{kZone, "alice-id"};
};

TEST_F(RecordServerTest, TwoUsersShareAZoneThroughAnInvitationLink)
{
    const QUrl link = shareAlicesList();
    ASSERT_TRUE(link.isValid());

    QList<RecordZoneId> zones;
    ASSERT_EQ(bob.fetchZones(Database::sharedDatabase, &zones).code, Code::none);
    EXPECT_TRUE(zones.isEmpty()) << "a share is not seen before it is accepted";
    QList<ServerRecord> unseen;
    // Before acceptance the zone doesn't exist for bob at all, so he gets zoneNotFound, not an
    // empty result.
    EXPECT_EQ(bob.query(Database::sharedDatabase, alicesZone, "FamilyBirthday", 500, &unseen).code, Code::zoneNotFound);

    RecordShare joined;
    ASSERT_EQ(bob.acceptShare(link, &joined).code, Code::none);
    EXPECT_EQ(joined.title, "Family Birthdays");
    EXPECT_EQ(joined.rootRecord, kRoot);
    ASSERT_EQ(bob.fetchZones(Database::sharedDatabase, &zones).code, Code::none);
    EXPECT_EQ(zones, QList<RecordZoneId>{alicesZone});
    ASSERT_EQ(bob.fetchZones(Database::privateDatabase, &zones).code, Code::none);
    EXPECT_TRUE(zones.isEmpty());

    QList<ServerRecord> fromAlice{birthday("a1", "Grandma")};
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &fromAlice, Policy::ifServerRecordUnchanged).code,
              Code::none);
    QList<ServerRecord> fromBob{birthday("b1", "Uncle Tom")};
    ASSERT_EQ(bob.saveRecords(Database::sharedDatabase, alicesZone, &fromBob, Policy::ifServerRecordUnchanged).code, Code::none);
    // The save writes the server's metadata back into the caller's list: the modifier's id and a
    // new change tag.
    EXPECT_EQ(fromBob.first().modifiedBy, "bob-id");
    EXPECT_FALSE(fromBob.first().changeTag.isEmpty());

    const QStringList both{"Grandma", "Uncle Tom"};
    // Both users read the same records in the order they were saved, Alice's first.
    EXPECT_EQ(namesOf(entries(alice, Database::privateDatabase, {kZone, {}})), both);
    EXPECT_EQ(namesOf(entries(bob, Database::sharedDatabase, alicesZone)), both);

    ServerRecord root;
    ASSERT_EQ(bob.fetchRecord(Database::sharedDatabase, alicesZone, kRoot, &root).code, Code::none);
    EXPECT_EQ(root.fields.value("name").toString(), "Family Birthdays");

    // Bob removes Alice's entry; both see it gone.
    ASSERT_EQ(bob.deleteRecord(Database::sharedDatabase, alicesZone, "a1").code, Code::none);
    EXPECT_EQ(namesOf(entries(alice, Database::privateDatabase, {kZone, {}})), QStringList{"Uncle Tom"});
    // The second delete of the same record finds nothing to delete and reports unknownItem.
    EXPECT_EQ(bob.deleteRecord(Database::sharedDatabase, alicesZone, "a1").code, Code::unknownItem);

    RecordShare share;
    ASSERT_EQ(alice.fetchShare(Database::privateDatabase, {kZone, {}}, &share).code, Code::none);
    ASSERT_EQ(share.participants.size(), 1);
    // The participant joined through the link, so the entry carries the link's readWrite
    // permission and accepted set to true.
    EXPECT_EQ(share.participants.first(), (RecordShare::Participant{"bob-id", "Bob", Permission::readWrite, true}));
    EXPECT_EQ(share.url, link);
    ASSERT_EQ(bob.fetchShare(Database::sharedDatabase, alicesZone, &share).code, Code::none);
    EXPECT_TRUE(share.url.isEmpty()) << "only the owner is handed the link";
}

TEST_F(RecordServerTest, ReadOnlyParticipantReadsButIsRefusedEveryWrite)
{
    ASSERT_EQ(carol.acceptShare(shareAlicesList(Permission::readOnly)).code, Code::none);
    QList<ServerRecord> fromAlice{birthday("a1", "Grandma")};
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &fromAlice, Policy::overwrite).code, Code::none);

    EXPECT_EQ(namesOf(entries(carol, Database::sharedDatabase, alicesZone)), QStringList{"Grandma"});
    QList<ServerRecord> fromCarol{birthday("c1", "Cousin")};
    // The refusal has its own code and a fixed user-facing text. The delete below is refused the
    // same way, and Alice's list is left unchanged.
    const RecordError refused = carol.saveRecords(Database::sharedDatabase, alicesZone, &fromCarol, Policy::overwrite);
    EXPECT_EQ(refused.code, Code::permissionFailure);
    EXPECT_EQ(refused.description(), "You don't have permission to make this change.");
    EXPECT_EQ(carol.deleteRecord(Database::sharedDatabase, alicesZone, "a1").code, Code::permissionFailure);
    EXPECT_EQ(namesOf(entries(alice, Database::privateDatabase, {kZone, {}})), QStringList{"Grandma"});

    // The owner may raise her to read-write; a participant may not manage the share.
    EXPECT_EQ(carol.setParticipant(kZone, "carol-id", Permission::readWrite).code, Code::zoneNotFound);
    ASSERT_EQ(alice.setParticipant(kZone, "carol-id", Permission::readWrite).code, Code::none);
    EXPECT_EQ(carol.saveRecords(Database::sharedDatabase, alicesZone, &fromCarol, Policy::overwrite).code, Code::none);
}

TEST_F(RecordServerTest, InvitedParticipantKeepsThePermissionTheOwnerGave)
{
    const QUrl link = shareAlicesList(Permission::readWrite);
    // The owner names carol as readOnly before carol has accepted. The readWrite link she accepts
    // afterwards doesn't raise that permission.
    ASSERT_EQ(alice.setParticipant(kZone, "carol-id", Permission::readOnly).code, Code::none);
    QList<RecordZoneId> zones;
    ASSERT_EQ(carol.fetchZones(Database::sharedDatabase, &zones).code, Code::none);
    EXPECT_TRUE(zones.isEmpty()) << "invited but not yet accepted";

    ASSERT_EQ(carol.acceptShare(link).code, Code::none);
    QList<ServerRecord> fromCarol{birthday("c1", "Cousin")};
    EXPECT_EQ(carol.saveRecords(Database::sharedDatabase, alicesZone, &fromCarol, Policy::overwrite).code,
              Code::permissionFailure);
}

TEST_F(RecordServerTest, SaveOnlyIfUnchangedRefusesStaleCopiesAndWritesNoneOfABatch)
{
    ASSERT_EQ(alice.saveZone(kZone).code, Code::none);
    const RecordZoneId zone{kZone, {}};
    QList<ServerRecord> first{birthday("r1", "One"), birthday("r2", "Two")};
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, zone, &first, Policy::ifServerRecordUnchanged).code, Code::none);
    // A copy holding the change tag from the first save. Once r1 is saved again below, that tag is
    // out of date.
    const ServerRecord stale = first.at(0);

    QList<ServerRecord> update{stale};
    update.first().fields["name"] = QStringLiteral("One, renamed");
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, zone, &update, Policy::ifServerRecordUnchanged).code, Code::none);
    EXPECT_NE(update.first().changeTag, stale.changeTag);

    // Batch with a valid change to r2 and a stale r1. The stale entry makes the whole batch fail,
    // so r2 keeps the name "Two".
    QList<ServerRecord> conflicting{first.at(1), stale};
    conflicting[0].fields["name"] = QStringLiteral("Two, renamed");
    const RecordError error = alice.saveRecords(Database::privateDatabase, zone, &conflicting, Policy::ifServerRecordUnchanged);
    EXPECT_EQ(error.code, Code::serverRecordChanged);
    EXPECT_EQ(error.description(), "The record was changed on the server.");
    EXPECT_EQ(namesOf(entries(alice, Database::privateDatabase, zone)), (QStringList{"Two", "One, renamed"}))
        << "a record comes in the order its file was last written";

    // A brand-new record has no change tag. Under ifServerRecordUnchanged, a record already stored
    // under the same name counts as changed, so the save is refused.
    QList<ServerRecord> sameNameAsNew{birthday("r1", "Impostor")};
    EXPECT_EQ(alice.saveRecords(Database::privateDatabase, zone, &sameNameAsNew, Policy::ifServerRecordUnchanged).code,
              Code::serverRecordChanged);
    QList<ServerRecord> overwrite{birthday("r1", "Forced")};
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, zone, &overwrite, Policy::overwrite).code, Code::none);
    const QStringList after = namesOf(entries(alice, Database::privateDatabase, zone));
    // Compared as a set, so the test doesn't depend on the order after an overwrite.
    EXPECT_EQ(QSet<QString>(after.begin(), after.end()), (QSet<QString>{"Forced", "Two"}));
}

TEST_F(RecordServerTest, ErrorsCarryTheirFixedCodes)
{
    shareAlicesList();
    // No account file was ever written for "nobody".
    const RecordServer nobody = serverFor("nobody");
    // Alice's account paired with a folder path that doesn't exist, which stands for an unmounted
    // share.
    const RecordServer unreachable(home.path() + "/unmounted", home.path() + "/alice.json");
    QList<ServerRecord> records;
    QList<RecordZoneId> zones;
    ServerRecord record;
    struct Case {
        const char* what;
        std::function<RecordError()> call;
        Code expected;
    };
    const Case cases[] = {
        {"no account: zones", [&] { return RecordServer(nobody).fetchZones(Database::privateDatabase, &zones); }, Code::noAccount},
        {"no account: accept", [&] { return RecordServer(nobody).acceptShare(QUrl("quellory-share:00/00/00")); }, Code::noAccount},
        {"missing folder: zones", [&] { return RecordServer(unreachable).fetchZones(Database::sharedDatabase, &zones); },
         Code::networkUnavailable},
        {"missing folder: save zone", [&] { return RecordServer(unreachable).saveZone(kZone); }, Code::networkUnavailable},
        {"missing folder: query",
         [&] { return RecordServer(unreachable).query(Database::privateDatabase, {kZone, {}}, "FamilyBirthday", 1, &records); },
         Code::networkUnavailable},
        {"unknown record", [&] { return alice.fetchRecord(Database::privateDatabase, {kZone, {}}, "nope", &record); },
         Code::unknownItem},
        {"unknown zone", [&] { return alice.query(Database::privateDatabase, {"Other", {}}, "FamilyBirthday", 1, &records); },
         Code::zoneNotFound},
        {"someone else's zone as private",
         [&] { return bob.fetchRecord(Database::privateDatabase, alicesZone, kRoot, &record); }, Code::zoneNotFound},
        {"not a participant", [&] { return bob.fetchRecord(Database::sharedDatabase, alicesZone, kRoot, &record); },
         Code::zoneNotFound},
        {"own zone as shared", [&] { return alice.fetchRecord(Database::sharedDatabase, alicesZone, kRoot, &record); },
         Code::zoneNotFound},
        {"no share", [&] {
             RecordShare share;
             // bob's zone exists but was never shared, so asking for its share gives unknownItem,
             // not zoneNotFound.
             bob.saveZone("Other");
             return bob.fetchShare(Database::privateDatabase, {"Other", {}}, &share);
         }, Code::unknownItem},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call().code, c.expected) << c.what;

    EXPECT_EQ(RecordError{Code::noAccount}.description(), "No account is set up on this computer.");
    EXPECT_EQ((RecordError{Code::networkUnavailable, "/mnt/family"}.description()),
              "The shared folder /mnt/family can't be reached. Check that it is mounted, or choose another under "
              "Settings ▸ Family list.");
    // None of the networkUnavailable cases above created the missing folder.
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/unmounted")) << "an unreachable folder is never created";
}

TEST_F(RecordServerTest, HostileNamesStayInsideTheirZone)
{
    ASSERT_EQ(alice.saveZone(kZone).code, Code::none);
    const RecordZoneId zone{kZone, {}};
    // Names that look like paths, dot names, a pair differing only in case, an embedded NUL (the
    // length 10 counts it), the zone's own file name, and a name right at the byte limit.
    const QStringList hostile{"../../../escape", "/etc/passwd", "..", ".", "a/b", "a\\b", "Case", "case",
                              QString::fromUtf8("nul\0inside", 10), "zone.json",
                              QString::fromUtf8("🎂").repeated(RecordServer::maxNameBytes / 4)};
    QList<ServerRecord> records;
    for (const QString& name : hostile)
        records.append(birthday(name, name));
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, zone, &records, Policy::ifServerRecordUnchanged).code, Code::none);

    for (const QString& name : hostile) {
        ServerRecord read;
        ASSERT_EQ(alice.fetchRecord(Database::privateDatabase, zone, name, &read).code, Code::none) << name.toStdString();
        EXPECT_EQ(read.fields.value("name").toString(), name);
    }
    // Every record reads back under its exact name and in save order, so "Case" and "case" stayed
    // two records.
    EXPECT_EQ(namesOf(entries(alice, Database::privateDatabase, zone)), hostile);

    // Nothing was written outside the server folder's zone, and every file there is one of ours.
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == folder() + "/" + RecordServer::markerFileName)
            continue;
        if (path.startsWith(folder() + "/users/"))
            EXPECT_TRUE(path.contains(QRegularExpression("/(r-[0-9a-f]+\\.json|zone\\.json|zone\\.lock)$"))) << path.toStdString();
        else
            EXPECT_TRUE(path.endsWith(".json") && QFileInfo(path).path() == home.path()) << path.toStdString();
    }

    struct Case {
        const char* what;
        std::function<RecordError()> call;
    };
    // maxNameBytes + 1 ASCII characters are exactly one byte over the limit.
    QList<ServerRecord> tooLong{birthday(QString(RecordServer::maxNameBytes + 1, 'x'), "x")};
    QList<ServerRecord> badField{birthday("ok", "x")};
    // A double is the one value type in these tests that the server refuses to store.
    badField.first().fields.insert("weight", 1.5);
    const Case refused[] = {
        {"name too long", [&] { return alice.saveRecords(Database::privateDatabase, zone, &tooLong, Policy::overwrite); }},
        {"empty name", [&] {
             QList<ServerRecord> empty{birthday("", "x")};
             return alice.saveRecords(Database::privateDatabase, zone, &empty, Policy::overwrite);
         }},
        {"unstorable field", [&] { return alice.saveRecords(Database::privateDatabase, zone, &badField, Policy::overwrite); }},
        {"zone name too long", [&] { return alice.saveZone(QString(200, 'z')); }},
        {"participant name too long", [&] { return alice.setParticipant(kZone, QString(200, 'p'), Permission::readWrite); }},
    };
    for (const Case& c : refused)
        EXPECT_EQ(c.call().code, Code::invalidArguments) << c.what;
    // setAccount reports failure with false rather than a RecordError.
    EXPECT_FALSE(alice.setAccount({"", "Nobody"}));
}

TEST_F(RecordServerTest, ForgedOrDamagedLinksAreRefused)
{
    const QUrl link = shareAlicesList();
    QUrl forged = link;
    QString path = link.path();
    // Swaps the path's last character between '0' and '1'. The link stays well-formed hex but
    // names nothing real, so the expected code is unknownItem, not invalidArguments.
    path.back() = path.back() == u'0' ? u'1' : u'0';
    forged.setPath(path);
    const struct {
        QUrl url;
        Code expected;
    } cases[] = {
        {forged, Code::unknownItem},
        {QUrl("https://example.org/a/b/c"), Code::invalidArguments},
        {QUrl("quellory-share:abc/2e2e/00"), Code::invalidArguments},      // odd-length hex
        {QUrl("quellory-share:AB/CD/00"), Code::invalidArguments},         // upper-case hex is not ours
        {QUrl("quellory-share:616c6963652d6964/4f74686572/00"), Code::zoneNotFound},
        {QUrl("quellory-share:only/two"), Code::invalidArguments},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bob.acceptShare(c.url).code, c.expected) << c.url.toString().toStdString();
    QList<RecordZoneId> zones;
    // None of the refused links enrolled bob in anything.
    ASSERT_EQ(bob.fetchZones(Database::sharedDatabase, &zones).code, Code::none);
    EXPECT_TRUE(zones.isEmpty());
}

TEST_F(RecordServerTest, QueryReturnsOneTypeOldestFirstUpToTheLimit)
{
    ASSERT_EQ(alice.saveZone(kZone).code, Code::none);
    const RecordZoneId zone{kZone, {}};
    // Saved in reverse alphabetical order, so the result shows that query order follows save
    // order, not name order.
    for (const char* name : {"z", "y", "x", "w"}) {
        QList<ServerRecord> one{birthday(name, name)};
        ASSERT_EQ(alice.saveRecords(Database::privateDatabase, zone, &one, Policy::ifServerRecordUnchanged).code, Code::none);
    }
    QList<ServerRecord> other{{"FamilyList", "root", {}, {}, {}, {{"name", QStringLiteral("not a birthday")}}}};
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, zone, &other, Policy::overwrite).code, Code::none);

    QList<ServerRecord> found;
    ASSERT_EQ(alice.query(Database::privateDatabase, zone, "FamilyBirthday", 3, &found).code, Code::none);
    // The FamilyList record is left out by type, and the limit of 3 cuts off "w", the last one
    // saved.
    EXPECT_EQ(namesOf(found), (QStringList{"z", "y", "x"}));
}

TEST_F(RecordServerTest, FieldsKeepTheirTypesAndExactValues)
{
    ASSERT_EQ(alice.saveZone(kZone).code, Code::none);
    ServerRecord record = birthday("r", "Zoë 🎂");
    // 2^62 lies far beyond 2^53, where a double stops holding every integer, so this checks the
    // value survives the round trip exactly.
    record.fields.insert("big", qint64(1) << 62);
    record.fields.insert("year", 1950);
    QList<ServerRecord> records{record};
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &records, Policy::overwrite).code, Code::none);
    ServerRecord read;
    ASSERT_EQ(alice.fetchRecord(Database::privateDatabase, {kZone, {}}, "r", &read).code, Code::none);
    EXPECT_EQ(read.fields.value("big").toLongLong(), qint64(1) << 62);
    // The int 1950 comes back as a LongLong: integer fields are read back as 64-bit.
    EXPECT_EQ(read.fields.value("year").typeId(), QMetaType::LongLong);
    EXPECT_EQ(read.fields.value("year").toLongLong(), 1950);
    EXPECT_EQ(read.fields.value("name").toString(), "Zoë 🎂");
    EXPECT_EQ(read.parent, kRoot);
    EXPECT_EQ(read.type, "FamilyBirthday");
}

TEST_F(RecordServerTest, DeletingTheRootEndsTheShare)
{
    ASSERT_EQ(bob.acceptShare(shareAlicesList()).code, Code::none);
    // Deleting the root record ends the share, so it disappears from the participant's shared
    // zones.
    ASSERT_EQ(alice.deleteRecord(Database::privateDatabase, {kZone, {}}, kRoot).code, Code::none);
    QList<RecordZoneId> zones;
    ASSERT_EQ(bob.fetchZones(Database::sharedDatabase, &zones).code, Code::none);
    EXPECT_TRUE(zones.isEmpty());
}

TEST_F(RecordServerTest, FifosHugeAndDamagedFilesNeitherHangNorBreakTheZone)
{
    ASSERT_EQ(bob.acceptShare(shareAlicesList()).code, Code::none);
    QList<ServerRecord> good{birthday("good", "Good")};
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &good, Policy::overwrite).code, Code::none);
    // Path of Alice's records folder, built with lowercase hex of the account id and the zone
    // name.
    const QString records = folder() + "/users/u-" + QString::fromLatin1(QByteArray("alice-id").toHex()) + "/zones/z-"
        + QString::fromLatin1(kZone.toUtf8().toHex()) + "/records/";
    const auto recordFile = [&](const char* name) { return records + "r-" + QString::fromLatin1(QByteArray(name).toHex()) + ".json"; };
    ASSERT_EQ(::mkfifo(QFile::encodeName(recordFile("fifo")).constData(), 0600), 0);
    QFile huge(recordFile("huge"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // A file 64 times the record size limit, made by resize without writing its contents.
    ASSERT_TRUE(huge.resize(RecordServer::maxRecordBytes * 64));
    huge.close();
    QFile garbage(recordFile("garbage"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // A field whose value is tagged "float", which the server doesn't accept.
    garbage.write(R"({"type":"FamilyBirthday","name":"garbage","changeTag":"t","fields":{"name":{"float":1}}})");
    garbage.close();
    QFile renamed(recordFile("renamed"));
    ASSERT_TRUE(renamed.open(QIODevice::WriteOnly));
    // Stored under the file name for "renamed" but claiming the name "good" inside, so the content
    // doesn't match its file.
    renamed.write(R"({"type":"FamilyBirthday","name":"good","changeTag":"t","fields":{}})");
    renamed.close();

    LogCapture log;
    // bob's query leaves out all four planted files and still returns the good record. It doesn't
    // hang on the FIFO.
    EXPECT_EQ(namesOf(entries(bob, Database::sharedDatabase, alicesZone)), QStringList{"Good"});
    ServerRecord read;
    for (const char* name : {"fifo", "huge", "garbage", "renamed"})
        EXPECT_EQ(alice.fetchRecord(Database::privateDatabase, {kZone, {}}, name, &read).code, Code::internalError) << name;

    // A FIFO where the account file should be is no account, not a hang.
    ASSERT_TRUE(QFile::remove(home.path() + "/carol.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.path() + "/carol.json").constData(), 0600), 0);
    EXPECT_EQ(carol.account().code, Code::noAccount);
}

// Relatives on a network folder, or several accounts of one computer, run as different users: what one writes
// the others must reach, as far as the folder's own access allows. The default folder stays the user's own.
TEST_F(RecordServerTest, SharedFolderContentsFollowTheFoldersAccess)
{
    // A umask that lets group write bits through, so the modes checked below come from what the
    // server sets in the shared folder.
    const mode_t before = ::umask(0002);
    QList<ServerRecord> records{birthday("a1", "Rose")};
    ServerRecord root{"FamilyList", kRoot, {}, {}, {}, {}};
    ASSERT_EQ(alice.saveZone(kZone).code, Code::none);
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &records, Policy::ifServerRecordUnchanged).code,
              Code::none);
    ASSERT_EQ(alice.saveShare(kZone, &root, "Family Birthdays", Permission::readWrite, Policy::overwrite).code,
              Code::none);
    ::umask(before);

    int files = 0;
    QDirIterator it(folder(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // The lock file is left out of the mode checks.
        if (info.fileName() == "zone.lock")
            continue;
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(info.filePath()).constData(), &status), 0);
        // Shared-folder contents are group- and world-readable and group-writable: 0775 for
        // folders, 0664 for files.
        const mode_t expected = info.isDir() ? 0775 : 0664;
        EXPECT_EQ(status.st_mode & 0777, expected) << info.filePath().toStdString();
        files += info.isFile();
    }
    EXPECT_GE(files, 4); // zone, root, record, share

    // With the environment variable unset, standard() picks the default folder, which must stay
    // private to the user: 0700.
    qunsetenv("QUELLORY_RECORDS_DIR");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(RecordServer::standard().folder()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(RecordServerTest, StandardFolderIsTheEnvironmentThenTheSettingThenTheDefault)
{
    const QString key = QString::fromLatin1(RecordServer::folderSettingKey);
    qunsetenv("QUELLORY_RECORDS_DIR");
    const RecordServer byDefault = RecordServer::standard();
    // With no environment variable and no setting, the default folder under the data directory is
    // used.
    EXPECT_EQ(byDefault.folder(), home.dataDir() + "/Velmora/cloudkit");
    EXPECT_TRUE(QFileInfo(byDefault.folder()).isDir());
    // standard() creates the default folder, but no account exists for it yet.
    EXPECT_EQ(byDefault.account().code, Code::noAccount);

    // An empty setting counts as none; a folder it names is not created (it may be a share not mounted).
    UserDefaults::standard().setString(key, "");
    EXPECT_EQ(RecordServer::standardFolder(), home.dataDir() + "/Velmora/cloudkit");
    // A non-empty setting names the folder. The folder isn't created, so checking that it exists
    // comes out false.
    UserDefaults::standard().setString(key, home.path() + "/from-setting");
    const RecordServer fromSetting = RecordServer::standard();
    EXPECT_EQ(fromSetting.folder(), home.path() + "/from-setting");
    EXPECT_FALSE(QFileInfo::exists(fromSetting.folder()));

    // The environment variable wins over the setting, which is still set at this point.
    qputenv("QUELLORY_RECORDS_DIR", QFile::encodeName(home.path() + "/family-share"));
    const RecordServer shared = RecordServer::standard();
    // Both are cleared before the checks below so that later tests start without them.
    qunsetenv("QUELLORY_RECORDS_DIR");
    UserDefaults::standard().remove(key);
    EXPECT_EQ(shared.folder(), home.path() + "/family-share");
    EXPECT_FALSE(QFileInfo::exists(shared.folder()));
}

QString hex(const QString& name)
{
    // Lowercase hex of the UTF-8 bytes, the same form the server uses in its u-, z- and r- entry
    // names.
    return QString::fromLatin1(name.toUtf8().toHex());
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Succeeds only if the file opened and every byte was written. Truncate drops whatever a
    // longer file held before.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isLink(const QString& path)
{
    struct stat info {};
    // lstat looks at the entry itself, so a link is seen as a link and not as its target.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

QStringList filesUnder(const QString& path)
{
    QStringList files;
    // Lists folders, hidden entries, links and FIFOs as well as files, so anything left or created
    // anywhere under the path shows up.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

class RecordFolderTest : public RecordServerTest {
protected:
    QString zoneFolder(const QString& owner = "alice-id") const
    {
        // The zone folder of kZone under the given owner, following the server's folder layout.
        return folder() + "/users/u-" + hex(owner) + "/zones/z-" + hex(kZone);
    }
    QString recordFile(const QString& name, const QString& owner = "alice-id") const
    {
        return zoneFolder(owner) + "/records/r-" + hex(name) + ".json";
    }
    QString outside() const { return home.path() + "/outside"; }
};

// An unmounted share is an empty mount point: once this account used the folder, that is "not reachable",
// never "no list yet", and nothing is made there.
TEST_F(RecordFolderTest, AnEmptyFolderThisAccountUsedBeforeIsUnreachable)
{
    ASSERT_EQ(bob.acceptShare(shareAlicesList()).code, Code::none);
    // Using the folder leaves a marker file in it, which later lets an empty folder be recognised
    // as one that was used before.
    EXPECT_TRUE(QFileInfo(folder() + "/" + RecordServer::markerFileName).isFile());

    // Unmounted: the share moves away and leaves its empty mount point.
    ASSERT_TRUE(QDir().rename(folder(), home.path() + "/mounted-elsewhere"));
    ASSERT_TRUE(QDir().mkpath(folder()));
    ServerRecord root;
    QList<RecordZoneId> zones;
    QList<ServerRecord> records{birthday("n1", "New")};
    for (RecordServer* server : {&alice, &bob}) {
        const RecordError error = server->fetchZones(Database::sharedDatabase, &zones);
        EXPECT_EQ(error.code, Code::networkUnavailable);
        // The error names the folder that couldn't be reached, for the message shown to the user.
        EXPECT_EQ(error.folder, folder());
    }
    EXPECT_EQ(alice.fetchRecord(Database::privateDatabase, {kZone, {}}, kRoot, &root).code, Code::networkUnavailable);
    EXPECT_EQ(alice.saveZone(kZone).code, Code::networkUnavailable);
    EXPECT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &records, Policy::overwrite).code,
              Code::networkUnavailable);
    // None of the refused calls created anything in the empty folder.
    EXPECT_TRUE(filesUnder(folder()).isEmpty()) << filesUnder(folder()).join(' ').toStdString();

    // Someone who never used the folder starts a list in it as in any new folder.
    EXPECT_EQ(carol.fetchZones(Database::privateDatabase, &zones).code, Code::none);
    EXPECT_EQ(carol.saveZone(kZone).code, Code::none);
    // carol's new zone is removed so the original folder can be moved back in its place.
    ASSERT_TRUE(QDir(folder()).removeRecursively());

    // Mounted again, everything is where it was.
    ASSERT_TRUE(QDir().rename(home.path() + "/mounted-elsewhere", folder()));
    EXPECT_EQ(alice.fetchRecord(Database::privateDatabase, {kZone, {}}, kRoot, &root).code, Code::none);
    ASSERT_EQ(bob.fetchZones(Database::sharedDatabase, &zones).code, Code::none);
    EXPECT_EQ(zones, QList<RecordZoneId>{alicesZone});

    // A folder used before it carried a marker still counts as used.
    ASSERT_TRUE(QFile::remove(folder() + "/" + RecordServer::markerFileName));
    EXPECT_EQ(alice.fetchRecord(Database::privateDatabase, {kZone, {}}, kRoot, &root).code, Code::none);
}

// Relatives can put links anywhere in the folder: none is read through, written through or made folders in.
TEST_F(RecordFolderTest, LinksInTheFolderAreNeverFollowed)
{
    ASSERT_EQ(bob.acceptShare(shareAlicesList()).code, Code::none);
    QList<ServerRecord> real{birthday("real", "Real")};
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &real, Policy::overwrite).code, Code::none);
    ASSERT_TRUE(QDir().mkpath(outside()));
    const QString precious = outside() + "/precious.txt";
    ASSERT_TRUE(writeFile(precious, "the owner's own file"));

    // A record that is a link to a good record elsewhere is damaged: not read, and replaced (not written
    // through) when saved again.
    const QString linked = outside() + "/record.json";
    // A valid record file outside the folder, with a link to it planted under the record name
    // "linked".
    ASSERT_TRUE(QFile::copy(recordFile("real"), linked));
    ASSERT_TRUE(QFile::link(linked, recordFile("linked")));
    ServerRecord read;
    EXPECT_EQ(alice.fetchRecord(Database::privateDatabase, {kZone, {}}, "linked", &read).code, Code::internalError);
    // bob's query also leaves out the linked record rather than failing.
    EXPECT_EQ(namesOf(entries(bob, Database::sharedDatabase, alicesZone)), QStringList{"Real"});
    const QByteArray before = readFile(linked);
    QList<ServerRecord> over{birthday("linked", "Over")};
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &over, Policy::overwrite).code, Code::none);
    // Saving "linked" replaced the link with a regular file and didn't write through it, so the
    // target outside is unchanged.
    EXPECT_EQ(readFile(linked), before);
    EXPECT_FALSE(isLink(recordFile("linked")));

    // The share replaced by a link to the owner's own file: sharing again leaves that file alone.
    const QString share = zoneFolder() + "/share.json";
    ASSERT_TRUE(QFile::remove(share));
    ASSERT_TRUE(QFile::link(precious, share));
    RecordShare fetched;
    // A share file that is a link can't be read and is reported as internalError.
    EXPECT_EQ(alice.fetchShare(Database::privateDatabase, {kZone, {}}, &fetched).code, Code::internalError);
    ServerRecord root;
    ASSERT_EQ(alice.fetchRecord(Database::privateDatabase, {kZone, {}}, kRoot, &root).code, Code::none);
    ASSERT_EQ(alice.saveShare(kZone, &root, "Family Birthdays", Permission::readWrite, Policy::overwrite).code, Code::none);
    EXPECT_EQ(readFile(precious), "the owner's own file");
    EXPECT_FALSE(isLink(share));

    // The lock file as a link: set aside, and a lock of our own made in its place.
    ASSERT_TRUE(QFile::remove(zoneFolder() + "/zone.lock"));
    ASSERT_TRUE(QFile::link(precious, zoneFolder() + "/zone.lock"));
    // The delete still succeeds with a linked lock file, and the file the link pointed to is left
    // as it was.
    ASSERT_EQ(alice.deleteRecord(Database::privateDatabase, {kZone, {}}, "linked").code, Code::none);
    EXPECT_EQ(readFile(precious), "the owner's own file");

    // Folders that are links: nothing is made or written through them, and the folder can't be used.
    const QString bobsFolder = folder() + "/users/u-" + hex("bob-id");
    ASSERT_TRUE(QDir().mkpath(bobsFolder));
    // bob's zones level is a link to outside, so bob can't make a zone. The call answers
    // unreachable and creates nothing outside.
    ASSERT_TRUE(QFile::link(outside(), bobsFolder + "/zones"));
    EXPECT_EQ(bob.saveZone(kZone).code, Code::networkUnavailable);
    ASSERT_TRUE(QDir(zoneFolder() + "/records").removeRecursively());
    ASSERT_TRUE(QFile::link(outside(), zoneFolder() + "/records"));
    QList<ServerRecord> through{birthday("through", "Through")};
    EXPECT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &through, Policy::overwrite).code,
              Code::networkUnavailable);
    EXPECT_EQ(alice.query(Database::privateDatabase, {kZone, {}}, "FamilyBirthday", 500, &real).code,
              Code::networkUnavailable);
    // outside still holds only the two files the test put there, so nothing was written through
    // any of the links.
    EXPECT_EQ(QDir(outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"precious.txt", "record.json"}));
}

// A FIFO at the lock file, the zone file or the share would block an open for good.
TEST_F(RecordFolderTest, FifosInPlaceOfTheZonesFilesNeverBlock)
{
    ASSERT_EQ(bob.acceptShare(shareAlicesList()).code, Code::none);
    const QString lock = zoneFolder() + "/zone.lock";
    QFile::remove(lock);
    // A FIFO at the lock path would block a plain open. The save still succeeds, and afterwards
    // the lock is a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0666), 0);
    QList<ServerRecord> one{birthday("one", "One")};
    ASSERT_EQ(bob.saveRecords(Database::sharedDatabase, alicesZone, &one, Policy::ifServerRecordUnchanged).code, Code::none);
    EXPECT_TRUE(QFileInfo(lock).isFile());

    const QString zoneFile = zoneFolder() + "/zone.json";
    ASSERT_TRUE(QFile::remove(zoneFile));
    ASSERT_EQ(::mkfifo(QFile::encodeName(zoneFile).constData(), 0666), 0);
    QList<ServerRecord> two{birthday("two", "Two")};
    // A FIFO at the zone file doesn't stop a save, and both records are then listed in save order.
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &two, Policy::ifServerRecordUnchanged).code, Code::none);
    EXPECT_EQ(namesOf(entries(alice, Database::privateDatabase, {kZone, {}})), (QStringList{"One", "Two"}));

    // The member's view of the owner's share: a FIFO there is a list that can't be read, not a list gone.
    const QString share = zoneFolder() + "/share.json";
    ASSERT_TRUE(QFile::remove(share));
    ASSERT_EQ(::mkfifo(QFile::encodeName(share).constData(), 0666), 0);
    QList<RecordZoneId> zones;
    // A FIFO at the share is reported as internalError: the list is there but can't be read, and
    // is not treated as ended.
    EXPECT_EQ(bob.fetchZones(Database::sharedDatabase, &zones).code, Code::internalError);
}

// Once joined, a list whose share is missing, replaced or garbled is damaged, not gone; one whose owner
// ended the share is gone.
TEST_F(RecordFolderTest, AJoinedListThatCannotBeReadIsNotAListThatEnded)
{
    ASSERT_EQ(bob.acceptShare(shareAlicesList()).code, Code::none);
    const QString share = zoneFolder() + "/share.json";
    const QByteArray good = readFile(share);
    // Four kinds of damage: a missing share, a truncated share, a share that links to the root
    // record's file, and a missing zone file.
    const std::function<bool()> damages[] = {
        [&] { return QFile::remove(share); },
        [&] { return writeFile(share, "{\"rootRecord\": "); },
        [&] { return QFile::remove(share) && QFile::link(recordFile(kRoot), share); },
        [&] { return QFile::remove(zoneFolder() + "/zone.json"); },
    };
    QList<RecordZoneId> zones;
    for (const auto& damage : damages) {
        ASSERT_TRUE(damage());
        // Each damaged state is internalError for a member who has joined, never an empty list.
        EXPECT_EQ(bob.fetchZones(Database::sharedDatabase, &zones).code, Code::internalError);
        QFile::remove(share);
        ASSERT_TRUE(writeFile(share, good));
        // The repair puts back the saved share and a minimal zone file, after which bob sees the
        // zone again.
        ASSERT_TRUE(writeFile(zoneFolder() + "/zone.json", "{\"name\":\"Family\",\"sequence\":0}"));
        ASSERT_EQ(bob.fetchZones(Database::sharedDatabase, &zones).code, Code::none);
        EXPECT_EQ(zones, QList<RecordZoneId>{alicesZone});
    }
    ASSERT_EQ(alice.deleteRecord(Database::privateDatabase, {kZone, {}}, kRoot).code, Code::none);
    ASSERT_EQ(bob.fetchZones(Database::sharedDatabase, &zones).code, Code::none);
    // Only the owner deleting the root record makes the list disappear, with no error.
    EXPECT_TRUE(zones.isEmpty());
}

// Anyone who can write a share file can list anyone in it: only the person's own acceptance joins them.
TEST_F(RecordFolderTest, OnlyTheInvitedPersonsOwnAcceptanceJoinsThem)
{
    ASSERT_EQ(carol.saveZone(kZone).code, Code::none);
    ServerRecord root{"FamilyList", kRoot, {}, {}, {}, {}};
    ASSERT_EQ(carol.saveShare(kZone, &root, "Carol's", Permission::readWrite, Policy::overwrite).code, Code::none);
    const QString share = zoneFolder("carol-id") + "/share.json";
    QJsonObject forged = QJsonDocument::fromJson(readFile(share)).object();
    // Anyone able to write the share file can add bob to it as accepted and readWrite.
    forged.insert("participants", QJsonArray{QJsonObject{
                                      {"identifier", "bob-id"}, {"displayName", "Bob"}, {"permission", "readWrite"}, {"accepted", true}}});
    ASSERT_TRUE(writeFile(share, QJsonDocument(forged).toJson()));

    // Bob never recorded joining a list: he may have joined with an earlier version, which kept no record, so
    // he is told (the list is unreachable) rather than shown an empty list; he is not enrolled.
    QList<RecordZoneId> zones;
    EXPECT_EQ(bob.fetchZones(Database::sharedDatabase, &zones).code, Code::internalError);
    EXPECT_TRUE(zones.isEmpty());
    QList<ServerRecord> records{birthday("b1", "Bob's")};
    // bob can't write to carol's zone: the forged entry gives him no access.
    EXPECT_EQ(bob.saveRecords(Database::sharedDatabase, {kZone, "carol-id"}, &records, Policy::overwrite).code,
              Code::zoneNotFound);

    ASSERT_EQ(bob.acceptShare(shareAlicesList()).code, Code::none);
    ASSERT_EQ(bob.fetchZones(Database::sharedDatabase, &zones).code, Code::none);
    // A real acceptance enrols bob in Alice's zone only. Carol's forged share still doesn't count.
    EXPECT_EQ(zones, QList<RecordZoneId>{alicesZone});
}

// Records a relative wrote by hand (500 of them, claiming to come first) neither push a real one out of what
// a query reads nor swallow later ones: a record past what a query reads is refused.
TEST_F(RecordFolderTest, JunkRecordsNeitherHideRealOnesNorSwallowNewOnes)
{
    ASSERT_EQ(bob.acceptShare(shareAlicesList()).code, Code::none);
    QList<ServerRecord> real{birthday("real", "Real")};
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &real, Policy::overwrite).code, Code::none);
    // Files written within one tick of the file system's clock share a change time: the junk comes later.
    struct stat realInfo {}, probeInfo {};
    ASSERT_EQ(::lstat(QFile::encodeName(recordFile("real")).constData(), &realInfo), 0);
    const QString probe = home.path() + "/probe";
    // True once the probe's change time differs from the real record's, meaning the file system
    // clock has moved past it.
    const auto ticked = [&] {
        return probeInfo.st_ctim.tv_sec != realInfo.st_ctim.tv_sec || probeInfo.st_ctim.tv_nsec != realInfo.st_ctim.tv_nsec;
    };
    // Keeps rewriting the probe until the clock ticks, for at most 60 seconds. Junk written after
    // that has a later change time than the real record.
    for (QDeadlineTimer deadline(60000); !ticked() && !deadline.hasExpired();) {
        ASSERT_TRUE(writeFile(probe, "probe"));
        ASSERT_EQ(::lstat(QFile::encodeName(probe).constData(), &probeInfo), 0);
    }
    ASSERT_TRUE(ticked()) << "the file system's clock never moved on";
    // maxRecordsPerType junk records, each with sequence -1, so they claim to come before the real
    // record.
    for (int i = 0; i < RecordServer::maxRecordsPerType; ++i) {
        const QString name = QString("junk%1").arg(i);
        const QJsonObject fields{{"name", QJsonObject{{"string", "Junk"}}}, {"month", QJsonObject{{"int", "1"}}},
                                 {"day", QJsonObject{{"int", "1"}}}};
        const QJsonObject junk{{"type", "FamilyBirthday"}, {"name", name}, {"parent", kRoot}, {"changeTag", "t"},
                               {"modifiedBy", "bob-id"}, {"sequence", -1}, {"fields", fields}};
        ASSERT_TRUE(writeFile(recordFile(name), QJsonDocument(junk).toJson()));
    }
    const QList<ServerRecord> read = entries(bob, Database::sharedDatabase, alicesZone);
    // There are maxRecordsPerType + 1 records and the query returns maxRecordsPerType, with the
    // real record first. The junk claiming an earlier sequence didn't push it out.
    ASSERT_EQ(read.size(), RecordServer::maxRecordsPerType);
    EXPECT_EQ(read.first().name, "real");

    QList<ServerRecord> late{birthday("late", "Late")};
    const RecordError full = alice.saveRecords(Database::privateDatabase, {kZone, {}}, &late, Policy::overwrite);
    // The zone already holds as many records of this type as a query reads, so a new one is
    // refused as zoneFull and its file is never created.
    EXPECT_EQ(full.code, Code::zoneFull);
    EXPECT_FALSE(QFileInfo::exists(recordFile("late")));
    // Changing a record that is there is no new record.
    QList<ServerRecord> again{birthday("real", "Real, renamed")};
    EXPECT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &again, Policy::overwrite).code, Code::none);
}

// A zone file half synced, replaced or holding a sequence at the end of the integers is rebuilt from the
// zone's records by the next save.
TEST_F(RecordFolderTest, ADamagedZoneFileIsRebuiltByTheNextSave)
{
    ASSERT_EQ(alice.saveZone(kZone).code, Code::none);
    const QString zoneFile = zoneFolder() + "/zone.json";
    // A truncated object, an array, a sequence at INT64_MAX and a negative sequence.
    const QByteArray damaged[] = {
        "{\"name\": \"Fam",
        "[]",
        "{\"name\":\"Family\",\"sequence\":9223372036854775807}",
        "{\"name\":\"Family\",\"sequence\":-5}",
    };
    int n = 0;
    for (const QByteArray& bytes : damaged) {
        ASSERT_TRUE(writeFile(zoneFile, bytes));
        QList<ServerRecord> records{birthday(QString("r%1").arg(n), QString("Person %1").arg(n))};
        ASSERT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &records, Policy::ifServerRecordUnchanged).code,
                  Code::none)
            << bytes.toStdString();
        const QJsonObject rebuilt = QJsonDocument::fromJson(readFile(zoneFile)).object();
        EXPECT_EQ(rebuilt.value("name").toString(), kZone);
        // After each save the rebuilt sequence lies between 1 and 2^53, so it can be stored in a
        // JSON number exactly.
        EXPECT_GE(rebuilt.value("sequence").toInteger(), 1);
        EXPECT_LT(rebuilt.value("sequence").toInteger(), qint64(1) << 53);
        ++n;
    }
    // Every save succeeded despite the damaged zone file: one record for each of the four cases.
    EXPECT_EQ(entries(alice, Database::privateDatabase, {kZone, {}}).size(), n);
}

// A level below the shared folder that is covered (a link, even one to the real folder, a file, a FIFO) or
// missing where it must be makes the folder unreachable: never an empty list, and never a save that says
// it succeeded and is lost. Each call either does not pass through the level, or answers unreachable.
TEST_F(RecordFolderTest, ALevelCoveredOrMissingIsUnreachableNeverAnEmptyList)
{
    ASSERT_EQ(bob.acceptShare(shareAlicesList()).code, Code::none);
    QList<ServerRecord> real{birthday("real", "Real")};
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &real, Policy::overwrite).code, Code::none);

    enum Call { bobLists, bobReads, bobSaves, aliceReads, aliceSaves, aliceMakesTheZone };
    const QString users = folder() + "/users";
    const QString bobsJoined = users + "/u-" + hex("bob-id") + "/joined";
    const QSet<Call> all{bobLists, bobReads, bobSaves, aliceReads, aliceSaves, aliceMakesTheZone};
    const struct {
        const char* name;
        QString path;
        // The calls that pass through this level. They must answer networkUnavailable; every other
        // call must succeed.
        QSet<Call> through; // the calls that pass through it
        bool mayBeMissing;  // a level whose absence means "nothing there" (the member's joined lists)
    } levels[] = {
        {"users", users, all, false},
        {"the owner's folder", users + "/u-" + hex("alice-id"), all, false},
        {"the owner's zones", users + "/u-" + hex("alice-id") + "/zones", all, false},
        {"the zone", zoneFolder(), all, false},
        {"the zone's records", zoneFolder() + "/records", {bobReads, bobSaves, aliceReads, aliceSaves, aliceMakesTheZone}, false},
        {"the member's joined lists", bobsJoined, {bobLists, bobReads, bobSaves}, true},
    };
    const QString aside = home.path() + "/aside";
    const struct {
        const char* name;
        std::function<bool(const QString& level)> put;
    } covers[] = {
        {"missing", [](const QString&) { return true; }},
        {"a link to the real folder", [&](const QString& level) { return QFile::link(aside, level); }},
        {"a file", [](const QString& level) { return writeFile(level, "{}"); }},
        {"a FIFO", [](const QString& level) { return ::mkfifo(QFile::encodeName(level).constData(), 0666) == 0; }},
    };
    int n = 0;
    QStringList saved{"real"};
    for (const auto& level : levels) {
        for (const auto& cover : covers) {
            // A member with no joined-lists folder has simply joined nothing, so "missing" isn't a
            // cover for that level.
            if (level.mayBeMissing && QString(cover.name) == "missing")
                continue;
            SCOPED_TRACE(std::string(level.name) + ", " + cover.name);
            // Moves the real level aside, then puts the cover at its path.
            ASSERT_TRUE(QDir().rename(level.path, aside));
            ASSERT_TRUE(cover.put(level.path));

            QList<RecordZoneId> zones;
            QList<ServerRecord> read;
            const QString name = QString("new%1").arg(++n);
            QList<ServerRecord> bobsNew{birthday("b" + name, "Bob's " + name)};
            QList<ServerRecord> alicesNew{birthday("a" + name, "Alice's " + name)};
            const std::pair<Call, std::function<RecordError()>> calls[] = {
                {bobLists, [&] { return bob.fetchZones(Database::sharedDatabase, &zones); }},
                {bobReads, [&] { return bob.query(Database::sharedDatabase, alicesZone, "FamilyBirthday", 500, &read); }},
                {bobSaves, [&] { return bob.saveRecords(Database::sharedDatabase, alicesZone, &bobsNew, Policy::overwrite); }},
                {aliceReads, [&] { return alice.query(Database::privateDatabase, {kZone, {}}, "FamilyBirthday", 500, &read); }},
                {aliceSaves, [&] { return alice.saveRecords(Database::privateDatabase, {kZone, {}}, &alicesNew, Policy::overwrite); }},
                {aliceMakesTheZone, [&] { return alice.saveZone(kZone); }},
            };
            for (const auto& [call, run] : calls) {
                const RecordError error = run();
                EXPECT_EQ(error.code, level.through.contains(call) ? Code::networkUnavailable : Code::none) << call;
                if (error.code == Code::networkUnavailable) {
                    EXPECT_EQ(error.folder, folder());
                } else if (call == bobSaves || call == aliceSaves) {
                    // Collects every save that reported success, so the final check can show that
                    // no success was lost.
                    saved << (call == bobSaves ? bobsNew : alicesNew).first().name;
                }
            }

            // Removes the cover whatever it is (file, link or FIFO, an empty folder, or nothing),
            // then moves the real level back.
            ASSERT_TRUE(QFile::remove(level.path) || QDir().rmdir(level.path) || !QFileInfo::exists(level.path));
            ASSERT_TRUE(QDir().rename(aside, level.path));
        }
    }
    // Nothing was made in place of a level, and a save that failed left nothing behind.
    for (RecordServer* server : {&alice, &bob}) {
        QList<ServerRecord> records;
        ASSERT_EQ(server->query(server == &alice ? Database::privateDatabase : Database::sharedDatabase,
                                server == &alice ? RecordZoneId{kZone, {}} : alicesZone, "FamilyBirthday", 500, &records)
                      .code,
                  Code::none);
        QStringList names;
        for (const ServerRecord& record : std::as_const(records))
            names << record.name;
        // The records found equal exactly the saves that reported success: each unreachable save
        // left nothing, and no reported save went missing.
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()), QSet<QString>(saved.begin(), saved.end()));
    }
}

// A relative swaps a folder of the zone for a link, or a record for a FIFO, at the moment between the
// server's look at it and its use: the call goes on with what it looked at. Nothing is followed, nothing
// blocks, nothing of the user's is deleted, and the next call sees the swap for what it is.
TEST_F(RecordFolderTest, ASwapBetweenTheCheckAndTheUseChangesNothing)
{
    ASSERT_EQ(bob.acceptShare(shareAlicesList()).code, Code::none);
    QList<ServerRecord> real{birthday("real", "Real")};
    ASSERT_EQ(alice.saveRecords(Database::privateDatabase, {kZone, {}}, &real, Policy::overwrite).code, Code::none);
    const QString copy = outside() + "/copy";

    const struct {
        const char* name;
        QString entry;   // what is swapped, once the server has opened it
        QString path;
        bool forAFifo;   // a FIFO takes its place, else a link to a copy of it
        std::function<RecordError()> call;
        QString written; // the record the call writes, found in what was opened
    } cases[] = {
        {"the records folder for a link, as the owner saves", "records", zoneFolder() + "/records", false,
         [&] {
             QList<ServerRecord> one{birthday("a1", "Alice's")};
             return alice.saveRecords(Database::privateDatabase, {kZone, {}}, &one, Policy::overwrite);
         },
         "a1"},
        {"the zone's folder for a link, as a member saves", "z-" + hex(kZone), zoneFolder(), false,
         [&] {
             QList<ServerRecord> one{birthday("b1", "Bob's")};
             return bob.saveRecords(Database::sharedDatabase, alicesZone, &one, Policy::overwrite);
         },
         "b1"},
        {"a record for a FIFO, as a member reads", "r-" + hex("real") + ".json", recordFile("real"), true,
         [&] {
             QList<ServerRecord> read;
             const RecordError error = bob.query(Database::sharedDatabase, alicesZone, "FamilyBirthday", 500, &read);
             EXPECT_TRUE(namesOf(read).contains("Real")) << namesOf(read).join(' ').toStdString();
             return error;
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(outside()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outside()));
        const QString moved = c.path + ".moved";
        {
            // RaceAt runs this swap at the moment the server has opened the named entry, which
            // falls between the server's check of the entry and its use.
            RaceAt swap(FolderHandle::Step::opened, c.entry, [&] {
                ASSERT_TRUE(QDir().rename(c.path, moved));
                if (c.forAFifo) {
                    ASSERT_EQ(::mkfifo(QFile::encodeName(c.path).constData(), 0666), 0);
                } else {
                    ASSERT_TRUE(QDir().mkpath(copy));
                    ASSERT_TRUE(QFile::link(copy, c.path));
                }
            });
            // The call works on what it opened and succeeds despite the swap.
            EXPECT_EQ(c.call().code, Code::none);
        }
        // Nothing went through the link; what was written is in the folder that was looked at.
        EXPECT_TRUE(filesUnder(outside()).size() <= 1) << filesUnder(outside()).join(' ').toStdString();
        if (!c.written.isEmpty()) {
            // The written record is in the original folder, which has been moved to the .moved
            // path.
            const QStringList there = filesUnder(moved);
            EXPECT_TRUE(std::any_of(there.begin(), there.end(), [&](const QString& file) {
                return file.endsWith("/r-" + hex(c.written) + ".json");
            })) << there.join(' ').toStdString();
        }
        // The next call sees the swap: a covered level is unreachable, a FIFO record is left out.
        QList<ServerRecord> read;
        const RecordError next = bob.query(Database::sharedDatabase, alicesZone, "FamilyBirthday", 500, &read);
        // The next query sees the swap. A linked level makes the folder unreachable, while a FIFO
        // record is only left out.
        EXPECT_EQ(next.code, c.forAFifo ? Code::none : Code::networkUnavailable);
        // Put back as it was: nothing was lost.
        ASSERT_TRUE(QFile::remove(c.path));
        ASSERT_TRUE(QDir().rename(moved, c.path));
        EXPECT_EQ(namesOf(entries(bob, Database::sharedDatabase, alicesZone)).contains("Real"), true);
    }
}

// Run as a child process by the test below: one relative's computer adding to a zone, and removing every
// third add again.
TEST(RecordServerWorkerProcess, AddsAndRemoves)
{
    const QString folder = qEnvironmentVariable("VELMORA_RECORDS_WORKER_FOLDER");
    // Skipped in a normal run. It does work only when the parent test below has set these
    // variables.
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child of RecordFolderTest.TwoProcessesAddAndRemoveInOneZoneAtOnce";
    RecordServer server(folder, qEnvironmentVariable("VELMORA_RECORDS_WORKER_ACCOUNT"));
    const QString owner = qEnvironmentVariable("VELMORA_RECORDS_WORKER_OWNER");
    const QString prefix = qEnvironmentVariable("VELMORA_RECORDS_WORKER_PREFIX");
    const int count = qEnvironmentVariableIntValue("VELMORA_RECORDS_WORKER_COUNT");
    // An empty owner means the worker is the zone's owner and uses its private database. Otherwise
    // it writes to the owner's zone through the shared database.
    const Database database = owner.isEmpty() ? Database::privateDatabase : Database::sharedDatabase;
    const RecordZoneId zone{kZone, owner};
    for (int i = 0; i < count; ++i) {
        QList<ServerRecord> one{birthday(prefix + QString::number(i), prefix + QString::number(i))};
        ASSERT_EQ(server.saveRecords(database, zone, &one, Policy::ifServerRecordUnchanged).code, Code::none) << i;
        // Every third one goes again, while the other process writes.
        if (i % 3 == 2) {
            ASSERT_EQ(server.deleteRecord(database, zone, prefix + QString::number(i - 1)).code, Code::none) << i;
        }
    }
}

// Two relatives' computers add and remove in the same zone at the same moment: every add that reported
// success is there, every removal is gone, and no half-written file is left behind.
TEST_F(RecordFolderTest, TwoProcessesAddAndRemoveInOneZoneAtOnce)
{
    ASSERT_EQ(bob.acceptShare(shareAlicesList()).code, Code::none);
    constexpr int kEach = 60;
    struct Worker {
        RecordServer* server;
        QString owner;
        QString prefix;
    };
    // The owner writes to her own zone and bob writes to it as a member, with prefixes "a" and "b"
    // so their records never collide.
    const Worker workers[] = {{&alice, {}, "a"}, {&bob, "alice-id", "b"}};
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const Worker& worker : workers) {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_RECORDS_WORKER_FOLDER", folder());
        environment.insert("VELMORA_RECORDS_WORKER_ACCOUNT", worker.server->accountFile());
        environment.insert("VELMORA_RECORDS_WORKER_OWNER", worker.owner);
        environment.insert("VELMORA_RECORDS_WORKER_PREFIX", worker.prefix);
        environment.insert("VELMORA_RECORDS_WORKER_COUNT", QString::number(kEach));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same test binary again, filtered to the worker test, so the two writers are
        // really separate processes.
        process->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RecordServerWorkerProcess.AddsAndRemoves"});
        ASSERT_TRUE(process->waitForStarted(60000));
    }
    for (const auto& process : processes) {
        // Waits with no time limit, since the child processes are what the test is about.
        ASSERT_TRUE(process->waitForFinished(-1));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0) << process->readAll().toStdString();
    }

    QSet<QString> expected;
    for (const QString prefix : {"a", "b"})
        for (int i = 0; i < kEach; ++i)
            if (i % 3 != 1)
                expected.insert(prefix + QString::number(i));
    const QStringList names = namesOf(entries(alice, Database::privateDatabase, {kZone, {}}));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), expected);
    // Checking the size as well catches a record listed twice, which the set comparison above
    // would hide.
    EXPECT_EQ(names.size(), expected.size());
    for (const QString& path : filesUnder(zoneFolder()))
        EXPECT_FALSE(FolderHandle::isTemporaryName(QFileInfo(path).fileName())) << path.toStdString();
}

} // namespace
