/*
 * Exercises the PrivateFile helpers for reading, making folders, setting files aside and writing
 * atomically, each run inside a fresh TestHome directory. The fixture's write and read helpers go
 * through QFile directly, so every test seeds and inspects files without relying on the code under
 * test. Reads are judged by their Status (missing, unreadable or ok), the bytes returned, the
 * tooLarge flag and, where a LogCapture is active, the single log line a refusal leaves.
 * Permission checks call stat and compare only the 0777 bits, so the comparison is exact.
 */
#include "platform/PrivateFile.h"

#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace {

class PrivateFileTest : public ::testing::Test {
protected:
    // Every test in the fixture uses this one path under its own TestHome.
    QString path() const { return home.path() + "/store.json"; }

    // Creates or truncates the file. An empty QByteArray writes nothing and leaves a zero-length
    // file, which is how the "empty" case below is set up.
    static void write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // Gives an empty array when the file can't be opened, so here a missing file and an empty
        // one look alike.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TestHome home;
};

TEST_F(PrivateFileTest, ReadTellsAMissingFileFromOneThatIsNotAJsonObject)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> content; // nullopt: no file at all
        PrivateFile::Status expected;
    };
    const Case cases[] = {
        {"missing", std::nullopt, PrivateFile::Status::missing},
        {"empty", QByteArray(), PrivateFile::Status::unreadable},
        {"cut short", "{\"a\": ", PrivateFile::Status::unreadable},
        {"an array", "[{\"a\": 1}]", PrivateFile::Status::unreadable},
        {"an object", "{\"a\": 1}", PrivateFile::Status::ok},
    };
    // Each case runs at the same path, so the remove below both clears the previous case's file
    // and is what leaves nothing at all for the "missing" case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        if (c.content)
            write(path(), *c.content);
        const PrivateFile::JsonRead result = PrivateFile::readJsonObject(path());
        EXPECT_EQ(result.status, c.expected);
        // On any status other than ok the returned object is expected to be empty, so
        // value("a").toInt() falls back to 0. For the one ok case, {"a": 1} gives 1.
        EXPECT_EQ(result.object.value("a").toInt(), c.expected == PrivateFile::Status::ok ? 1 : 0);
    }

    // Something that cannot be opened as a file stands at the path.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/folder.json"));
    // A directory at the path is reported as unreadable, not as missing, even though no file
    // exists there.
    EXPECT_EQ(PrivateFile::readJsonObject(home.path() + "/folder.json").status, PrivateFile::Status::unreadable);
}

// Whatever stands at the path, the read returns at once: only a regular file within the limit is read, and
// every refusal leaves a log line naming the file.
TEST_F(PrivateFileTest, OnlyARegularFileOfASaneSizeIsRead)
{
    const QString dir = home.path();
    write(dir + "/small", "hello");
    // With the limit of 100 used below, the 100-byte file is read and the 101-byte file is
    // refused, so the limit itself is allowed.
    write(dir + "/big", QByteArray(101, 'x'));
    write(dir + "/limit", QByteArray(100, 'x'));
    ASSERT_EQ(mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(dir + "/folder"));
    // One link points at a regular file and one at the FIFO. With Links::follow each is judged by
    // what it points to, which is why link-to-fifo is logged as "a FIFO".
    ASSERT_TRUE(QFile::link(dir + "/small", dir + "/link"));
    ASSERT_TRUE(QFile::link(dir + "/fifo", dir + "/link-to-fifo"));
    // Binding a Unix socket leaves a socket entry at dir/socket. The listener is closed only after
    // the loop, so the entry is still there while the cases run.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(dir + "/socket");
    // sun_path was zero-initialised, so copying a path shorter than the buffer leaves a
    // terminating NUL after it.
    ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    using Links = PrivateFile::Links;
    using Status = PrivateFile::Status;
    struct Case {
        QString path;
        Links links;
        Status status;
        QByteArray bytes;
        const char* problem; // part of the log line; nullptr: nothing logged
        bool tooLarge = false;
    };
    const Case cases[] = {
        {dir + "/small", Links::follow, Status::ok, "hello", nullptr},
        {dir + "/limit", Links::follow, Status::ok, QByteArray(100, 'x'), nullptr},
        {dir + "/none", Links::follow, Status::missing, {}, nullptr},
        {dir + "/big", Links::follow, Status::unreadable, {}, "101 bytes", true},
        {dir + "/fifo", Links::follow, Status::unreadable, {}, "a FIFO"},
        {dir + "/link-to-fifo", Links::follow, Status::unreadable, {}, "a FIFO"},
        {dir + "/folder", Links::follow, Status::unreadable, {}, "a folder"},
        {dir + "/socket", Links::follow, Status::unreadable, {}, "a socket"},
        {"/dev/zero", Links::follow, Status::unreadable, {}, "a device"},
        {dir + "/link", Links::follow, Status::ok, "hello", nullptr},
        {dir + "/link", Links::refuse, Status::unreadable, {}, "a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.path));
        // A fresh capture for each case, so only the lines logged by this one read are counted.
        LogCapture log;
        // Every case in the table uses the same 100-byte limit.
        const PrivateFile::Read read = PrivateFile::readRegularFile(c.path, 100, c.links);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.bytes, c.bytes);
        EXPECT_EQ(read.tooLarge, c.tooLarge);
        if (c.problem) {
            ASSERT_EQ(log.lines().size(), 1);
            EXPECT_TRUE(log.lines()[0].contains(c.path)) << qPrintable(log.lines()[0]);
            EXPECT_TRUE(log.lines()[0].contains(c.problem)) << qPrintable(log.lines()[0]);
        } else {
            EXPECT_TRUE(log.lines().isEmpty()) << qPrintable(log.lines().join('\n'));
        }
    }
    ::close(listener);

    // The JSON reader reads the same way and says when the file was refused for its size.
    write(path(), "{\"a\": \"" + QByteArray(200, 'x') + "\"}");
    // The file is a little over 200 bytes. It passes with the default limit and is refused when
    // 100 is given, and that refusal sets tooLarge.
    EXPECT_EQ(PrivateFile::readJsonObject(path()).status, Status::ok);
    const PrivateFile::JsonRead tooBig = PrivateFile::readJsonObject(path(), 100);
    EXPECT_EQ(tooBig.status, Status::unreadable);
    EXPECT_TRUE(tooBig.tooLarge);
}

