#include "AppStoreTestFixture.h"

#include "store/SendMarkers.h"

#include <QSignalSpy>

TEST_F(StoreTest, MarkerKeyIsTheLastTenNumericCharactersAndTheDay)
{
    const QDateTime day = utc(2026, 3, 5, 23, 30);
    const struct {
        const char* phone;
        const char* key;
    } cases[] = {
        {"+1 (555) 010-0001", "sent.5550100001.2026-03-05"},
        {"555-010-0001", "sent.5550100001.2026-03-05"},
        {"0044 20 7946 0958", "sent.2079460958.2026-03-05"},
        {"12345", "sent.12345.2026-03-05"},
        {"no digits", "sent..2026-03-05"},
        {"", "sent..2026-03-05"},
        {"\u0665\u0665\u0665 \u0660\u0661\u0660 \u0660\u0660\u0660\u0661", "sent.\u0665\u0665\u0665\u0660\u0661\u0660\u0660\u0660\u0660\u0661.2026-03-05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sentMarkerKey(QString::fromUtf8(c.phone), day, calendar), QString::fromUtf8(c.key)) << c.phone;

    // The day is the calendar's: late evening in New York is already the next day in UTC.
    const Calendar newYork(QTimeZone("America/New_York"), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(sentMarkerKey("5550100001", utc(2026, 3, 6, 2, 0), newYork), QStringLiteral("sent.5550100001.2026-03-05"));
}

TEST_F(StoreTest, PruneRemovesOnlyMarkersOlderThanSevenDays)
{
    const double now = static_cast<double>(clock.now().toSecsSinceEpoch());
    kvs.setNumber("sent.1.2026-02-26", now - 604800.0);      // exactly seven days: stays
    kvs.setNumber("sent.2.2026-02-26", now - 604801.0);      // a second older: goes
    kvs.setNumber("sent.3.2026-03-05", now);
    kvs.setString("sent.4.2026-01-01", "not a number");      // no time to judge by: stays
    kvs.setNumber("sync.settings.v1", 0);
    kvs.setData("holidays.v1", "{}");

    SendMarkers::pruneOldMarkers(kvs, clock);
    QStringList keys = kvs.snapshot().keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"holidays.v1", "sent.1.2026-02-26", "sent.3.2026-03-05", "sent.4.2026-01-01",
                                 "sync.settings.v1"}));
}

TEST_F(StoreTest, ObserverRunsTheActionOncePerExternalChange)
{
    const double now = static_cast<double>(clock.now().toSecsSinceEpoch());
    kvs.setNumber("sent.2.2026-01-01", now - 30 * 86400.0);
    int runs = 0;
    SendMarkers::observeCloudChanges([&runs] { ++runs; }, kvs, clock);
    ASSERT_TRUE(settle(kvs));
    EXPECT_FALSE(kvs.contains("sent.2.2026-01-01")); // pruned at registration
    EXPECT_EQ(runs, 0);

    KeyValueStore otherDevice(kvs.filePath());
    otherDevice.setNumber("sent.5.2026-03-05", now);
    ASSERT_TRUE(waitUntil([&] { return runs == 1; }));
    otherDevice.setString("sync.settings.v1", "x");
    ASSERT_TRUE(waitUntil([&] { return runs == 2; }));

    // Own writes are not external changes: once the other device's next write was noticed, only it counted.
    kvs.setNumber("sent.6.2026-03-05", now);
    otherDevice.setNumber("sent.7.2026-03-05", now);
    EXPECT_TRUE(waitUntil([&] { return kvs.contains("sent.7.2026-03-05") && runs >= 3; }));
    EXPECT_EQ(runs, 3);
}

// Another program holds the lock at start: registering returns at once, and the pruning waits until the
// store has read the file the holder left, so other devices' old markers in it go as well.
TEST_F(StoreTest, ObservingWhileAnotherProgramHoldsTheLockPrunesWhatTheFileHoldsOnceRead)
{
    const double now = static_cast<double>(clock.now().toSecsSinceEpoch());
    HeldLock held(kvs.filePath());
    ASSERT_TRUE(held.isHeld());
    kvs.setNumber("sent.1.2026-03-05", now); // pending: the store must write before it reads again
    SendMarkers::observeCloudChanges([] {}, kvs, clock);
    ASSERT_TRUE(writeAsTheLockHolder(kvs.filePath(), {{"sent.8.2026-01-01", now - 30 * 86400.0},
                                                      {"sent.9.2026-03-05", now}}));
    held.release();

    ASSERT_TRUE(waitUntil([&] { return kvs.contains("sent.9.2026-03-05"); }));
    // The prune follows the read; only once it has happened does a sync carry it to the file.
    ASSERT_TRUE(waitUntil([&] { return !kvs.contains("sent.8.2026-01-01"); }));
    ASSERT_TRUE(settle(kvs));
    EXPECT_TRUE(kvs.contains("sent.1.2026-03-05"));
    EXPECT_FALSE(StoredFile(kvs.filePath()).contains("sent.8.2026-01-01"));
}

TEST_F(StoreTest, RunOnMainActorQueuesTheAction)
{
    bool ran = false;
    runOnMainActor([&ran] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(waitUntil([&] { return ran; }));
}
