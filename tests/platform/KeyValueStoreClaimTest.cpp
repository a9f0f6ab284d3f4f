#include "platform/KeyValueStore.h"

#include "support/KeyValueTesting.h"
#include "support/TestHome.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

// Claims are how two devices on one shared file agree on who texts a number: each decision is made under
// the file's lock, on the store's worker, against what the file holds at that moment, not against a
// device's older copy; and while another program holds the lock, the decision waits there, never on the GUI
// thread and never without the lock.

namespace {

using Claim = KeyValueStore::Claim;

template <typename T>
T answerOf(const QFuture<T>& future)
{
    EXPECT_TRUE(serveEventsUntil([&future] { return future.isFinished(); }));
    EXPECT_FALSE(future.isCanceled());
    return future.isFinished() && !future.isCanceled() ? future.result() : T();
}

class KeyValueStoreClaimTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(settle(mine));
        ASSERT_TRUE(settle(other));
    }

    TestHome home;
    QString path = home.dataDir() + QStringLiteral("/cloud/kvs.json");
    KeyValueStore mine{path};
    KeyValueStore other{path};
};

} // namespace

TEST_F(KeyValueStoreClaimTest, AKeyAnotherDeviceWroteIsTakenEvenBeforeThisDeviceHeardOfIt)
{
    const QString first = QStringLiteral("sent.5550100001.2026-03-05");
    const QString second = QStringLiteral("sent.5550100002.2026-03-05");
    ASSERT_EQ(answerOf(other.claimIfAbsentAsync({second}, 1.0)), QList<Claim>{Claim::claimed});
    EXPECT_EQ(other.number(second), 1.0); // the copy shows the claim by the time it is answered

    const QList<Claim> claims = answerOf(mine.claimIfAbsentAsync({first, second, first}, 2.0));

    EXPECT_EQ(claims, (QList<Claim>{Claim::claimed, Claim::taken, Claim::taken}));
    EXPECT_EQ(mine.number(second), 1.0); // the other device's value stays
    EXPECT_EQ(mine.number(first), 2.0);
    EXPECT_EQ(StoredFile(path).number(first), 2.0);
}

TEST_F(KeyValueStoreClaimTest, ReleasingRemovesOnlyAClaimThatStillHoldsThisDevicesValue)
{
    const QString key = QStringLiteral("sent.5550100001.2026-03-05");
    ASSERT_EQ(answerOf(mine.claimIfAbsentAsync({key}, 1.0)), QList<Claim>{Claim::claimed});
    ASSERT_TRUE(settle(other));
    other.setNumber(key, 5.0); // the other device's marker replaced the claim
    ASSERT_TRUE(settle(other));

    EXPECT_FALSE(answerOf(mine.removeIfEqualAsync(key, 1.0)));
    EXPECT_EQ(StoredFile(path).number(key), 5.0);

    other.setNumber(key, 1.0);
    ASSERT_TRUE(settle(other));
    EXPECT_TRUE(answerOf(mine.removeIfEqualAsync(key, 1.0)));
    EXPECT_FALSE(StoredFile(path).contains(key));
    EXPECT_FALSE(mine.contains(key));
}

// A list several devices add to: each update starts from the file as it is, so no device's entry is lost
// and nothing is decided on a copy another device has already changed. The change runs on the worker.
TEST_F(KeyValueStoreClaimTest, AnUpdateStartsFromTheFileAsItIsAndKeepsWhatOthersAdded)
{
    const QString key = QStringLiteral("list");
    std::atomic<bool> ranOnTheGuiThread = false;
    const auto add = [&](KeyValueStore& store, const QString& item) {
        return answerOf(store.updateAsync(key, [&ranOnTheGuiThread, item](const std::optional<KeyValueStore::Value>& current) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ranOnTheGuiThread = true;
            QString list = current && std::holds_alternative<QString>(*current) ? std::get<QString>(*current) : QString();
            if (list.split(',').contains(item))
                return std::optional<KeyValueStore::Value>();
            return std::optional<KeyValueStore::Value>(list.isEmpty() ? item : list + ',' + item);
        })).outcome;
    };
    EXPECT_EQ(add(other, "a"), KeyValueStore::Update::written);
    EXPECT_EQ(add(mine, "b"), KeyValueStore::Update::written);
    EXPECT_EQ(add(other, "b"), KeyValueStore::Update::unchanged); // other decides on the file, not its copy
    EXPECT_EQ(other.string(key), "a,b");
    EXPECT_EQ(StoredFile(path).string(key), "a,b");

    // This device's unwritten value is what it updates from.
    mine.setString(key, "mine");
    EXPECT_EQ(add(mine, "c"), KeyValueStore::Update::written);
    EXPECT_EQ(StoredFile(path).string(key), "mine,c");
    EXPECT_EQ(mine.string(key), "mine,c");
    EXPECT_FALSE(ranOnTheGuiThread);
}

