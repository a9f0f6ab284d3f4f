/*
 * Tests a login item that keeps a desktop autostart entry under the config folder. Registering
 * writes the entry and unregistering takes it away. Status is read back from whatever entry is on
 * disk, so an entry edited by hand, one that is switched off or one that names another program
 * decides the answer. Exec quoting is checked by round-tripping each program path through
 * execValue and execArguments. A file standing where the autostart folder belongs makes
 * registering fail.
 */
#include "platform/LoginItem.h"

#include "support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class LoginItemTest : public ::testing::Test {
protected:
    // Makes the autostart folder first, since a fresh test home has none. A failed ASSERT here
    // only returns from this helper, so the calling test goes on.
    void writeEntry(const QString& text)
    {
        QDir().mkpath(home.configDir() + "/autostart");
        QFile file(LoginItem::defaultEntryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    TestHome home;
    const QString program = QStringLiteral("/opt/Quellory/quellory");
    // Built before each test body, at the default path inside the test home, with the program path
    // that every Exec line is compared against.
    LoginItem item{LoginItem::defaultEntryPath(), program};
};

TEST_F(LoginItemTest, EntryLivesInTheAutostartFolder)
{
    EXPECT_EQ(LoginItem::defaultEntryPath(), home.configDir() + "/autostart/quellory.desktop");
}

TEST_F(LoginItemTest, RegisterAndUnregisterAreReadBack)
{
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_EQ(item.registerItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);

    QFile file(item.entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/Quellory/quellory\"\n"));

    EXPECT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_EQ(item.unregisterItem(), std::nullopt) << "nothing to remove is no failure";
}

TEST_F(LoginItemTest, StatusFollowsTheEntryOnDisk)
{
    struct Case {
        const char* entry;
        LoginItem::Status status;
    };
    // Enabled only when the [Desktop Entry] group's Exec names exactly this program. Comment
    // lines, spaces around '=', quotes and extra arguments still count. Hidden=true,
    // X-GNOME-Autostart-enabled=false, another path, an unclosed quote or another group each read
    // as not registered.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/opt/Quellory/quellory\n", LoginItem::Status::enabled},
        {"# written by hand\n[Desktop Entry]\nExec = \"/opt/Quellory/quellory\" --hidden\n", LoginItem::Status::enabled},
        {"[Desktop Entry]\nExec=/opt/Quellory/quellory\nHidden=true\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=/opt/Quellory/quellory\nX-GNOME-Autostart-enabled=false\n",
         LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=/old/place/quellory\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=\"/opt/Quellory/quellory\n", LoginItem::Status::notRegistered},
        {"[Other Group]\nExec=/opt/Quellory/quellory\n", LoginItem::Status::notRegistered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Each case overwrites the same file, so status reflects only the current case.
        writeEntry(c.entry);
        EXPECT_EQ(item.status(), c.status);
    }
}

TEST_F(LoginItemTest, ExecRunsExactlyTheProgram)
{
    struct Case {
        QString program;
        QString exec; // empty: only the round trip is checked
    };
    // As the expected values show, a backslash in the path becomes four backslashes, and a quote,
    // dollar sign or backtick gets two backslashes before it. A percent sign is doubled.
    const Case cases[] = {
        {"/usr/bin/quellory", R"("/usr/bin/quellory")"},
        {"/home/ana/My Apps/quellory", R"("/home/ana/My Apps/quellory")"},
        {"/home/ana/100%/quellory", R"("/home/ana/100%%/quellory")"},
        {R"(/home/ana/a\b/quellory)", R"("/home/ana/a\\\\b/quellory")"},
        {R"(/home/ana/"q"/quellory)", R"("/home/ana/\\"q\\"/quellory")"},
        {"/home/ana/$HOME/`id`/quellory", R"("/home/ana/\\$HOME/\\`id\\`/quellory")"},
        {"/home/ana/tab\there/new\nline/quellory", ""},
        {"/home/ana/it's; rm -rf ~ &/quellory", ""},
        {"/home/ana/Bücher/quellory", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        const QString exec = LoginItem::execValue(c.program);
        if (!c.exec.isEmpty()) {
            EXPECT_EQ(exec, c.exec);
        }
        EXPECT_FALSE(exec.contains(u'\n'));
        // Whatever the escaping, parsing the value back must give the program as one argument, so
        // spaces, semicolons, tabs and newlines never split it.
        EXPECT_EQ(LoginItem::execArguments(exec), QStringList{c.program});

        // Registers at the same default path, overwriting the previous case's entry. Status must
        // then read enabled, so writing and reading agree on the escaping.
        const LoginItem odd(LoginItem::defaultEntryPath(), c.program);
        ASSERT_EQ(odd.registerItem(), std::nullopt);
        EXPECT_EQ(odd.status(), LoginItem::Status::enabled);
    }
}

TEST_F(LoginItemTest, UnwritableFolderIsAnError)
{
    // A plain file where the folder should be stops it from being made. Registering must return a
    // non-empty error text and leave status at not registered.
    QFile blocker(home.configDir() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto error = item.registerItem();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
}

} // namespace
