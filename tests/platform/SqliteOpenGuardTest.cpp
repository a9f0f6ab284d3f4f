#include "platform/SqliteOpenGuard.h"

#include "support/RaceAt.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>

namespace {

// The answer of one read-only open and a first query: what the app does with the Messages database.
int openAndCount(const QString& path, int* tables = nullptr)
{
    sqlite3* db = nullptr;
    int rc = SqliteOpenGuard::open(path, &db, SQLITE_OPEN_READONLY);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(
            db, "SELECT count(*) FROM sqlite_master",
            [](void* out, int, char** values, char**) {
                if (out)
                    *static_cast<int*>(out) = std::atoi(values[0]);
                return 0;
            },
            tables, nullptr);
    sqlite3_close(db);
    return rc;
}

class SqliteOpenGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(home.path() + "/Messages"));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(real()).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE message (text TEXT)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }

    QString path() const { return home.path() + "/Messages/chat.db"; }
    QString real() const { return home.path() + "/real.db"; }

    TestHome home;
};

// Whatever stands at the database's name, SQLite's own open returns at once and opens only a regular file.
TEST_F(SqliteOpenGuardTest, SqliteOpensOnlyARegularFileAndNeverBlocks)
{
    struct Case {
        const char* name;
        std::function<bool()> put;
        bool opens;
    };
    const Case cases[] = {
        {"the database", [this] { return QFile::copy(real(), path()); }, true},
        {"a FIFO", [this] { return ::mkfifo(QFile::encodeName(path()).constData(), 0600) == 0; }, false},
        {"a link to a database", [this] { return QFile::link(real(), path()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        ASSERT_TRUE(c.put());
        int tables = 0;
        const int rc = openAndCount(path(), &tables);
        EXPECT_EQ(rc == SQLITE_OK, c.opens) << sqlite3_errstr(rc);
        EXPECT_EQ(tables, c.opens ? 1 : 0);
    }
}

// The database swapped for a FIFO or a link after it was looked at, just before SQLite opens it by its
// name: the open fails at once, and the database moved away is untouched.
TEST_F(SqliteOpenGuardTest, ADatabaseSwappedJustBeforeTheOpenIsRefused)
{
    struct Case {
        const char* name;
        std::function<bool()> put;
    };
    const Case cases[] = {
        {"a FIFO", [this] { return ::mkfifo(QFile::encodeName(path()).constData(), 0600) == 0; }},
        {"a link", [this] { return QFile::link(real(), path()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        QFile::remove(path() + ".moved");
        ASSERT_TRUE(QFile::copy(real(), path()));
        ASSERT_EQ(openAndCount(path()), SQLITE_OK);
        // SQLite opens the file by the folder's real path.
        const QString opened = QFileInfo(home.path() + "/Messages").canonicalFilePath() + "/chat.db";
        RaceAt swap(FolderHandle::Step::opening, opened, [&] {
            ASSERT_TRUE(QFile::rename(path(), path() + ".moved"));
            ASSERT_TRUE(c.put());
        });
        EXPECT_NE(openAndCount(path()), SQLITE_OK);
        int tables = 0;
        EXPECT_EQ(openAndCount(path() + ".moved", &tables), SQLITE_OK);
        EXPECT_EQ(tables, 1);
    }
}

} // namespace