// Another program holds the lock (a slow network folder, a hung process): the copy keeps answering and
// taking changes, and every decision waits for the lock and is then made against the file as the holder
// left it.
TEST_F(KeyValueStoreClaimTest, WhileAnotherProgramHoldsTheLockDecisionsWaitAndThenSeeWhatItWrote)
{
    const QString theirs = QStringLiteral("sent.5550100003.2026-03-05");
    const QString ours = QStringLiteral("sent.5550100004.2026-03-05");
    HeldLock held(path);

    mine.setString(QStringLiteral("note"), QStringLiteral("written later"));
    EXPECT_EQ(mine.string(QStringLiteral("note")), QStringLiteral("written later"));
    const QFuture<QList<Claim>> claim = mine.claimIfAbsentAsync({theirs, ours}, 2.0);
    const QFuture<KeyValueStore::Updated> update = mine.updateAsync(theirs, [](const std::optional<KeyValueStore::Value>& current) {
        return current ? std::nullopt : std::optional<KeyValueStore::Value>(9.0);
    });
    const QFuture<bool> synchronized = mine.synchronizeAsync();
    QCoreApplication::processEvents();
    EXPECT_FALSE(claim.isFinished());
    EXPECT_FALSE(update.isFinished());
    EXPECT_FALSE(synchronized.isFinished());

    ASSERT_TRUE(writeAsTheLockHolder(path, {{theirs, 1.0}}));
    EXPECT_FALSE(claim.isFinished()) << "decided without the lock";
    held.release();

    EXPECT_EQ(answerOf(claim), (QList<Claim>{Claim::taken, Claim::claimed}));
    const KeyValueStore::Updated updated = answerOf(update);
    EXPECT_EQ(updated.outcome, KeyValueStore::Update::unchanged);
    EXPECT_EQ(updated.value, KeyValueStore::Value(1.0)); // as the holder left it
    EXPECT_TRUE(answerOf(synchronized));
    const StoredFile file(path);
    EXPECT_EQ(file.number(theirs), 1.0);
    EXPECT_EQ(file.number(ours), 2.0);
    EXPECT_EQ(file.string(QStringLiteral("note")), QStringLiteral("written later"));
}

// Quitting while the lock is held: decisions still waiting are abandoned, not made without the lock, and
// the wait for what is pending is bounded.
TEST_F(KeyValueStoreClaimTest, ClosingAbandonsDecisionsWaitingForTheLock)
{
    const QString key = QStringLiteral("sent.5550100005.2026-03-05");
    KeyValueStore::Options options;
    options.closeWaitMs = 0;
    auto quitting = std::make_unique<KeyValueStore>(path, options);
    ASSERT_TRUE(settle(*quitting));
    HeldLock held(path);

    quitting->setString(QStringLiteral("note"), QStringLiteral("pending"));
    const QFuture<QList<Claim>> claim = quitting->claimIfAbsentAsync({key}, 1.0);
    const QFuture<bool> removal = quitting->removeIfEqualAsync(key, 1.0);
    quitting.reset();

    EXPECT_TRUE(claim.isCanceled());
    EXPECT_TRUE(removal.isCanceled());
    held.release();
    EXPECT_FALSE(StoredFile(path).contains(key));
    EXPECT_FALSE(StoredFile(path).contains(QStringLiteral("note")));
}
