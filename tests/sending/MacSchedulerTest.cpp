#include "platform/MessagesScriptHost.h"
#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "sending/MessageSender.h"
#include "store/AppStoreTestFixture.h"
#include "store/SendMarkers.h"

namespace {

// A store whose people all have their birthday today, 5 March 2026, an hour after the default 9:00.
class MacSchedulerTest : public StoreTest {
public:
    QStringList sentTo;
    QSet<QString> failing;
    std::unique_ptr<AppStore> store;
    WakeObserver wake;

    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore();
        finishSetup(*store);
    }

    std::unique_ptr<MacScheduler> makeScheduler(int textsPerSlice = 10)
    {
        MacScheduler::Dependencies deps;
        deps.textsPerSlice = textsPerSlice;
        deps.store = store.get();
        deps.clock = &clock;
        deps.wake = &wake;
        deps.send = [this](const QString&, const QString& phone) {
            sentTo.append(phone);
            if (failing.contains(phone))
                return QtFuture::makeReadyFuture(SendOutcome::failure("Messages couldn't send the text."));
            return QtFuture::makeReadyFuture(SendOutcome::handedOver());
        };
        return std::make_unique<MacScheduler>(std::move(deps));
    }

    // A pass sends in slices of the event loop; this lets it (and any pass it queued) run to the end.
    static bool finishPasses(MacScheduler& scheduler)
    {
        return waitUntil([&] { return !scheduler.isSending(); });
    }

    static QList<RawContact> threePeopleToday()
    {
        return {rawContact("a", "Ann Lee", monthDay(3, 5), {mobile("+1 555 010 0001")}),
                rawContact("b", "Bea Cruz", monthDay(3, 5), {mobile("+1 555 010 0002")}),
                rawContact("c", "Cal Diaz", monthDay(3, 5), {mobile("+1 555 010 0003")})};
    }
};

} // namespace

TEST_F(MacSchedulerTest, APassSendsEveryDueTextAndRecordsEachResultEvenAfterAFailure)
{
    auto scheduler = makeScheduler();
    scheduler->start();
    failing.insert("+1 555 010 0002");
    loadContacts(*store, threePeopleToday()); // the refresh ends with the schedule-changed step: one pass
    ASSERT_TRUE(finishPasses(*scheduler));

    EXPECT_EQ(sentTo, (QStringList{"+1 555 010 0001", "+1 555 010 0002", "+1 555 010 0003"}));
    ASSERT_EQ(store->sentLog().size(), 3);
    QMap<QString, bool> outcome;
    for (const SentRecord& record : store->sentLog())
        outcome.insert(record.phone, record.succeeded);
    EXPECT_EQ(outcome.value("+1 555 010 0001"), true);
    EXPECT_EQ(outcome.value("+1 555 010 0002"), false);
    EXPECT_EQ(outcome.value("+1 555 010 0003"), true);
    EXPECT_FALSE(scheduler->isSending());

    // The next pass retries only the failed text.
    sentTo.clear();
    scheduler->sendDue();
    ASSERT_TRUE(finishPasses(*scheduler));
    EXPECT_EQ(sentTo, QStringList{"+1 555 010 0002"});
}

// The attempts of a slice are saved (on the store's writer) and claimed before the first of them is handed
// over: a crash during any hand-over leaves an attempt the next start settles, never a text to send again.
TEST_F(MacSchedulerTest, EveryTextIsSavedAndClaimedBeforeItIsHandedOver)
{
    QStringList unsaved;
    MacScheduler::Dependencies deps;
    deps.textsPerSlice = 2;
    deps.store = store.get();
    deps.clock = &clock;
    deps.wake = &wake;
    deps.send = [&](const QString&, const QString& phone) {
        sentTo.append(phone);
        AppStore::Dependencies restart = dependencies();
        restart.stateFilePath = store->stateFilePath();
        const AppStore restarted(restart);
        bool saved = false;
        for (const SentRecord& attempt : restarted.inFlight())
            saved = saved || attempt.phone == phone;
        if (!saved || !kvs.contains(sentMarkerKey(phone, "2026-03-05")))
            unsaved.append(phone);
        return QtFuture::makeReadyFuture(SendOutcome::handedOver());
    };
    MacScheduler scheduler(std::move(deps));
    scheduler.start();
    loadContacts(*store, threePeopleToday());
    ASSERT_TRUE(finishPasses(scheduler));
    EXPECT_EQ(sentTo.size(), 3);
    EXPECT_TRUE(unsaved.isEmpty()) << unsaved.join(u' ').toStdString();
}

