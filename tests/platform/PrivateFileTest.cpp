#include "platform/PrivateFile.h"

#include "support/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

namespace {

class PrivateFileTest : public ::testing::Test {
protected:
    QString path() const { return home.path() + "/store.json"; }

    static void write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        if (c.content)
            write(path(), *c.content);
        const PrivateFile::JsonRead result = PrivateFile::readJsonObject(path());
        EXPECT_EQ(result.status, c.expected);
        EXPECT_EQ(result.object.value("a").toInt(), c.expected == PrivateFile::Status::ok ? 1 : 0);
    }

    // Something that cannot be opened as a file stands at the path.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/folder.json"));
    EXPECT_EQ(PrivateFile::readJsonObject(home.path() + "/folder.json").status, PrivateFile::Status::unreadable);
}

TEST_F(PrivateFileTest, SettingAsideNeverReplacesAnEarlierSetAsideFile)
{
    // Earlier set-aside files under the names this second and the next would give, so the call has to
    // number its own whichever second it runs in.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList earlier;
    for (int second = 0; second < 3; ++second) {
        const QString stamp = now.addSecs(second).toString("yyyyMMdd'T'HHmmss'Z'");
        earlier << path() + ".bad-" + stamp << path() + ".bad-" + stamp + "-1";
    }
    for (const QString& file : earlier)
        write(file, "earlier");
    write(path(), "latest");

    ASSERT_TRUE(PrivateFile::setAside(path()));

    EXPECT_FALSE(QFile::exists(path()));
    for (const QString& file : earlier)
        EXPECT_EQ(read(file), "earlier") << qPrintable(file);
    const QStringList aside = QDir(home.path()).entryList({"store.json.bad-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), earlier.size() + 1);
    QStringList latest;
    for (const QString& name : aside)
        if (read(home.path() + '/' + name) == "latest")
            latest << name;
    EXPECT_EQ(latest.size(), 1);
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
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

}
