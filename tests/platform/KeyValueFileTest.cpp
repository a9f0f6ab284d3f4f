#include "platform/KeyValueFile.h"

#include "platform/FileLock.h"
#include "support/RaceAt.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using Step = FolderHandle::Step;
using Changes = KeyValueFile::Changes;
using Entries = KeyValueFile::Entries;

namespace {

const QString kMarker1 = QStringLiteral("sent.5551234567.2026-03-05");
const QString kMarker2 = QStringLiteral("sent.5559876543.2026-03-05");
const QString kMarker3 = QStringLiteral("sent.5550001111.2026-03-05");

class KeyValueFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folderPath()));
        ASSERT_TRUE(writeTestFile(precious(), "the user's own file"));
    }

    QString folderPath() const { return home.path() + "/cloud"; }
    QString path() const { return folderPath() + "/kvs.json"; }
    QString lockPath() const { return path() + ".lock"; }
    QString precious() const { return home.path() + "/precious.txt"; }
    QStringList inFolder(const QString& pattern) const
    {
        return QDir(folderPath()).entryList({pattern}, QDir::AllEntries | QDir::System);
    }

    // Writes one key under the lock, checking while the lock is held that the file at the lock's name is
    // the one locked: another holder finds it taken.
    KeyValueFile::Outcome writeOne(KeyValueFile& file, const QString& key, bool* heldAtTheName)
    {
        KeyValueFile::View view;
        return file.write({{key, KeyValueFile::Value(true)}}, [&](const Entries&, const Changes&) {
            FileLock other(FolderHandle::open(folderPath()), "kvs.json.lock");
            *heldAtTheName = other.tryLock() == FileLock::Result::busy;
            return Changes();
        }, {}, &view);
    }

    TestHome home;
};

// The lock file is swapped (for a FIFO, for a link to the user's file) between its open and its use: the
// write neither blocks nor follows the link, holds the lock on the file at the name, and keeps everything
// it found (what was swapped in is set aside, never deleted).
TEST_F(KeyValueFileTest, ALockFileSwappedWhileAWriteTakesItIsNeitherFollowedNorWaitedOn)
{
    struct Case {
        const char* name;
        Step step;
        std::function<bool()> put;
    };
    const Case cases[] = {
        {"FIFO after the open", Step::opened, [this] { return makeTestFifo(lockPath()); }},
        {"link after the open", Step::opened, [this] { return QFile::link(precious(), lockPath()); }},
        {"FIFO after the lock", Step::locked, [this] { return makeTestFifo(lockPath()); }},
        {"link after the lock", Step::locked, [this] { return QFile::link(precious(), lockPath()); }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        KeyValueFile file(path(), QString());
        const QString movedTo = folderPath() + QString("/moved-%1").arg(round);
        const int asideBefore = inFolder("kvs.json.lock.bad-*").size();
        bool held = false;
        {
            RaceAt swap(c.step, "kvs.json.lock", [&] {
                ASSERT_TRUE(QFile::rename(lockPath(), movedTo));
                ASSERT_TRUE(c.put());
            });
            const QString key = QString("sent.555000000%1.2026-03-05").arg(round);
            ASSERT_EQ(writeOne(file, key, &held), KeyValueFile::Outcome::done);
            EXPECT_EQ(file.read().entries.value(key), KeyValueFile::Value(true));
        }
        EXPECT_TRUE(held);
        EXPECT_TRUE(QFileInfo(lockPath()).isFile());
        EXPECT_FALSE(QFileInfo(lockPath()).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(movedTo));
        EXPECT_EQ(inFolder("kvs.json.lock.bad-*").size(), asideBefore + 1);
        EXPECT_EQ(readTestFile(precious()), "the user's own file");
    }
}

// A damaged file is set aside before it is replaced, but only the file that was read: one a sync tool put
// in its place meanwhile is neither moved nor overwritten, and the change waits for the next write.
TEST_F(KeyValueFileTest, OnlyTheDamagedFileThatWasReadIsSetAside)
{
    const QByteArray damaged = "{\"entries\": {\"a\": ";
    const QByteArray arrived = "{\"entries\":{\"b\":{\"string\":\"from the other device\"}},\"version\":7}";
    ASSERT_TRUE(writeTestFile(path(), damaged));
    ASSERT_TRUE(writeTestFile(folderPath() + "/arriving", arrived));
    KeyValueFile file(path(), QString());
    KeyValueFile::View view;
    {
        // The damaged file stays elsewhere, so the one arriving cannot get its inode.
        RaceAt swap(Step::settingAside, "kvs.json", [&] {
            ASSERT_TRUE(QFile::rename(path(), folderPath() + "/damaged"));
            ASSERT_TRUE(QFile::rename(folderPath() + "/arriving", path()));
        });
        EXPECT_EQ(file.write({{"a", KeyValueFile::Value(QString("mine"))}}, {}, {}, &view),
                  KeyValueFile::Outcome::failed);
    }
    EXPECT_EQ(readTestFile(path()), arrived);
    EXPECT_EQ(readTestFile(folderPath() + "/damaged"), damaged);
    EXPECT_TRUE(inFolder("kvs.json.bad-*").isEmpty());

    // The next write finds the good file and merges into it.
    ASSERT_EQ(file.write({{"a", KeyValueFile::Value(QString("mine"))}}, {}, {}, &view), KeyValueFile::Outcome::done);
    EXPECT_EQ(view.entries.value("a"), KeyValueFile::Value(QString("mine")));
    EXPECT_EQ(view.entries.value("b"), KeyValueFile::Value(QString("from the other device")));

    // Without a swap, the damaged file is kept aside as it was.
    ASSERT_TRUE(writeTestFile(path(), damaged));
    ASSERT_EQ(file.write({{"c", KeyValueFile::Value(true)}}, {}, {}, &view), KeyValueFile::Outcome::done);
    const QStringList aside = inFolder("kvs.json.bad-*");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readTestFile(folderPath() + "/" + aside.first()), damaged);
}

