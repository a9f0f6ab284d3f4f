#include "platform/FolderHandle.h"

#include "support/RaceAt.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>

using Access = FolderHandle::Access;
using State = FolderHandle::State;
using Status = FolderHandle::Status;
using Step = FolderHandle::Step;

namespace {

bool isLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

class FolderHandleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(shared() + "/users/zones"));
        ASSERT_TRUE(QDir().mkpath(outside()));
        ASSERT_TRUE(writeTestFile(precious(), "the user's own file"));
    }

    QString shared() const { return home.path() + "/shared"; }
    QString outside() const { return home.path() + "/outside"; }
    QString precious() const { return outside() + "/precious.txt"; }

    TestHome home;
};

// Whatever stands where a level of the walk should be, the walk stops there and says which: missing is
// missing, anything but a real folder is covered, and nothing is made through it.
TEST_F(FolderHandleTest, AWalkStopsAtTheFirstLevelThatIsNotARealFolder)
{
    struct Case {
        const char* name;
        std::function<bool(const QString& level)> put; // what stands at users/zones
        State state;
        const char* problem;
    };
    const Case cases[] = {
        {"a folder", [](const QString& level) { return QDir().mkpath(level); }, State::open, ""},
        {"nothing", [](const QString&) { return true; }, State::missing, "is missing"},
        {"a link to a folder", [this](const QString& level) { return QFile::link(outside(), level); }, State::covered, "a link"},
        {"a dangling link", [this](const QString& level) { return QFile::link(outside() + "/gone", level); }, State::covered, "a link"},
        {"a file", [](const QString& level) { return writeTestFile(level, "x"); }, State::covered, "a file"},
        {"a FIFO", [](const QString& level) { return makeTestFifo(level); }, State::covered, "a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString level = shared() + "/users/zones";
        QFile::remove(level);
        QDir(level).removeRecursively();
        ASSERT_TRUE(c.put(level));

        const FolderHandle root = FolderHandle::open(shared());
        ASSERT_TRUE(root.isOpen());
        const FolderHandle walked = root.folder("users/zones/z-1");
        const FolderHandle zones = root.folder("users/zones");
        EXPECT_EQ(zones.state(), c.state);
        EXPECT_TRUE(zones.problem().contains(c.problem)) << qPrintable(zones.problem());
        if (c.state != State::open) {
            EXPECT_TRUE(zones.problem().contains(level)) << qPrintable(zones.problem());
        }
        EXPECT_EQ(walked.state(), c.state == State::open ? State::missing : c.state);

        // Making the missing levels makes nothing through what covers one.
        const FolderHandle made = root.makeFolder("users/zones/z-1/records", Access::asFolderAllows);
        EXPECT_EQ(made.state(), c.state == State::missing ? State::open : c.state);
        EXPECT_EQ(namesIn(outside()), QStringList{"precious.txt"});
    }

    // A walk never climbs out of the folder.
    EXPECT_EQ(FolderHandle::open(shared()).folder("users/../../outside").state(), State::failed);
}

// The walk checks each level once and then uses its descriptor: a folder swapped for a link after it was
// opened redirects nothing, and what is read and written stays in the folder that was checked.
TEST_F(FolderHandleTest, AFolderSwappedForALinkAfterItWasOpenedRedirectsNothing)
{
    const QString records = shared() + "/users/zones";
    ASSERT_TRUE(writeTestFile(records + "/r-1.json", "record one"));
    ASSERT_TRUE(writeTestFile(outside() + "/r-1.json", "planted"));
    RaceAt swap(Step::opened, "zones", [&] {
        ASSERT_TRUE(QDir().rename(records, shared() + "/users/moved"));
        ASSERT_TRUE(QFile::link(outside(), records));
    });

    const FolderHandle folder = FolderHandle::open(shared()).folder("users/zones");
    ASSERT_TRUE(folder.isOpen()) << qPrintable(folder.problem());
    ASSERT_TRUE(isLink(records));

    EXPECT_EQ(folder.read("r-1.json", 100).bytes, "record one");
    ASSERT_TRUE(folder.write("r-2.json", "record two", Access::asFolderAllows));
    const std::optional<QList<FolderHandle::Entry>> entries = folder.entries();
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2);

    EXPECT_EQ(readTestFile(shared() + "/users/moved/r-2.json"), "record two");
    EXPECT_EQ(namesIn(outside()), (QStringList{"precious.txt", "r-1.json"}));
    EXPECT_EQ(readTestFile(outside() + "/r-1.json"), "planted");
    EXPECT_EQ(readTestFile(precious()), "the user's own file");

    // A new walk sees the link for what it is.
    EXPECT_EQ(FolderHandle::open(shared()).folder("users/zones").state(), State::covered);
}

