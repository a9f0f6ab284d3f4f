#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "store/AppStoreTestFixture.h"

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
    }

    std::unique_ptr<MacScheduler> makeScheduler()
    {
        MacScheduler::Dependencies deps;
        deps.store = store.get();
        deps.clock = &clock;
        deps.wake = &wake;
        deps.send = [this](const QString&, const QString& phone) -> std::optional<QString> {
            sentTo.append(phone);
            if (failing.contains(phone))
                return QStringLiteral("Messages couldn't send the text.");
            return std::nullopt;
        };
        return std::make_unique<MacScheduler>(std::move(deps));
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
    EXPECT_EQ(sentTo, QStringList{"+1 555 010 0002"});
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
    loadContacts(*store, threePeopleToday());
    // Each success saved and ran the schedule-changed step, which re-entered the scheduler mid-pass.
    EXPECT_EQ(sentTo.size(), 3);
    EXPECT_EQ(store->sentLog().size(), 3);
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
