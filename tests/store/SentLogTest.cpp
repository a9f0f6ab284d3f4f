/*
 * Exercises AppStore's record of send attempts, using the fixture's key-value store, clock and
 * state file. recordSend puts one SentRecord at the front of sentLog for each attempt, newest
 * first and capped at 500. On success it also writes a phone-and-day marker, drops the matching
 * handed-off entry and bumps the fixture's hook counter. confirmHandedOff turns today's handed-off
 * entries into successes and discards the rest. Saves reach the state file through the store's
 * writer, so tests call finishWrites before reading it back.
 */
#include "AppStoreTestFixture.h"

#include "model/JsonCoding.h"

#include <QJsonArray>

namespace {

// The contact's full name is built from the id, so a record's name can be traced to the text that
// made it. A holidayID switches the log key to holiday form.
AppStore::DueText textFor(const QString& id, const QString& phone, std::optional<QString> holidayID = std::nullopt)
{
    AppStore::DueText text;
    text.contact.id = id;
    text.contact.fullName = id + QStringLiteral(" Person");
    text.phone = phone;
    text.message = QStringLiteral("Happy birthday!");
    text.holidayID = holidayID;
    return text;
}

// A pending entry that has not succeeded, carrying a "waiting" error and dated 07:00 UTC on 5
// March. Tests use it both as a handed-off text and as filler for the log.
SentRecord handedOffRecord(const QString& key, const QString& phone)
{
    SentRecord record;
    record.key = key;
    record.contactName = QStringLiteral("Someone");
    record.phone = phone;
    record.message = QStringLiteral("Hi");
    record.date = utc(2026, 3, 5, 7, 0);
    record.succeeded = false;
    record.error = QStringLiteral("waiting");
    return record;
}

} // namespace

class SentLogTest : public StoreTest {
public:
    const QDateTime sendTime = utc(2026, 3, 5, 9, 30);
    std::unique_ptr<AppStore> store;

    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore();
        // Reset after makeStore, so only calls made by the test itself are counted.
        hookCalls = 0;
    }
};

TEST_F(SentLogTest, SuccessIsLoggedMarkedAndRescheduled)
{
    // One minute after sendTime, so the marker's value can be told apart from the record's date.
    clock.set(utc(2026, 3, 5, 9, 31));
    store->setHandedOff({{QStringLiteral("ann|2026-03-05"), handedOffRecord("ann|2026-03-05", "555")},
                         {QStringLiteral("bob|2026-03-05"), handedOffRecord("bob|2026-03-05", "556")}});

    // Ann's key "ann|2026-03-05" comes from her id and the day of sendTime. It matches her
    // handed-off entry, so that entry is the one removed.
    store->recordSend(textFor("ann", "+1 (555) 010-0001"), true, std::nullopt, sendTime);

    ASSERT_EQ(store->sentLog().size(), 1);
    const SentRecord& record = store->sentLog().first();
    EXPECT_EQ(record.key, QStringLiteral("ann|2026-03-05"));
    EXPECT_EQ(record.contactName, QStringLiteral("ann Person"));
    EXPECT_EQ(record.phone, QStringLiteral("+1 (555) 010-0001"));
    EXPECT_EQ(record.message, QStringLiteral("Happy birthday!"));
    EXPECT_EQ(record.date, sendTime);
    EXPECT_TRUE(record.succeeded);
    EXPECT_FALSE(record.error.has_value());

    // The marker is keyed by the number's last ten digits and holds the moment of writing since 1970.
    EXPECT_EQ(kvs.number(QStringLiteral("sent.5550100001.2026-03-05")),
              std::optional<double>(utc(2026, 3, 5, 9, 31).toSecsSinceEpoch()));
    // Only the entry for the text just sent goes; Bob's stays.
    EXPECT_EQ(store->handedOff().keys(), QStringList{QStringLiteral("bob|2026-03-05")});
    EXPECT_EQ(hookCalls, 1);
    store->finishWrites(); // the record reaches the file behind the call, on the store's writer
    EXPECT_EQ(readState().value("sentLog").toArray().size(), 1);
}