// Whatever is put at a file's name, a read returns at once and reads only a regular file; one swapped for
// a FIFO after it was opened is still the file that was opened.
TEST_F(FolderHandleTest, AReadNeverBlocksAndReadsWhatItOpened)
{
    const FolderHandle folder = FolderHandle::open(shared());
    ASSERT_TRUE(writeTestFile(shared() + "/file.json", "contents"));
    ASSERT_TRUE(makeTestFifo(shared() + "/fifo.json"));
    ASSERT_TRUE(QFile::link(precious(), shared() + "/link.json"));

    struct Case {
        const char* name;
        FolderHandle::Links links;
        Status status;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"file.json", FolderHandle::Links::refuse, Status::ok, "contents"},
        {"fifo.json", FolderHandle::Links::refuse, Status::unreadable, {}},
        {"link.json", FolderHandle::Links::refuse, Status::unreadable, {}},
        {"link.json", FolderHandle::Links::follow, Status::ok, "the user's own file"},
        {"none.json", FolderHandle::Links::refuse, Status::missing, {}},
        {"..", FolderHandle::Links::refuse, Status::unreadable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderHandle::Read read = folder.read(c.name, 100, c.links);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.bytes, c.bytes);
    }
    // What was refused is named, so it can be set aside: the FIFO itself, not what replaced it.
    const FolderHandle::Read fifo = folder.read("fifo.json", 100);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(shared() + "/fifo.json").constData(), &info), 0);
    EXPECT_EQ(fifo.identity, FolderHandle::Identity::of(info));

    RaceAt swap(Step::opened, "file.json", [&] {
        ASSERT_TRUE(QFile::rename(shared() + "/file.json", shared() + "/moved.json"));
        ASSERT_TRUE(makeTestFifo(shared() + "/file.json"));
    });
    EXPECT_EQ(folder.read("file.json", 100).bytes, "contents");
}

// A replaced file is whole and has the mode it should: private, the folder's, or the old file's; whatever
// stood at the name (a link, a FIFO) is replaced and never written through; no temporary file stays.
TEST_F(FolderHandleTest, AWriteReplacesTheNameItselfWithTheModeItShouldHave)
{
    const FolderHandle folder = FolderHandle::open(shared());
    const mode_t umask = ::umask(022);
    struct Case {
        const char* name;
        std::function<bool(const QString& path)> put;
        Access access;
        mode_t mode;
    };
    const Case cases[] = {
        {"new, private", [](const QString&) { return true; }, Access::ownerOnly, 0600},
        {"new, as the folder allows", [](const QString&) { return true; }, Access::asFolderAllows, 0644},
        {"new, keeping the old mode", [](const QString&) { return true; }, Access::keepOrOwnerOnly, 0600},
        {"over a file others read, private",
         [](const QString& path) { return writeTestFile(path, "old") && ::chmod(QFile::encodeName(path), 0644) == 0; },
         Access::ownerOnly, 0600},
        {"over a file, keeping its mode",
         [](const QString& path) { return writeTestFile(path, "old") && ::chmod(QFile::encodeName(path), 0640) == 0; },
         Access::keepOrOwnerOnly, 0640},
        {"over a link to the user's file", [this](const QString& path) { return QFile::link(precious(), path); },
         Access::keepOrOwnerOnly, 0600},
        {"over a FIFO", [](const QString& path) { return makeTestFifo(path); }, Access::ownerOnly, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = shared() + "/target.json";
        QFile::remove(path);
        ASSERT_TRUE(c.put(path));
        QString error;
        ASSERT_TRUE(folder.write("target.json", "new contents", c.access, &error)) << qPrintable(error);
        EXPECT_EQ(readTestFile(path), "new contents");
        EXPECT_FALSE(isLink(path));
        EXPECT_EQ(modeOf(path), c.mode);
        EXPECT_EQ(readTestFile(precious()), "the user's own file");
        EXPECT_EQ(namesIn(shared()), (QStringList{"target.json", "users"}));
    }
    ::umask(umask);

    // A folder at the name is not replaced, and the failure says so.
    ASSERT_TRUE(QDir().mkpath(shared() + "/folder.json/inside"));
    QString error;
    EXPECT_FALSE(folder.write("folder.json", "x", Access::ownerOnly, &error));
    EXPECT_TRUE(error.contains(shared() + "/folder.json")) << qPrintable(error);
    EXPECT_TRUE(QFileInfo(shared() + "/folder.json/inside").isDir());

    // The longest names still get a temporary file beside them.
    const QString longest(255, u'n');
    ASSERT_TRUE(folder.write(longest, "long", Access::ownerOnly, &error)) << qPrintable(error);
    EXPECT_EQ(readTestFile(shared() + "/" + longest), "long");
    EXPECT_EQ(namesIn(shared()).size(), 4);
}

// A write a relative races (the target swapped for a link as the new file goes in) still lands in the folder
// it was given, in place of the name; a write that fails leaves the old file.
TEST_F(FolderHandleTest, AWriteLandsInItsFolderOrLeavesTheOldFile)
{
    const FolderHandle zones = FolderHandle::open(shared()).folder("users/zones");
    ASSERT_TRUE(writeTestFile(shared() + "/users/zones/target.json", "old"));
    {
        RaceAt swap(Step::replacing, "target.json", [&] {
            ASSERT_TRUE(QDir().rename(shared() + "/users/zones", shared() + "/users/moved"));
            ASSERT_TRUE(QFile::link(outside(), shared() + "/users/zones"));
        });
        ASSERT_TRUE(zones.write("target.json", "new", Access::ownerOnly));
    }
    EXPECT_EQ(readTestFile(shared() + "/users/moved/target.json"), "new");
    EXPECT_EQ(namesIn(outside()), QStringList{"precious.txt"});

    // A folder it may not write to: the old file stays as it was, and no temporary file is left.
    const FolderHandle moved = FolderHandle::open(shared() + "/users/moved");
    ASSERT_EQ(::chmod(QFile::encodeName(shared() + "/users/moved"), 0500), 0);
    QString error;
    const bool written = moved.write("target.json", "newer", Access::ownerOnly, &error);
    ::chmod(QFile::encodeName(shared() + "/users/moved"), 0700);
    if (::geteuid() != 0) {
        EXPECT_FALSE(written);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readTestFile(shared() + "/users/moved/target.json"), "new");
    }
    EXPECT_EQ(namesIn(shared() + "/users/moved"), QStringList{"target.json"});
}