// Garbage over a key (a block of zeros, bytes that are no text) never makes a key with control characters in
// it: the file's other entries are read (the JSON reader takes control characters in a string, so a file
// can still parse), and a write does not carry the garbled key on.
TEST_F(KeyValueFileTest, AGarbledKeyIsNeitherReadNorWrittenBack)
{
    const QByteArray good = "{\"entries\":{\"" + kMarker1.toUtf8() + "\":{\"bool\":true},\"" + kMarker2.toUtf8()
        + "\":{\"bool\":true},\"" + kMarker3.toUtf8() + "\":{\"bool\":true}},\"version\":3}";
    const qsizetype second = good.indexOf(kMarker2.toUtf8());
    struct Case {
        const char* name;
        qsizetype at;
        QByteArray garbage;
    };
    const Case cases[] = {
        {"zeros inside a key", second + 8, QByteArray(6, '\0')},
        {"zeros from a key into its value", second + 20, QByteArray(12, '\0')},
        {"bytes that are no text inside a key", second + 8, QByteArray(4, '\xff')},
        {"a control character inside a key", second + 8, QByteArray("\x01\x1f")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = good;
        bytes.replace(c.at, c.garbage.size(), c.garbage);
        ASSERT_TRUE(writeTestFile(path(), bytes));
        KeyValueFile file(path(), QString());
        EXPECT_EQ(file.read().entries.keys(), QStringList({kMarker3, kMarker1}));

        KeyValueFile::View view;
        ASSERT_EQ(file.write({{kMarker2, KeyValueFile::Value(true)}}, {}, {}, &view), KeyValueFile::Outcome::done);
        const QJsonObject written = QJsonDocument::fromJson(readTestFile(path())).object().value("entries").toObject();
        EXPECT_EQ(written.keys(), QStringList({kMarker3, kMarker1, kMarker2}));
    }
}

} // namespace
