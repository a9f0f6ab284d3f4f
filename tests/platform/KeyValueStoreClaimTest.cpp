#include "platform/KeyValueStore.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

// Claims are how two devices on one shared file agree on who texts a number: each decision is made under
// the file's lock against what the file holds at that moment, not against a device's older copy.

namespace {

class KeyValueStoreClaimTest : public ::testing::Test {
public:
    TestHome home;
    QString path = home.dataDir() + QStringLiteral("/cloud/kvs.json");
    KeyValueStore mine{path};
    KeyValueStore other{path};
};

} // namespace

TEST_F(KeyValueStoreClaimTest, AKeyAnotherDeviceWroteIsTakenEvenBeforeThisDeviceHeardOfIt)
{
    ASSERT_EQ(other.claimIfAbsent(QStringLiteral("sent.5550100002.2026-03-05"), 1.0), KeyValueStore::Claim::claimed);
    ASSERT_FALSE(mine.contains(QStringLiteral("sent.5550100002.2026-03-05"))); // no change notice yet

    const QList<KeyValueStore::Claim> claims = mine.claimIfAbsent(
        {QStringLiteral("sent.5550100001.2026-03-05"), QStringLiteral("sent.5550100002.2026-03-05"),
         QStringLiteral("sent.5550100001.2026-03-05")},
        2.0);

    EXPECT_EQ(claims, (QList<KeyValueStore::Claim>{KeyValueStore::Claim::claimed, KeyValueStore::Claim::taken,
                                                   KeyValueStore::Claim::taken}));
    EXPECT_EQ(mine.number(QStringLiteral("sent.5550100002.2026-03-05")), 1.0); // the other device's value stays
    KeyValueStore reread(path);
    EXPECT_EQ(reread.number(QStringLiteral("sent.5550100001.2026-03-05")), 2.0);
}

TEST_F(KeyValueStoreClaimTest, ReleasingRemovesOnlyAClaimThatStillHoldsThisDevicesValue)
{
    const QString key = QStringLiteral("sent.5550100001.2026-03-05");
    ASSERT_EQ(mine.claimIfAbsent(key, 1.0), KeyValueStore::Claim::claimed);
    other.synchronize();
    other.setNumber(key, 5.0); // the other device's marker replaced the claim

    EXPECT_FALSE(mine.removeIfEqual(key, 1.0));
    EXPECT_EQ(KeyValueStore(path).number(key), 5.0);

    other.setNumber(key, 1.0);
    mine.synchronize();
    EXPECT_TRUE(mine.removeIfEqual(key, 1.0));
    EXPECT_FALSE(KeyValueStore(path).contains(key));
}