// Setting aside moves only what was looked at, to a name nothing stands at: a file put in its place after
// the look stays where it is, and nothing is ever deleted.
TEST_F(FolderHandleTest, SettingAsideMovesOnlyWhatWasLookedAt)
{
    const FolderHandle folder = FolderHandle::open(shared());
    const QString path = shared() + "/kvs.json";
    ASSERT_TRUE(writeTestFile(path, "damaged"));
    const FolderHandle::Read damaged = folder.read("kvs.json", 100);
    ASSERT_EQ(damaged.status, Status::ok);

    // A good file comes in its place between the look and the move: it stays, and nothing is moved.
    {
        RaceAt swap(Step::settingAside, "kvs.json", [&] {
            ASSERT_TRUE(QFile::rename(path, shared() + "/elsewhere.json"));
            ASSERT_TRUE(writeTestFile(path, "good"));
        });
        QString problem;
        EXPECT_FALSE(folder.setAside("kvs.json", damaged.identity, &problem));
        EXPECT_TRUE(problem.contains("changed")) << qPrintable(problem);
    }
    EXPECT_EQ(readTestFile(path), "good");
    EXPECT_EQ(namesIn(shared()), (QStringList{"elsewhere.json", "kvs.json", "users"}));

    // What was looked at goes aside whole, to a name of its own.
    const FolderHandle::Read good = folder.read("kvs.json", 100);
    const std::optional<QString> aside = folder.setAside("kvs.json", good.identity);
    ASSERT_TRUE(aside);
    EXPECT_TRUE(QRegularExpression("^kvs\\.json\\.bad-\\d{8}T\\d{6}Z$").match(*aside).hasMatch()) << qPrintable(*aside);
    EXPECT_EQ(readTestFile(shared() + "/" + *aside), "good");
    EXPECT_FALSE(QFileInfo::exists(path));

    // A FIFO and a link are set aside as themselves.
    ASSERT_TRUE(makeTestFifo(path));
    ASSERT_TRUE(QFile::link(precious(), shared() + "/link.json"));
    for (const QString name : {"kvs.json", "link.json"}) {
        const FolderHandle::Read refused = folder.read(name, 100);
        ASSERT_EQ(refused.status, Status::unreadable);
        EXPECT_TRUE(folder.setAside(name, refused.identity));
        EXPECT_FALSE(QFileInfo::exists(shared() + "/" + name));
    }
    EXPECT_EQ(readTestFile(precious()), "the user's own file");
    EXPECT_EQ(namesIn(shared()).size(), 5);
}

TEST_F(FolderHandleTest, TemporaryNamesAreKnownByTheirShape)
{
    const QString hex32(32, u'a');
    EXPECT_TRUE(FolderHandle::isTemporaryName("event.ics.tmp-" + hex32));
    EXPECT_FALSE(FolderHandle::isTemporaryName("event.ics"));
    EXPECT_FALSE(FolderHandle::isTemporaryName(".tmp-" + hex32));
    EXPECT_FALSE(FolderHandle::isTemporaryName("event.ics.tmp-" + QString(31, u'a')));
    EXPECT_FALSE(FolderHandle::isTemporaryName("event.ics.tmp-" + QString(32, u'g')));
}

} // namespace