TEST_F(MacSchedulerTest, NothingGoesOutBeforeSetupIsDoneThenEachTextOnce)
{
    AppSettings settings = store->settings();
    settings.hasCompletedSetup.reset(); // a first run: Contacts were just allowed, the setup screens show
    store->setSettings(settings);
    auto scheduler = makeScheduler();
    scheduler->start();
    loadContacts(*store, threePeopleToday()); // the refresh after Contacts access ends with a pass
    ASSERT_TRUE(finishPasses(*scheduler));
    scheduler->sendDue();                     // and the timer's
    ASSERT_TRUE(finishPasses(*scheduler));
    EXPECT_TRUE(sentTo.isEmpty());
    EXPECT_TRUE(store->sentLog().isEmpty());

    settings.hasCompletedSetup = true; // "Done"
    store->setSettings(settings);
    ASSERT_TRUE(finishPasses(*scheduler));
    scheduler->sendDue();
    ASSERT_TRUE(finishPasses(*scheduler));
    EXPECT_EQ(sentTo, (QStringList{"+1 555 010 0001", "+1 555 010 0002", "+1 555 010 0003"}));
}

// "Don't Allow" on the Messages prompt: no number was tried, so nobody loses one of the day's three tries,
// and allowing it later that day sends everyone.
TEST_F(MacSchedulerTest, ARefusedPermissionSpendsNoAttemptAndTheTextsGoOutOnceAllowed)
{
    MessagesScriptHost messages(MessagesDatabase(home.dataDir() + "/Velmora/Messages/chat.db", clock), consents);
    consents.setMessagesAutomationStatus(AutomationAuthorization::denied);
    MacScheduler::Dependencies deps;
    deps.store = store.get();
    deps.clock = &clock;
    deps.wake = &wake;
    deps.consents = &consents;
    deps.send = [&messages](const QString& text, const QString& phone) {
        return MessageSender::sendAsync(text, phone, messages);
    };
    MacScheduler scheduler(std::move(deps));
    scheduler.start();
    loadContacts(*store, threePeopleToday());
    for (int pass = 0; pass < 4; ++pass) {
        scheduler.sendDue();
        ASSERT_TRUE(finishPasses(scheduler));
    }
    EXPECT_TRUE(store->sentLog().isEmpty());
    EXPECT_TRUE(store->inFlight().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !kvs.snapshot().keys().join(' ').contains("sent."); }))
        << "every claim was released";
    EXPECT_TRUE(store->sendingBlocked());
    EXPECT_EQ(store->dueTexts(clock.now()).size(), 3);

    clock.advance(3600); // later that day the user allows it in Privacy & Security
    consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    ASSERT_TRUE(waitUntil([&] { return store->sentLog().size() == 3 && !scheduler.isSending(); }));
    EXPECT_EQ(messages.database().outbox().value_or(QList<MessagesDatabase::Row>()).size(), 3);
    for (const SentRecord& record : store->sentLog())
        EXPECT_TRUE(record.succeeded) << record.phone.toStdString();
    EXPECT_FALSE(store->sendingBlocked());
}

struct MacSendsCase {
    const char* name;
    std::optional<bool> macSendsRaw;
    bool sends;
};

class MacSendsTest : public MacSchedulerTest, public ::testing::WithParamInterface<MacSendsCase> {
};

TEST_P(MacSendsTest, OnlyAStoredFalseStopsThisMachineFromSending)
{
    AppSettings settings = store->settings();
    settings.macSendsRaw = GetParam().macSendsRaw;
    store->setSettings(settings);
    auto scheduler = makeScheduler();
    scheduler->start();
    loadContacts(*store, threePeopleToday());
    ASSERT_TRUE(finishPasses(*scheduler));
    EXPECT_EQ(sentTo.size(), GetParam().sends ? 3 : 0);
}