TEST_F(SentLogTest, FailureIsLoggedWithoutMarkerOrReschedule)
{
    store->setHandedOff({{QStringLiteral("ann|2026-03-05"), handedOffRecord("ann|2026-03-05", "555")}});
    // The error text passed in is stored on the record as given.
    store->recordSend(textFor("ann", "555 010 0001"), false, QStringLiteral("Messages is not set up"), sendTime);

    ASSERT_EQ(store->sentLog().size(), 1);
    EXPECT_FALSE(store->sentLog().first().succeeded);
    EXPECT_EQ(store->sentLog().first().error, QStringLiteral("Messages is not set up"));
    // A failed attempt writes no marker at all.
    EXPECT_TRUE(kvs.snapshot().isEmpty());
    EXPECT_EQ(store->handedOff().size(), 1);
    EXPECT_EQ(hookCalls, 0);
    store->finishWrites(); // the record reaches the file behind the call, on the store's writer
    EXPECT_EQ(readState().value("sentLog").toArray().size(), 1);
}

TEST_F(SentLogTest, HolidayTextsAreKeyedByHolidayAndPerson)
{
    // The holiday id is put in front of the person's key with an "h." prefix.
    store->recordSend(textFor("ann", "555 010 0001", QStringLiteral("xmas")), true, std::nullopt, sendTime);
    EXPECT_EQ(store->sentLog().first().key, QStringLiteral("h.xmas.ann|2026-03-05"));
}

// The log is already full at 500, so one more entry pushes out the oldest: old499 falls off and
// old498 becomes the last.
TEST_F(SentLogTest, KeepsTheNewest500)
{
    QList<SentRecord> log;
    for (int i = 0; i < 500; ++i)
        log.append(handedOffRecord(QStringLiteral("old%1|2026-03-01").arg(i), "1"));
    store->setSentLog(log);

    store->recordSend(textFor("ann", "555 010 0001"), false, QStringLiteral("no"), sendTime);
    ASSERT_EQ(store->sentLog().size(), 500);
    EXPECT_EQ(store->sentLog().first().key, QStringLiteral("ann|2026-03-05"));
    EXPECT_EQ(store->sentLog().last().key, QStringLiteral("old498|2026-03-01"));
}

TEST_F(SentLogTest, ConfirmingHandedOffTextsTakesTodaysAndDropsTheRest)
{
    // 20:00 UTC on 5 March: Ann's entry is from today, Bob's from the day before.
    clock.set(utc(2026, 3, 5, 20, 0));
    store->setHandedOff({{QStringLiteral("ann|2026-03-05"), handedOffRecord("ann|2026-03-05", "555 010 0001")},
                         {QStringLiteral("bob|2026-03-04"), handedOffRecord("bob|2026-03-04", "555 010 0002")}});

    // The returned count covers only the entries that were confirmed, not the ones dropped.
    EXPECT_EQ(store->confirmHandedOff(clock.now()), 1);

    ASSERT_EQ(store->sentLog().size(), 1);
    const SentRecord& record = store->sentLog().first();
    EXPECT_EQ(record.key, QStringLiteral("ann|2026-03-05"));
    EXPECT_EQ(record.message, QStringLiteral("Hi"));
    // The confirmation is dated at the time passed in, not at the record's original 07:00.
    EXPECT_EQ(record.date, clock.now());
    EXPECT_TRUE(record.succeeded);
    EXPECT_FALSE(record.error.has_value());
    // The marker's key takes the last ten digits of the record's phone and the day of the
    // confirmation.
    EXPECT_TRUE(kvs.contains(QStringLiteral("sent.5550100001.2026-03-05")));
    EXPECT_FALSE(kvs.contains(QStringLiteral("sent.5550100002.2026-03-05")));
    EXPECT_TRUE(store->handedOff().isEmpty());
    EXPECT_EQ(hookCalls, 1);
    // Both today's and older entries are gone from the saved handed-off map.
    EXPECT_TRUE(readState().value("handedOff").toObject().isEmpty());
}

TEST_F(SentLogTest, ConfirmingNothingStillSaves)
{
    // Even with nothing to confirm, the call creates the state file and fires the hook once.
    ASSERT_FALSE(QFile::exists(statePath()));
    EXPECT_EQ(store->confirmHandedOff(clock.now()), 0);
    EXPECT_TRUE(QFile::exists(statePath()));
    EXPECT_EQ(hookCalls, 1);
}
