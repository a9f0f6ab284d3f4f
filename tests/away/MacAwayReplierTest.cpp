#include "away/MacAwayReplier.h"
#include "platform/MessagesDatabase.h"
#include "platform/UserDefaults.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class MacAwayReplierTest : public ::testing::Test {
public:
    TestHome home;
    UserDefaults defaults{home.configDir() + "/Velmora/defaults.json"};
    QString databasePath = home.dataDir() + "/Velmora/Messages/chat.db";
    bool replying = false;

    std::unique_ptr<MacAwayReplier> makeReplier()
    {
        MacAwayReplier::Dependencies deps;
        deps.databasePath = databasePath;
        deps.userDefaults = &defaults;
        deps.isReplying = [this] { return replying; };
        return std::make_unique<MacAwayReplier>(deps);
    }

    // A Messages database holding the given number of incoming texts.
    void makeDatabase(int rows)
    {
        const MessagesDatabase messages(databasePath);
        ASSERT_FALSE(messages.ensureCreated().has_value());
        for (int i = 0; i < rows; ++i)
            ASSERT_TRUE(messages.deliverIncoming("+15550100001", QStringLiteral("text %1").arg(i)).has_value());
    }

    std::optional<qint64> storedRow() const { return defaults.integer(MacAwayReplier::lastRowKey); }
};

TEST_F(MacAwayReplierTest, AccessProbeNeedsAReadableMessagesDatabase)
{
    auto replier = makeReplier();
    QSignalSpy changed(replier.get(), &MacAwayReplier::changed);

    replier->checkAccess(); // no file: nothing opens, and nothing is created
    EXPECT_FALSE(replier->hasMessagesAccess());
    EXPECT_FALSE(QFile::exists(databasePath));
    EXPECT_FALSE(replier->maxRowID().has_value());

    QDir().mkpath(home.dataDir() + "/Velmora/Messages");
    QFile junk(databasePath);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    replier->checkAccess();
    EXPECT_FALSE(replier->hasMessagesAccess());
    EXPECT_EQ(changed.count(), 0);

    QFile::remove(databasePath);
    makeDatabase(0);
    replier->checkAccess();
    EXPECT_TRUE(replier->hasMessagesAccess());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(replier->maxRowID(), 0); // an empty table
}

TEST_F(MacAwayReplierTest, BaselineIsTakenOnceWhileReplyingAndForgottenOtherwise)
{
    makeDatabase(3);
    auto replier = makeReplier();

    defaults.setInteger(MacAwayReplier::lastRowKey, 1);
    replier->syncBaseline(); // not replying: the position goes
    EXPECT_FALSE(defaults.contains(MacAwayReplier::lastRowKey));

    replying = true;
    replier->syncBaseline();
    EXPECT_EQ(storedRow(), 3); // texts already there are never answered

    makeDatabase(2);
    replier->syncBaseline(); // a stored position is kept
    EXPECT_EQ(storedRow(), 3);
}

TEST_F(MacAwayReplierTest, StartSchedulesOneTimerThenProbesAndTakesTheBaseline)
{
    makeDatabase(2);
    replying = true;
    auto replier = makeReplier();
    replier->start();
    EXPECT_TRUE(replier->isStarted());
    EXPECT_TRUE(replier->hasMessagesAccess());
    EXPECT_EQ(storedRow(), 2);

    // A second start leaves everything as it is.
    defaults.remove(MacAwayReplier::lastRowKey);
    replier->start();
    EXPECT_FALSE(defaults.contains(MacAwayReplier::lastRowKey));
    EXPECT_EQ(replier->findChildren<QTimer*>().size(), 1);
}

} // namespace