TEST_F(PrivateFileTest, FoldersMadeAreTheOwnersOnlyAndFoldersThereKeepTheirMode)
{
    const QString there = home.path() + "/there";
    ASSERT_TRUE(QDir().mkpath(there));
    // The existing folder is set to 0755 explicitly so the test can check that makeFolder leaves
    // its mode as it was.
    ASSERT_EQ(chmod(QFile::encodeName(there).constData(), 0755), 0);

    ASSERT_TRUE(PrivateFile::makeFolder(there + "/Velmora/cloud"));
    // A second call on a folder that already exists still reports success.
    ASSERT_TRUE(PrivateFile::makeFolder(there + "/Velmora/cloud")); // already there
    const auto mode = [](const QString& path) {
        struct stat info {};
        return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0u;
    };
    EXPECT_EQ(mode(there), 0755u);
    EXPECT_EQ(mode(there + "/Velmora"), 0700u);
    EXPECT_EQ(mode(there + "/Velmora/cloud"), 0700u);

    write(there + "/file", "x");
    // A regular file where a folder level should be makes the call fail.
    EXPECT_FALSE(PrivateFile::makeFolder(there + "/file/below"));
}

TEST_F(PrivateFileTest, SettingAsideNeverReplacesAnEarlierSetAsideFile)
{
    // Earlier set-aside files under the names this second and the next would give, so the call has to
    // number its own whichever second it runs in.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList earlier;
    // Covers now, now+1s and now+2s, each with the bare stamp and its "-1" form: six files.
    // Whichever of these seconds setAside runs in, both of those names are already taken.
    for (int second = 0; second < 3; ++second) {
        const QString stamp = now.addSecs(second).toString("yyyyMMdd'T'HHmmss'Z'");
        earlier << path() + ".bad-" + stamp << path() + ".bad-" + stamp + "-1";
    }
    for (const QString& file : earlier)
        write(file, "earlier");
    write(path(), "latest");

    // setAside is given the identity that a read of the file returned, not just the path.
    ASSERT_TRUE(PrivateFile::setAside(path(), PrivateFile::readRegularFile(path(), 100).identity));

    EXPECT_FALSE(QFile::exists(path()));
    for (const QString& file : earlier)
        EXPECT_EQ(read(file), "earlier") << qPrintable(file);
    const QStringList aside = QDir(home.path()).entryList({"store.json.bad-*"}, QDir::Files);
    // The six earlier files plus exactly one new one: nothing was overwritten.
    ASSERT_EQ(aside.size(), earlier.size() + 1);
    QStringList latest;
    for (const QString& name : aside)
        if (read(home.path() + '/' + name) == "latest")
            latest << name;
    EXPECT_EQ(latest.size(), 1);
    // The bare stamp and "-1" are taken for every second the call can fall in, so the next free
    // name ends in "-2".
    EXPECT_TRUE(latest.value(0).endsWith("-2")) << qPrintable(latest.value(0));
}

TEST_F(PrivateFileTest, WritingCreatesTheFolderAndLeavesTheFileReadableByTheOwnerOnly)
{
    struct Case {
        const char* name;
        QString path;
        std::optional<QFileDevice::Permissions> existing; // mode of a file already there
    };
    const QFileDevice::Permissions shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The first case needs two missing folder levels created. The second starts from a 0644 file
    // that others could read.
    const Case cases[] = {
        {"new file in a new folder", home.path() + "/a/b/store.json", std::nullopt},
        {"replacing a file others could read", path(), shared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existing) {
            write(c.path, "old");
            ASSERT_TRUE(QFile::setPermissions(c.path, *c.existing));
        }
        QString error;
        ASSERT_TRUE(PrivateFile::writeAtomically(c.path, "{\"a\": 1}", &error)) << qPrintable(error);
        EXPECT_EQ(read(c.path), "{\"a\": 1}");
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(c.path).constData(), &info), 0);
        // In both cases the result is 0600, whatever mode an earlier file had.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

}
