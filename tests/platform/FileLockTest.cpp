#include "platform/FileLock.h"

#include "support/RaceAt.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <future>
#include <thread>

using Result = FileLock::Result;
using Step = FolderHandle::Step;

namespace {

class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folderPath()));
        ASSERT_TRUE(writeTestFile(precious(), "the user's own file"));
    }

    QString folderPath() const { return home.path() + "/cloud"; }
    QString lockPath() const { return folderPath() + "/kvs.json.lock"; }
    QString precious() const { return home.path() + "/precious.txt"; }
    FolderHandle folder() const { return FolderHandle::open(folderPath()); }
    // Everything in the folder but the lock file: what was set aside.
    QStringList setAside() const { return QDir(folderPath()).entryList({"kvs.json.lock.bad-*"}, QDir::AllEntries | QDir::System); }

    TestHome home;
};

// Two holders (two objects, as two processes would be: flock is per open file) never hold it at once; a
// holder on another thread gets it once the first lets go.
TEST_F(FileLockTest, OneHolderAtATime)
{
    FileLock first(folder(), "kvs.json.lock");
    FileLock second(folder(), "kvs.json.lock");
    ASSERT_EQ(first.tryLock(), Result::locked);
    EXPECT_TRUE(first.isLocked());
    EXPECT_EQ(second.tryLock(), Result::busy);
    EXPECT_EQ(second.lock(QDeadlineTimer(20)), Result::busy);
    // A waiter with no deadline stops when it says so (a store closing).
    int asked = 0;
    EXPECT_EQ(second.lock(QDeadlineTimer(QDeadlineTimer::Forever), [&] { return ++asked == 3; }), Result::busy);
    EXPECT_EQ(asked, 3);

    std::promise<void> started;
    auto waited = std::async(std::launch::async, [&] {
        started.set_value();
        return second.lock(QDeadlineTimer(QDeadlineTimer::Forever));
    });
    started.get_future().wait();
    first.unlock();
    EXPECT_EQ(waited.get(), Result::locked);
    EXPECT_EQ(first.tryLock(), Result::busy);
    second.unlock();
    EXPECT_EQ(first.tryLock(), Result::locked);
    EXPECT_TRUE(QFileInfo(lockPath()).isFile());
    EXPECT_TRUE(setAside().isEmpty());
}

// Whatever else stands at the lock's name is set aside, never opened blocking, followed or deleted, and a
// lock file of our own takes its place.
TEST_F(FileLockTest, SomethingElseAtTheNameIsSetAsideAndReplacedByALockFile)
{
    struct Case {
        const char* name;
        std::function<bool()> put;
    };
    const Case cases[] = {
        {"a FIFO", [this] { return makeTestFifo(lockPath()); }},
        {"a link to the user's file", [this] { return QFile::link(precious(), lockPath()); }},
        {"a dangling link", [this] { return QFile::link(home.path() + "/gone", lockPath()); }},
        {"a folder", [this] { return QDir().mkpath(lockPath() + "/inside"); }},
    };
    int expectedAside = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(lockPath());
        ASSERT_TRUE(c.put());
        FileLock lock(folder(), "kvs.json.lock");
        ASSERT_EQ(lock.tryLock(), Result::locked) << qPrintable(lock.problem());
        EXPECT_TRUE(QFileInfo(lockPath()).isFile());
        EXPECT_FALSE(QFileInfo(lockPath()).isSymLink());
        EXPECT_EQ(setAside().size(), ++expectedAside);
        EXPECT_EQ(readTestFile(precious()), "the user's own file");
        EXPECT_FALSE(QFileInfo::exists(home.path() + "/gone"));
    }
}

// Between opening the lock file and locking it, the file at its name is swapped (for a FIFO, for a link):
// the lock notices that it holds a file no one else looks at, and takes the lock again on what is at the
// name, setting that aside first when it is no lock file. Nothing blocks, nothing is deleted.
TEST_F(FileLockTest, ALockFileSwappedBeforeTheLockCountsIsLockedAgain)
{
    struct Case {
        const char* name;
        Step step;
        std::function<bool()> put;
        int setAside;
    };
    const Case cases[] = {
        {"FIFO after the open", Step::opened, [this] { return makeTestFifo(lockPath()); }, 1},
        {"FIFO after the lock", Step::locked, [this] { return makeTestFifo(lockPath()); }, 1},
        {"link after the lock", Step::locked, [this] { return QFile::link(precious(), lockPath()); }, 1},
        {"new lock file after the lock", Step::locked, [this] { return writeTestFile(lockPath(), ""); }, 0},
    };
    int moved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : setAside())
            ASSERT_TRUE(QFile::remove(folderPath() + "/" + name));
        QFile::remove(lockPath());
        FileLock lock(folder(), "kvs.json.lock");
        const QString movedTo = folderPath() + QString("/moved-%1").arg(++moved);
        RaceAt swap(c.step, "kvs.json.lock", [&] {
            ASSERT_TRUE(QFile::rename(lockPath(), movedTo));
            ASSERT_TRUE(c.put());
        });
        ASSERT_EQ(lock.tryLock(), Result::locked) << qPrintable(lock.problem());
        // The lock holds on the file at the name: a second holder finds it taken.
        FileLock other(folder(), "kvs.json.lock");
        EXPECT_EQ(other.tryLock(), Result::busy);
        EXPECT_TRUE(QFileInfo(lockPath()).isFile());
        EXPECT_FALSE(QFileInfo(lockPath()).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(movedTo));
        EXPECT_EQ(setAside().size(), c.setAside);
        EXPECT_EQ(readTestFile(precious()), "the user's own file");
    }
}

// A folder that cannot be reached is a failure with its reason, not a wait.
TEST_F(FileLockTest, AFolderThatIsNotThereFailsAtOnce)
{
    FileLock lock(FolderHandle::open(home.path() + "/missing"), "kvs.json.lock");
    EXPECT_EQ(lock.lock(QDeadlineTimer(QDeadlineTimer::Forever)), Result::failed);
    EXPECT_TRUE(lock.problem().contains(home.path() + "/missing")) << qPrintable(lock.problem());
}

} // namespace
