#include "platform/KeyValueStore.h"

#include "support/KeyValueTesting.h"
#include "support/TestHome.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>

namespace {

constexpr int kWatcherWaitMs = 60000;

class KeyValueStoreTest : public ::testing::Test {
protected:
    QString path() const { return home.dataDir() + "/Velmora/cloud/kvs.json"; }

    QByteArray readFile() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TestHome home;
};

QStringList keysOf(const QSignalSpy& spy, int index)
{
    return spy.at(index).at(0).toStringList();
}

// Every key announced so far, each signal's keys in order.
QStringList announcedKeys(const QSignalSpy& spy)
{
    QStringList keys;
    for (int i = 0; i < spy.count(); ++i)
        keys += keysOf(spy, i);
    return keys;
}

KeyValueStore::ChangeReason reasonOf(const QSignalSpy& spy, int index)
{
    return spy.at(index).at(1).value<KeyValueStore::ChangeReason>();
}

} // namespace

TEST_F(KeyValueStoreTest, EachTypeSurvivesAReloadAndReadsOnlyAsItself)
{
    const QByteArray payload("{\"updatedAt\":1}\x00\xff", 17);
    {
        KeyValueStore store(path());
        store.setNumber("sent.5551234567.2026-03-05", 1772700000.25);
        store.setData("sync.settings.v1", payload);
        store.setString("s", QStringLiteral("Zoë 🎂"));
        store.setBool("b", false);
        // The copy shows a change at once; the worker writes it (at the latest when the store closes).
        EXPECT_EQ(store.string("s"), QStringLiteral("Zoë 🎂"));
    }
    KeyValueStore store(path());
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(store.number("sent.5551234567.2026-03-05"), 1772700000.25);
    EXPECT_EQ(store.data("sync.settings.v1"), payload);
    EXPECT_EQ(store.string("s"), QStringLiteral("Zoë 🎂"));
    EXPECT_EQ(store.boolean("b"), false);

    // Wrong-type reads answer nothing, though the key is there.
    EXPECT_TRUE(store.contains("sync.settings.v1"));
    EXPECT_EQ(store.string("sync.settings.v1"), std::nullopt);
    EXPECT_EQ(store.number("s"), std::nullopt);
    EXPECT_EQ(store.data("b"), std::nullopt);
    EXPECT_EQ(store.boolean("sent.5551234567.2026-03-05"), std::nullopt);
    EXPECT_FALSE(store.contains("missing"));

    // The snapshot keeps each value's type, so a reader can tell a number from anything else.
    const QVariantMap snapshot = store.snapshot();
    EXPECT_EQ(snapshot.size(), 4);
    EXPECT_EQ(snapshot.value("sent.5551234567.2026-03-05").typeId(), QMetaType::Double);
    EXPECT_EQ(snapshot.value("sync.settings.v1").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(snapshot.value("s").typeId(), QMetaType::QString);
    EXPECT_EQ(snapshot.value("b").typeId(), QMetaType::Bool);

    store.remove("s");
    EXPECT_FALSE(store.contains("s"));
    ASSERT_TRUE(settle(store));
    EXPECT_FALSE(StoredFile(path()).contains("s"));

    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(KeyValueStoreTest, ANumberThatIsNotFiniteIsNotStored)
{
    KeyValueStore store(path());
    store.setNumber("n", 1);
    store.setNumber("n", std::nan(""));
    store.setNumber("m", INFINITY);
    EXPECT_EQ(store.number("n"), 1);
    EXPECT_FALSE(store.contains("m"));
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(StoredFile(path()).number("n"), 1);
    EXPECT_FALSE(StoredFile(path()).contains("m"));
}

TEST_F(KeyValueStoreTest, AWriteIsAnnouncedToTheOtherDeviceAndNeverToTheWriter)
{
    KeyValueStore mine(path());
    KeyValueStore other(path());
    ASSERT_TRUE(settle(mine));
    ASSERT_TRUE(settle(other));
    QSignalSpy mineSpy(&mine, &KeyValueStore::changedExternally);
    QSignalSpy otherSpy(&other, &KeyValueStore::changedExternally);

    other.setData("holidays.v1", "{}");
    ASSERT_TRUE(serveEventsUntil([&] { return mineSpy.count() == 1; }, kWatcherWaitMs)) << mineSpy.count();
    EXPECT_EQ(keysOf(mineSpy, 0), QStringList{"holidays.v1"});
    EXPECT_EQ(reasonOf(mineSpy, 0), KeyValueStore::ChangeReason::serverChange);
    EXPECT_EQ(mine.data("holidays.v1"), QByteArray("{}"));
    EXPECT_EQ(otherSpy.count(), 0);

    mine.remove("holidays.v1");
    ASSERT_TRUE(serveEventsUntil([&] { return otherSpy.count() == 1; }, kWatcherWaitMs)) << otherSpy.count();
    EXPECT_EQ(keysOf(otherSpy, 0), QStringList{"holidays.v1"});
    EXPECT_FALSE(other.contains("holidays.v1"));

    // A later change arrives as the next single signal: nothing was repeated or left over in between.
    other.setBool("later", true);
    ASSERT_TRUE(serveEventsUntil([&] { return mineSpy.count() == 2; }, kWatcherWaitMs)) << mineSpy.count();
    EXPECT_EQ(keysOf(mineSpy, 1), QStringList{"later"});
    ASSERT_TRUE(settle(other));
    EXPECT_EQ(otherSpy.count(), 1);
}

// A burst of changes from one device reaches the other as few announcements (the file is read again only
// once it is quiet), together naming every key changed and none twice in one.
TEST_F(KeyValueStoreTest, ABurstOfWritesIsAnnouncedWithEveryKey)
{
    KeyValueStore mine(path());
    KeyValueStore other(path());
    ASSERT_TRUE(settle(mine));
    ASSERT_TRUE(settle(other));
    QSignalSpy spy(&mine, &KeyValueStore::changedExternally);

    other.setString("a", "1");
    other.setString("b", "1");
    other.setString("a", "2");
    other.setNumber("c", 3);
    ASSERT_TRUE(serveEventsUntil([&] { return mine.number("c") == 3 && mine.string("a") == "2"; }, kWatcherWaitMs));
    const auto distinctAnnounced = [&spy] {
        const QStringList keys = announcedKeys(spy);
        return QSet<QString>(keys.cbegin(), keys.cend()).size();
    };
    ASSERT_TRUE(serveEventsUntil([&] { return distinctAnnounced() == 3; }, kWatcherWaitMs));
    for (int i = 0; i < spy.count(); ++i) {
        const QStringList keys = keysOf(spy, i);
        EXPECT_EQ(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());
        for (const QString& key : keys)
            EXPECT_TRUE(key == "a" || key == "b" || key == "c") << key.toStdString();
    }

    const int before = spy.count();
    other.setString("d", "1");
    ASSERT_TRUE(serveEventsUntil([&] { return spy.count() == before + 1; }, kWatcherWaitMs));
    EXPECT_EQ(keysOf(spy, before), QStringList{"d"});
}

TEST_F(KeyValueStoreTest, AWriteMergesOnlyItsOwnChangesIntoWhatOthersWrote)
{
    KeyValueStore mine(path());
    KeyValueStore other(path());
    ASSERT_TRUE(settle(mine));
    ASSERT_TRUE(settle(other));
    QSignalSpy mineSpy(&mine, &KeyValueStore::changedExternally);
    QSignalSpy otherSpy(&other, &KeyValueStore::changedExternally);

    mine.setString("x", "1");
    ASSERT_TRUE(serveEventsUntil([&] { return otherSpy.count() == 1; }, kWatcherWaitMs)) << otherSpy.count();

    // Before either device has seen the other's change: one removes x, the other adds y. Writing y must
    // neither lose the removal (bring x back) nor drop anything the other device wrote.
    other.remove("x");
    other.setString("z", "1");
    mine.setString("y", "1");
    ASSERT_TRUE(settle(other));
    ASSERT_TRUE(settle(mine));

    const StoredFile file(path());
    EXPECT_FALSE(file.contains("x"));
    EXPECT_EQ(file.string("y"), "1");
    EXPECT_EQ(file.string("z"), "1");
    EXPECT_FALSE(mine.contains("x"));
    EXPECT_EQ(mine.string("z"), "1");

    // Each learns of the other's keys only, whichever wrote first.
    ASSERT_TRUE(serveEventsUntil([&] { return announcedKeys(mineSpy).size() >= 2; }, kWatcherWaitMs));
    QStringList mineHeard = announcedKeys(mineSpy);
    mineHeard.sort();
    EXPECT_EQ(mineHeard, (QStringList{"x", "z"}));
    ASSERT_TRUE(serveEventsUntil([&] { return announcedKeys(otherSpy).size() >= 2; }, kWatcherWaitMs));
    EXPECT_EQ(announcedKeys(otherSpy), (QStringList{"x", "y"}));
}

TEST_F(KeyValueStoreTest, SynchronizeTakesOverOtherDevicesWritesAndAnnouncesThemOnce)
{
    KeyValueStore mine(path());
    KeyValueStore other(path());
    ASSERT_TRUE(settle(mine));
    ASSERT_TRUE(settle(other));
    QSignalSpy spy(&mine, &KeyValueStore::changedExternally);

    other.setNumber("sent.1.2026-03-05", 5);
    ASSERT_TRUE(settle(other));
    const QFuture<bool> synchronized = mine.synchronizeAsync();
    ASSERT_TRUE(serveEventsUntil([&] { return synchronized.isFinished(); }));
    EXPECT_TRUE(synchronized.result());
    EXPECT_EQ(mine.number("sent.1.2026-03-05"), 5);

    ASSERT_TRUE(serveEventsUntil([&] { return spy.count() == 1; }, kWatcherWaitMs)) << spy.count();
    EXPECT_EQ(keysOf(spy, 0), QStringList{"sent.1.2026-03-05"});
    other.setNumber("next", 1);
    ASSERT_TRUE(serveEventsUntil([&] { return spy.count() == 2; }, kWatcherWaitMs)) << spy.count();
    EXPECT_EQ(keysOf(spy, 1), QStringList{"next"});
}

// A file that does not parse, or is too large to be one of this store's (a million entries took 1.8 GB and
// a minute to read), is not used and is kept aside at the next write.
TEST_F(KeyValueStoreTest, AnUnreadableOrOversizedFileIsSetAsideAndNotOverwritten)
{
    const QByteArray oversized = "{\"entries\": {\"a\": {\"string\": \"0\"}}}"
        + QByteArray(KeyValueStore::maxFileBytes, ' ');
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {{"cut short", "{\"entries\": {\"a\": "}, {"oversized", oversized}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = home.dataDir() + "/Velmora/cloud";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        {
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        KeyValueStore store(path());
        const QFuture<bool> first = store.synchronizeAsync();
        ASSERT_TRUE(serveEventsUntil([&] { return first.isFinished(); }));
        EXPECT_FALSE(first.result());
        EXPECT_TRUE(store.snapshot().isEmpty());
        EXPECT_EQ(readFile(), c.content);

        store.setString("a", "1");
        const QFuture<bool> second = store.synchronizeAsync();
        ASSERT_TRUE(serveEventsUntil([&] { return second.isFinished(); }));
        EXPECT_TRUE(second.result());
        const QStringList aside = QDir(folder).entryList({"kvs.json.bad-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder + "/" + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.content);
        EXPECT_EQ(StoredFile(path()).string("a"), "1");
    }
}

TEST_F(KeyValueStoreTest, AFifoInPlaceOfTheFileIsNotWaitedOn)
{
    QDir().mkpath(home.dataDir() + "/Velmora/cloud");
    ASSERT_EQ(mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    KeyValueStore store(path());
    const QFuture<bool> first = store.synchronizeAsync();
    ASSERT_TRUE(serveEventsUntil([&] { return first.isFinished(); }));
    EXPECT_FALSE(first.result());
    store.setString("a", "1");
    ASSERT_TRUE(settle(store));
    EXPECT_EQ(StoredFile(path()).string("a"), "1");
}

// What sits at the lock's path is never opened blocking nor followed: something that is not a regular file is
// set aside and a lock file of our own takes its place, so writes go on.
TEST_F(KeyValueStoreTest, ALockPathThatIsNoRegularFileIsSetAsideAndWritesGoOn)
{
    const QString lockPath = path() + ".lock";
    const QString target = home.path() + "/elsewhere";
    struct Case {
        const char* name;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"FIFO", [&] { return mkfifo(QFile::encodeName(lockPath).constData(), 0600) == 0; }},
        {"link", [&] { return QFile::link(target, lockPath); }},
        {"folder", [&] { return QDir().mkpath(lockPath); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home.dataDir() + "/Velmora/cloud").removeRecursively();
        QDir().mkpath(home.dataDir() + "/Velmora/cloud");
        ASSERT_TRUE(c.make());
        KeyValueStore store(path());
        store.setString("a", c.name);
        ASSERT_TRUE(settle(store));
        EXPECT_EQ(StoredFile(path()).string("a"), c.name);
        EXPECT_TRUE(QFileInfo(lockPath).isFile() && !QFileInfo(lockPath).isSymLink());
        EXPECT_EQ(QFileInfo(lockPath).size(), 0); // nothing is written to it, so nothing to sync
        EXPECT_EQ(QDir(home.dataDir() + "/Velmora/cloud").entryList({"kvs.json.lock.bad-*"}, QDir::AllEntries | QDir::System).size(), 1);
        EXPECT_FALSE(QFileInfo::exists(target)); // the link's target was not made
    }
}

// Another program's file may hold any number where the last writer's sequence or the file's version
// belongs; none of them may be taken for this device's own last write, and none may break the read (1e19
// does not fit an integer).
TEST_F(KeyValueStoreTest, AnySequenceNumberInTheFileIsReadSafely)
{
    const QJsonValue sequences[] = {1e19, -1e19, -3, 2.5, 0, 1, "1", QJsonValue::Null};
    for (const QJsonValue& sequence : sequences) {
        SCOPED_TRACE(QJsonDocument(QJsonObject{{"s", sequence}}).toJson().constData());
        QFile::remove(path());
        KeyValueStore mine(path());
        ASSERT_TRUE(settle(mine));
        const QJsonObject root{{"entries", QJsonObject{{"k", QJsonObject{{"string", "theirs"}}}}},
                               {"lastWrite", QJsonObject{{"writer", "other-device"}, {"sequence", sequence}}},
                               {"version", sequence}};
        QSaveFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(root).toJson());
        ASSERT_TRUE(file.commit());
        ASSERT_TRUE(settle(mine));
        EXPECT_EQ(mine.string("k"), "theirs");
        mine.setString("mine", "1");
        ASSERT_TRUE(settle(mine));
        EXPECT_EQ(StoredFile(path()).string("k"), "theirs");
        EXPECT_EQ(StoredFile(path()).string("mine"), "1");
    }
}

// Run as a child process by the test below: writes numbered keys into the file it is given.
TEST(KeyValueStoreWriterProcess, WritesTheKeysItIsAskedFor)
{
    const QString file = qEnvironmentVariable("VELMORA_KVS_WRITER_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "runs only as the child of KeyValueStoreTest.TwoProcessesWritingAtOnceLoseNoKey";
    const int count = qEnvironmentVariableIntValue("VELMORA_KVS_WRITER_COUNT");
    KeyValueStore store(file);
    for (int i = 0; i < count; ++i) {
        store.setNumber(QStringLiteral("child.%1").arg(i), i);
        // One write each, interleaving with the other process's.
        ASSERT_TRUE(settle(store));
    }
}

TEST_F(KeyValueStoreTest, TwoProcessesWritingAtOnceLoseNoKey)
{
    constexpr int kChildKeys = 40;
    KeyValueStore mine(path());
    ASSERT_TRUE(settle(mine));
    QSignalSpy spy(&mine, &KeyValueStore::changedExternally);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMORA_KVS_WRITER_FILE", path());
    environment.insert("VELMORA_KVS_WRITER_COUNT", QString::number(kChildKeys));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=KeyValueStoreWriterProcess.WritesTheKeysItIsAskedFor"});
    ASSERT_TRUE(child.waitForStarted(60000));

    int written = 0;
    while (child.state() != QProcess::NotRunning) {
        mine.setNumber(QStringLiteral("parent.%1").arg(written), written);
        ++written;
        ASSERT_TRUE(settle(mine));
    }
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

    const StoredFile file(path());
    for (int i = 0; i < kChildKeys; ++i)
        EXPECT_TRUE(file.contains(QStringLiteral("child.%1").arg(i))) << i;
    for (int i = 0; i < written; ++i)
        EXPECT_TRUE(file.contains(QStringLiteral("parent.%1").arg(i))) << i;

    // Everything the other process wrote is announced to this one, and nothing of its own.
    QSet<QString> announced;
    ASSERT_TRUE(serveEventsUntil(
        [&] {
            for (; !spy.isEmpty(); spy.removeFirst())
                for (const QString& key : spy.first().at(0).toStringList())
                    announced.insert(key);
            return announced.size() >= kChildKeys;
        },
        kWatcherWaitMs))
        << announced.size();
    for (const QString& key : announced)
        EXPECT_TRUE(key.startsWith("child.")) << key.toStdString();
    EXPECT_EQ(mine.snapshot().size(), kChildKeys + written);
}

TEST_F(KeyValueStoreTest, TheSharedInstanceLivesInTheDataFolderWithItsCopyOutsideTheSharedOne)
{
    EXPECT_EQ(KeyValueStore::standardFilePath(), home.dataDir() + "/Velmora/cloud/kvs.json");
    EXPECT_EQ(KeyValueStore::standardKeptCopyPath(), home.dataDir() + "/Velmora/kvs-copy.json");
}
