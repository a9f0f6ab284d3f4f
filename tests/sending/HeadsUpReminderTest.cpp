/*
 * Tests the heads-up reminder that MacScheduler posts a set number of days before a birthday. It
 * checks which day and from what time the reminder fires, its title and gift-ideas body, and that
 * a claim in the shared key-value file lets only one pass show it, on this computer or another.
 * Notifications are captured through the scheduler's notify dependency into a list.
 * HeadsUpReminder::claimDue is also called directly to read what is due. settle and waitUntil let
 * queued key-value work finish before results are checked.
 */
#include "platform/NotificationRequest.h"
#include "platform/WakeObserver.h"
#include "sending/HeadsUpReminder.h"
#include "sending/MacScheduler.h"
#include "store/AppStoreTestFixture.h"
#include "support/KeyValueTesting.h"

#include <QTimer>

namespace {

// Three days ahead of Ann's birthday (Sunday 8 March 2026); the fixture's clock says 5 March.
class HeadsUpReminderTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;
    WakeObserver wake;
    QList<NotificationRequest> shown;

    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore();
        AppSettings settings = store->settings();
        // Setup is marked complete and heads-up is set to three days ahead, so the scheduler's
        // passes consider reminders at all.
        settings.hasCompletedSetup = true;
        settings.headsUpDays = 3;
        store->setSettings(settings);
        // The first contact's birthday is three days away. The second has the same birthday but is
        // disabled below. The third is one day away, for the one-day case. The last has no phone.
        loadContacts(*store, {rawContact("ann", "Ann Lee", monthDay(3, 8, 1990), {mobile("+1 555 010 0001")}),
                              rawContact("bo", "Bo Park", monthDay(3, 8), {mobile("+1 555 010 0002")}),
                              rawContact("cy", "Cy Moss", monthDay(3, 6), {mobile("+1 555 010 0003")}),
                              rawContact("di", "Di Fox", monthDay(3, 8), {})});
        ContactOverride ann;
        ann.note = QStringLiteral("Jazz records, the blue scarf");
        store->setOverride("ann", ann);
        ContactOverride bo;
        bo.enabled = false; // not texted: no heads-up either
        store->setOverride("bo", bo);
    }

    // Builds a scheduler over any store, sending every text as handed over at once so only the
    // heads-up path matters. The list is captured by reference, so it must outlive the scheduler.
    std::unique_ptr<MacScheduler> schedulerFor(AppStore& of, QList<NotificationRequest>& into)
    {
        MacScheduler::Dependencies deps;
        deps.store = &of;
        deps.clock = &clock;
        deps.wake = &wake;
        deps.send = [](const QString&, const QString&) { return QtFuture::makeReadyFuture(SendOutcome::handedOver()); };
        deps.notify = [&into](const NotificationRequest& request) { into.append(request); };
        return std::make_unique<MacScheduler>(std::move(deps));
    }
};

} // namespace

TEST_F(HeadsUpReminderTest, ComesOnTheRightDayAtTheSendTimeWithTheGiftIdeasOnce)
{
    auto scheduler = schedulerFor(*store, shown);
    clock.set(utc(2026, 3, 4, 23, 0)); // four days before: nothing
    scheduler->sendDue();
    clock.set(utc(2026, 3, 5, 8, 59)); // the day, before the send time: nothing yet
    scheduler->sendDue();
    EXPECT_TRUE(shown.isEmpty());

    clock.set(utc(2026, 3, 5, 9, 0));
    scheduler->sendDue();
    // The reminder is posted only after its claim is answered, which happens asynchronously, so
    // the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return !shown.isEmpty(); }));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().title, "Ann Lee's birthday is in 3 days");
    EXPECT_EQ(shown.first().body, "Gift ideas: Jazz records, the blue scarf");
    // The notification's month, day, hour and minute are those of the current day at the send
    // time, not of the birthday.
    EXPECT_EQ(QList<qint64>({shown.first().month, shown.first().day, shown.first().hour, shown.first().minute}),
              QList<qint64>({3, 5, 9, 0}));

    // Later passes here, and the user's other computer on the same shared folder, stay quiet.
    clock.set(utc(2026, 3, 5, 18, 0));
    scheduler->sendDue();
    // A second KeyValueStore on the same file, with its own state file below, makes a store that
    // shares only the claims with the first.
    KeyValueStore otherKvs(kvs.filePath());
    auto deps = dependencies();
    deps.stateFilePath = home.dataDir() + "/other-computer/state.json";
    deps.keyValueStore = &otherKvs;
    AppStore other(deps);
    // Settings, overrides and contacts are copied, so the same reminder is due on the second
    // store.
    other.setSettings(store->settings());
    other.setOverrides(store->overrides());
    loadContacts(other, store->rawContacts());
    QList<NotificationRequest> shownThere;
    auto otherScheduler = schedulerFor(other, shownThere);
    otherScheduler->sendDue();
    // Its claim, if it made one, is answered before the synchronization queued behind it.
    ASSERT_TRUE(settle(otherKvs));
    ASSERT_TRUE(settle(kvs));
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(shownThere.isEmpty());
}

