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

// A list several devices add to: each update starts from the file as it is, so no device's entry is lost
// and nothing is decided on a copy another device has already changed.
TEST_F(KeyValueStoreClaimTest, AnUpdateStartsFromTheFileAsItIsAndKeepsWhatOthersAdded)
{
    const QString key = QStringLiteral("list");
    const auto add = [&key](KeyValueStore& store, const QString& item) {
        return store.update(key, [&item](const std::optional<KeyValueStore::Value>& current) {
            QString list = current && std::holds_alternative<QString>(*current) ? std::get<QString>(*current) : QString();
            if (list.split(',').contains(item))
                return std::optional<KeyValueStore::Value>();
            return std::optional<KeyValueStore::Value>(list.isEmpty() ? item : list + ',' + item);
        });
    };
    EXPECT_EQ(add(other, "a"), KeyValueStore::Update::written);
    ASSERT_FALSE(mine.contains(key)); // not heard of yet
    EXPECT_EQ(add(mine, "b"), KeyValueStore::Update::written);
    EXPECT_EQ(add(other, "b"), KeyValueStore::Update::unchanged); // other decides on the file, not its copy
    EXPECT_EQ(other.string(key), "a,b");
    EXPECT_EQ(KeyValueStore(path).string(key), "a,b");

    // This device's unwritten value is what it updates from.
    mine.setString(key, "mine");
    EXPECT_EQ(add(mine, "c"), KeyValueStore::Update::written);
    EXPECT_EQ(KeyValueStore(path).string(key), "mine,c");
}