INSTANTIATE_TEST_SUITE_P(MacSends, MacSendsTest,
                         ::testing::Values(MacSendsCase{"absent", std::nullopt, true}, MacSendsCase{"true", true, true},
                                           MacSendsCase{"false", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MacSchedulerTest, RecordingInsideAPassStartsNoSecondPass)
{
    auto scheduler = makeScheduler();
    scheduler->start();
    int passes = 0;
    QObject::connect(scheduler.get(), &MacScheduler::passFinished, [&] { ++passes; });
    loadContacts(*store, threePeopleToday());
    ASSERT_TRUE(finishPasses(*scheduler));
    QCoreApplication::processEvents();
    // Each success saved and ran the schedule-changed step, which re-entered the scheduler mid-pass.
    EXPECT_EQ(sentTo.size(), 3);
    EXPECT_EQ(store->sentLog().size(), 3);
    EXPECT_EQ(passes, 1);
}

TEST_F(MacSchedulerTest, RequestsDuringAPassQueueOneMorePassAndNeverASecondAtOnce)
{
    auto scheduler = makeScheduler(1);
    QList<RawContact> people;
    QStringList phones;
    for (int i = 1; i <= 7; ++i) {
        phones.append(QStringLiteral("+1 555 010 %1").arg(i, 4, 10, QLatin1Char('0')));
        people.append(rawContact(QStringLiteral("p%1").arg(i), QStringLiteral("Person %1").arg(i), monthDay(3, 5),
                                 {mobile(phones.last())}));
    }
    const RawContact latecomer = people.takeLast();
    loadContacts(*store, people);
    int passes = 0;
    QObject::connect(scheduler.get(), &MacScheduler::passFinished, [&] { ++passes; });
    store->setOnScheduleChanged([&] { scheduler->sendDue(); });

    scheduler->sendDue();
    // A refresh ends mid-pass with one more person due, then two more requests come in.
    loadContacts(*store, people << latecomer);
    ASSERT_TRUE(scheduler->isSending());
    scheduler->sendDue();
    scheduler->sendDue();
    ASSERT_TRUE(waitUntil([&] { return passes == 2; }));
    QCoreApplication::processEvents(); // a third pass queued meanwhile would start and end here

    EXPECT_EQ(passes, 2);
    // The running pass kept its list; the queued one sent the latecomer.
    EXPECT_EQ(sentTo, phones);
}

TEST_F(MacSchedulerTest, ALongPassLetsTheEventLoopRunBetweenTextsAndAnnouncesItsRecordsOnce)
{
    auto scheduler = makeScheduler(1);
    loadContacts(*store, threePeopleToday());
    int announcements = 0;
    QObject::connect(store.get(), &AppStore::changed, [&] { ++announcements; });
    QSet<qsizetype> sentWhenTimerRan;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { sentWhenTimerRan.insert(sentTo.size()); });
    probe.start(0);

    scheduler->sendDue();
    ASSERT_TRUE(finishPasses(*scheduler));

    // Another timer ran between the first and second and between the second and third text.
    EXPECT_TRUE(sentWhenTimerRan.contains(1));
    EXPECT_TRUE(sentWhenTimerRan.contains(2));
    EXPECT_EQ(sentTo.size(), 3);
    EXPECT_EQ(announcements, 1);
}

TEST_F(MacSchedulerTest, StartingTwiceMakesOneTimer)
{
    auto scheduler = makeScheduler();
    scheduler->start();
    scheduler->start();
    EXPECT_TRUE(scheduler->isStarted());
    EXPECT_EQ(scheduler->findChildren<QTimer*>().size(), 1);
}

TEST_F(MacSchedulerTest, AWakeRereadsContactsAndThenSends)
{
    auto scheduler = makeScheduler();
    scheduler->start();
    EXPECT_TRUE(sentTo.isEmpty()); // nothing read yet

    fetched.contacts = {threePeopleToday().first()};
    store->setOnScheduleChanged([] {}); // only the wake path may send here
    emit wake.didWake();
    ASSERT_TRUE(waitUntil([&] { return !sentTo.isEmpty(); }));
    EXPECT_EQ(store->contacts().size(), 1);
    EXPECT_EQ(sentTo, QStringList{"+1 555 010 0001"});
}