TEST_F(HeadsUpReminderTest, OneDayAheadSaysTomorrowAndOffSaysNothing)
{
    AppSettings settings = store->settings();
    settings.headsUpDays = 1;
    store->setSettings(settings);
    // resultOf waits for the future, and value_or gives an empty list, so an unanswered claim
    // fails the size check instead of dereferencing nothing.
    const QList<NotificationRequest> due = resultOf(HeadsUpReminder::claimDue(*store, kvs, clock.now())).value_or(QList<NotificationRequest>());
    ASSERT_EQ(due.size(), 1);
    // With one day ahead, only the contact whose birthday is tomorrow is due; the three-day
    // contact drops out.
    EXPECT_EQ(due.first().title, "Cy Moss's birthday is tomorrow");
    EXPECT_EQ(due.first().body, "No gift ideas yet: add some on their page in Quellory.");

    settings.headsUpDays.reset();
    store->setSettings(settings);
    // The claim made just above is removed, so the next call comes back empty only because
    // heads-up is off, not because the reminder was already claimed.
    kvs.remove(HeadsUpReminder::claimKey("+1 555 010 0003", "2026-03-06"));
    const QFuture<QList<NotificationRequest>> off = HeadsUpReminder::claimDue(*store, kvs, clock.now());
    ASSERT_TRUE(off.isFinished()); // nothing to claim: answered at once
    EXPECT_TRUE(off.result().isEmpty());
}

// Another program holds the shared file's lock: the pass goes on and the window keeps answering, and the
// reminder is decided only once the lock is had, against what the holder left in the file.
TEST_F(HeadsUpReminderTest, WhileAnotherProgramHoldsTheLockTheReminderWaitsForItsClaim)
{
    const QString annsClaim = HeadsUpReminder::claimKey("+1 555 010 0001", "2026-03-08");
    const struct {
        const char* what;
        bool holderClaimedIt;
        qsizetype shown;
    } cases[] = {
        {"the holder's computer gave it", true, 0},
        {"nobody gave it", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's claim is cleared and the removal settled before the lock is taken.
        kvs.remove(annsClaim);
        ASSERT_TRUE(settle(kvs));
        shown.clear();
        auto scheduler = schedulerFor(*store, shown);
        clock.set(utc(2026, 3, 5, 9, 0));

        // Holds the shared file's lock from outside this process, as another program would.
        HeldLock held(kvs.filePath());
        ASSERT_TRUE(held.isHeld());
        scheduler->sendDue();
        bool turned = false;
        // A zero-delay timer firing proves that the event loop kept turning while the pass waited
        // for the lock.
        QTimer::singleShot(0, [&turned] { turned = true; });
        ASSERT_TRUE(waitUntil([&] { return turned; })) << "the event loop stood still";
        EXPECT_TRUE(shown.isEmpty()) << "decided without the lock";

        if (c.holderClaimedIt) {
            // Written under the held lock, so the pass can only read it once the lock is released.
            ASSERT_TRUE(writeAsTheLockHolder(kvs.filePath(), {{annsClaim, 1.0}}));
        }
        held.release();
        ASSERT_TRUE(settle(kvs));
        EXPECT_EQ(shown.size(), c.shown);
        // The claim is present either way: written by the holder, or made by the pass itself.
        EXPECT_TRUE(kvs.contains(annsClaim));
        // The scheduler is destroyed before the next case, so no pending pass from this case runs
        // into it.
        scheduler.reset();
    }
}
