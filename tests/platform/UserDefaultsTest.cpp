/*
 * Tests a key-value store that keeps typed values (bytes, string, string list, 64-bit integer,
 * bool, string map) in a JSON file under a test home folder. Most tests write through one
 * UserDefaults and then build a fresh one on the same path, so what is checked is what reached the
 * file, not only what sits in memory. readAll and answered run every typed read on one key, so a
 * test can demand that exactly one read answers, or none. Further tests cover entries the reader
 * cannot interpret, an unreadable file, file permissions, a failing write, the changed signal and
 * nested write batches.
 */
#include "platform/UserDefaults.h"

#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <limits>

namespace {

// Every helper derives its path from home.configDir(), so a file planted by writeFile is the one
// UserDefaults opens and readFile reads back.
class UserDefaultsTest : public ::testing::Test {
protected:
    // The same location that standardFilePath is expected to return in the last test.
    QString path() const { return home.configDir() + "/Velmora/defaults.json"; }

    void writeFile(const QByteArray& content) const
    {
        // The folder is made first because QFile cannot create a file in a missing folder; raw
        // bytes let a test plant content the store would never write itself.
        QDir().mkpath(home.configDir() + "/Velmora");
        QFile file(path());
        // ASSERT_TRUE in a void helper returns only from the helper; the test itself goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray readFile() const
    {
        QFile file(path());
        // A missing file reads as empty bytes instead of failing, so a test can compare file
        // content before and after a change.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TestHome home;
};

// What each typed read answers for one key, so a table can say which read sees a value.
struct Reads {
    std::optional<QByteArray> data;
    std::optional<QString> string;
    std::optional<QStringList> stringList;
    std::optional<qint64> integer;
    std::optional<bool> boolean;
    std::optional<QMap<QString, QString>> stringMap;
};

// Calls every typed getter on the same key, in the same order as the fields of Reads.
Reads readAll(const UserDefaults& defaults, const QString& key)
{
    return {defaults.data(key), defaults.string(key), defaults.stringList(key),
            defaults.integer(key), defaults.boolean(key), defaults.stringMap(key)};
}

// Counts the getters that returned a value, from 0 to 6; a stored string that only string()
// answers gives 1.
int answered(const Reads& reads)
{
    return int(reads.data.has_value()) + int(reads.string.has_value()) + int(reads.stringList.has_value())
        + int(reads.integer.has_value()) + int(reads.boolean.has_value()) + int(reads.stringMap.has_value());
}

} // namespace

TEST_F(UserDefaultsTest, EachTypeSurvivesAReloadAndOnlyItsOwnReadAnswers)
{
    // The length is given because the bytes start with a NUL, which would end a char* constructor
    // at once.
    const QByteArray binary("\x00\x01\xfe\xff{\"}", 7);
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> write;
        std::function<bool(const Reads&)> readsBack;
    };
    // Empty values and integer extremes are included; (1 << 53) + 1 is the first integer a double
    // cannot hold exactly, so that case fails if an integer passes through a double on the way to
    // disk.
    const Case cases[] = {
        {"data with every kind of byte", [&](UserDefaults& d) { d.setData("k", binary); },
         [&](const Reads& r) { return r.data == binary; }},
        {"empty data", [](UserDefaults& d) { d.setData("k", QByteArray()); },
         [](const Reads& r) { return r.data == QByteArray(); }},
        {"string", [](UserDefaults& d) { d.setString("k", QStringLiteral("Zoë “quoted” 🎂")); },
         [](const Reads& r) { return r.string == QStringLiteral("Zoë “quoted” 🎂"); }},
        {"empty string", [](UserDefaults& d) { d.setString("k", QString()); },
         [](const Reads& r) { return r.string == QString(); }},
        {"string list", [](UserDefaults& d) { d.setStringList("k", {"2026|p:5551234567", "", "b"}); },
         [](const Reads& r) { return r.stringList == QStringList{"2026|p:5551234567", "", "b"}; }},
        {"empty string list", [](UserDefaults& d) { d.setStringList("k", {}); },
         [](const Reads& r) { return r.stringList == QStringList{}; }},
        {"largest integer", [](UserDefaults& d) { d.setInteger("k", std::numeric_limits<qint64>::max()); },
         [](const Reads& r) { return r.integer == std::numeric_limits<qint64>::max(); }},
        {"smallest integer", [](UserDefaults& d) { d.setInteger("k", std::numeric_limits<qint64>::min()); },
         [](const Reads& r) { return r.integer == std::numeric_limits<qint64>::min(); }},
        {"integer past double precision", [](UserDefaults& d) { d.setInteger("k", (qint64(1) << 53) + 1); },
         [](const Reads& r) { return r.integer == (qint64(1) << 53) + 1; }},
        {"false", [](UserDefaults& d) { d.setBool("k", false); },
         [](const Reads& r) { return r.boolean == false; }},
        {"string map", [](UserDefaults& d) { d.setStringMap("k", {{"contact-1", "event-9"}, {"", "x"}}); },
         [](const Reads& r) { return r.stringMap == QMap<QString, QString>{{"contact-1", "event-9"}, {"", "x"}}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no file, or the previous case's "k" would still be there under
        // another type.
        QFile::remove(path());
        {
            // The inner scope destroys this instance before the reload, so the second one sees
            // only what the first left in the file.
            UserDefaults defaults(path());
            c.write(defaults);
            EXPECT_TRUE(c.readsBack(readAll(defaults, "k")));
        }
        UserDefaults reloaded(path());
        const Reads reads = readAll(reloaded, "k");
        EXPECT_TRUE(c.readsBack(reads));
        // Checks that, for example, a stored false does not also read as integer 0 and empty data
        // does not read as an empty string.
        EXPECT_EQ(answered(reads), 1) << "a read of another type must answer nothing";
        EXPECT_TRUE(reloaded.contains("k"));
    }
}

TEST_F(UserDefaultsTest, ASetterReplacesAValueOfAnotherTypeAndRemoveForgetsIt)
{
    UserDefaults defaults(path());
    defaults.setString("away.voicemailName", "Sam");
    // A setter of another type replaces the entry, so the string read now answers nothing.
    defaults.setInteger("away.voicemailName", 7);
    EXPECT_EQ(defaults.string("away.voicemailName"), std::nullopt);
    EXPECT_EQ(defaults.integer("away.voicemailName"), 7);

    defaults.setBool("other", true);
    // After the reload, keys() lists only "other", which shows the removal reached the file and
    // left other entries alone.
    defaults.remove("away.voicemailName");
    UserDefaults reloaded(path());
    EXPECT_FALSE(reloaded.contains("away.voicemailName"));
    EXPECT_EQ(reloaded.boolean("other"), true);
    EXPECT_EQ(reloaded.keys(), QStringList{"other"});
}

TEST_F(UserDefaultsTest, EntriesThatDoNotHoldTheirTypeReadAsAbsentAndAreKept)
{
    // Each entry is malformed in its own way except plainNumber, the one well-formed single-type
    // entry.
    writeFile(R"({
        "notObject": 5,
        "badBase64": {"data": "***"},
        "mapWithNumber": {"stringMap": {"a": "x", "b": 1}},
        "listWithNumber": {"stringList": ["a", 2]},
        "fraction": {"integer": 1.5},
        "textNotNumber": {"integer": "12x"},
        "plainNumber": {"integer": 42},
        "twoTypes": {"string": "a", "bool": true},
        "futureType": {"date": 12345}
    })");
    UserDefaults defaults(path());
    // Every listed key counts as present, yet no typed read answers; twoTypes fails although
    // either half alone would be valid, and futureType names a type no getter knows.
    for (const char* key : {"notObject", "badBase64", "mapWithNumber", "listWithNumber", "fraction",
                            "textNotNumber", "twoTypes", "futureType"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(defaults.contains(key));
        EXPECT_EQ(answered(readAll(defaults, key)), 0);
    }
    EXPECT_EQ(defaults.integer("plainNumber"), 42);

    // A change elsewhere in the file leaves entries this version cannot read as they were.
    defaults.setString("new", "v");
    // The raw file is parsed directly to show that unreadable entries were written back as they
    // were, not dropped, when "new" was saved.
    const QJsonObject saved = QJsonDocument::fromJson(readFile()).object();
    EXPECT_EQ(saved.value("futureType").toObject().value("date").toInt(), 12345);
    EXPECT_EQ(saved.value("notObject").toInt(), 5);
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsSetAsideBeforeTheFirstChange)
{
    const QByteArray garbage("{\"circles.v1\": {\"data\": \"e30=\"}, truncated");
    writeFile(garbage);
    // The truncated JSON cannot be parsed, so the store starts empty; constructing and reading
    // leave the file untouched.
    UserDefaults defaults(path());
    EXPECT_FALSE(defaults.contains("circles.v1"));
    EXPECT_EQ(readFile(), garbage) << "reading alone must not touch the file";

    // The first successful write moves the old file aside under a "defaults.json.bad-" name;
    // exactly one such file must exist and hold the original bytes.
    EXPECT_TRUE(defaults.setString("family.myName", "Ann"));
    const QStringList aside = QDir(home.configDir() + "/Velmora").entryList({"defaults.json.bad-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(home.configDir() + "/Velmora/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
    // A temporary instance reloads to show the new file holds the value just set.
    EXPECT_EQ(UserDefaults(path()).string("family.myName"), "Ann");
}

TEST_F(UserDefaultsTest, TheFileIsPrivateToTheUser)
{
    UserDefaults defaults(path());
    defaults.setString("family.myName", "Ann");
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &info), 0);
    // Only the permission bits are compared: 0600 means read and write for the owner and nothing
    // for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(UserDefaultsTest, AWriteThatFailsIsReportedAndTheValueKeptForTheNextOne)
{
    // The folder cannot be created: a file stands where it should be.
    QFile blocker(home.configDir() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent of this path is a regular file, so the folder cannot be made; the setter returns
    // false while the value stays readable in memory.
    UserDefaults defaults(home.configDir() + "/blocked/defaults.json");
    EXPECT_FALSE(defaults.setString("a", "1"));
    EXPECT_EQ(defaults.string("a"), "1");
}

TEST_F(UserDefaultsTest, ChangedIsSignalledOncePerRealChange)
{
    UserDefaults defaults(path());
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.setString("a", "1");
    defaults.setString("a", "1");
    defaults.remove("missing");
    defaults.remove("a");
    // Four calls give two signals: setting the same value again and removing a missing key are no
    // changes.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), "a");
    EXPECT_EQ(spy.at(1).at(0).toString(), "a");
}

TEST_F(UserDefaultsTest, ChangesUnderABatchReachTheFileTogetherWhenTheLastBatchEnds)
{
    UserDefaults defaults(path());
    defaults.setString("kept", "before");
    const QByteArray before = readFile();
    {
        // Batches nest; the file is written only when the outermost one is destroyed, not when the
        // inner one ends.
        const UserDefaults::WriteBatch outer(defaults);
        {
            const UserDefaults::WriteBatch inner(defaults);
            EXPECT_TRUE(defaults.setInteger("row", 7));
            EXPECT_TRUE(defaults.remove("kept"));
        }
        EXPECT_EQ(defaults.integer("row"), 7); // read back at once
        // The file still holds the content saved before the batches, though the inner batch has
        // already ended.
        EXPECT_EQ(readFile(), before);         // the file waits for the outer batch
    }
    const UserDefaults reloaded(path());
    EXPECT_EQ(reloaded.integer("row"), 7);
    EXPECT_FALSE(reloaded.contains("kept"));
}

TEST_F(UserDefaultsTest, TheStandardInstanceLivesInTheConfigFolder)
{
    EXPECT_EQ(UserDefaults::standardFilePath(), home.configDir() + "/Velmora/defaults.json");
}
