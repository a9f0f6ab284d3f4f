#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "store/SendMarkers.h"
#include "store/AppStoreTestFixture.h"

#include <QPromise>

#include <cstdio>

// Two devices on one shared key-value folder, both running when the same texts fall due.

namespace {

struct Attempt {
    QString device;
    QString phone;
    bool succeeded;
};

class TwoDevicesSendTest : public StoreTest {
public:
    KeyValueStore otherKvs{kvs.filePath()};
    std::unique_ptr<AppStore> mine;
    std::unique_ptr<AppStore> other;
    WakeObserver wake;
    QList<Attempt> attempts;
    // Numbers whose next attempt on that device fails once.
    QMap<QString, QSet<QString>> failOnce;
    // A number whose send on that device is held (handed over only once the test releases it).
    QMap<QString, QString> holdAt;
    std::shared_ptr<QPromise<SendOutcome>> held;
    Attempt heldAttempt;

    static QList<RawContact> twentyPeopleToday()
    {
        QList<RawContact> people;
        for (int i = 0; i < 20; ++i)
            people.append(rawContact(QStringLiteral("p%1").arg(i), QStringLiteral("Person %1").arg(i, 2, 10, QLatin1Char('0')),
                                     monthDay(3, 5), {mobile(QStringLiteral("+1 555 010 %1").arg(1000 + i))}));
        return people;
    }

    void SetUp() override
    {
        StoreTest::SetUp();
        mine = makeStore();
        auto deps = dependencies();
        deps.stateFilePath = home.dataDir() + "/other-device/state.json";
        deps.keyValueStore = &otherKvs;
        other = std::make_unique<AppStore>(deps);
        finishSetup(*mine);
        finishSetup(*other);
        loadContacts(*mine, twentyPeopleToday());
        loadContacts(*other, twentyPeopleToday());
    }

    std::unique_ptr<MacScheduler> schedulerFor(AppStore& store, const QString& device)
    {
        MacScheduler::Dependencies deps;
        deps.store = &store;
        deps.clock = &clock;
        deps.wake = &wake;
        deps.textsPerSlice = 1; // one text per turn of the event loop, so the two passes interleave
        deps.send = [this, device](const QString&, const QString& phone) {
            const bool fails = failOnce[device].remove(phone);
            if (holdAt.value(device) == phone) {
                held = std::make_shared<QPromise<SendOutcome>>();
                held->start();
                heldAttempt = {device, phone, true};
                return held->future();
            }
            attempts.append({device, phone, !fails});
            if (fails)
                return QtFuture::makeReadyFuture(SendOutcome::failure("Messages couldn't send the text."));
            return QtFuture::makeReadyFuture(SendOutcome::handedOver());
        };
        return std::make_unique<MacScheduler>(std::move(deps));
    }

    // The held send is handed over now.
    void releaseHeld()
    {
        attempts.append(heldAttempt);
        held->addResult(SendOutcome::handedOver());
        held->finish();
        held.reset();
    }

    QMap<QString, int> successesPerNumber() const
    {
        QMap<QString, int> count;
        for (const Attempt& attempt : attempts)
            count[attempt.phone] += attempt.succeeded ? 1 : 0;
        return count;
    }
};

} // namespace

TEST_F(TwoDevicesSendTest, InterleavedPassesTextEachNumberOnceAndAFailureOnOneLetsTheOtherRetry)
{
    const QString flaky = QStringLiteral("+1 555 010 1005");
    failOnce["mine"].insert(flaky);
    // This device's pass stops at its last text, handed over only after the other device's pass ran: the
    // other pass starts behind this one, while it is still sending, whatever the machine's speed.
    holdAt["mine"] = QStringLiteral("+1 555 010 1019");
    auto myScheduler = schedulerFor(*mine, "mine");
    auto otherScheduler = schedulerFor(*other, "other");
    // Both computed the same 20 due texts before either sent anything.
    ASSERT_EQ(mine->dueTexts(clock.now()).size(), 20);
    ASSERT_EQ(other->dueTexts(clock.now()).size(), 20);

    myScheduler->sendDue();
    ASSERT_TRUE(waitUntil([&] { return held != nullptr; }));
    otherScheduler->sendDue();
    ASSERT_TRUE(waitUntil([&] { return !otherScheduler->isSending(); }));
    ASSERT_TRUE(myScheduler->isSending());
    releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !myScheduler->isSending(); }));

    const QMap<QString, int> successes = successesPerNumber();
    EXPECT_EQ(successes.size(), 20);
    for (auto it = successes.constBegin(); it != successes.constEnd(); ++it)
        EXPECT_EQ(it.value(), 1) << qPrintable(it.key());

    // The flaky number failed here, was released, and went out from the other device in the same round.
    QList<QString> flakyAttempts;
    for (const Attempt& attempt : std::as_const(attempts)) {
        if (attempt.phone == flaky)
            flakyAttempts.append(attempt.device + (attempt.succeeded ? "+" : "-"));
    }
    EXPECT_EQ(flakyAttempts, (QList<QString>{"mine-", "other+"}));
    // The passes really interleaved: this device sent on after the other device's text.
    EXPECT_EQ(attempts.last().device, "mine");

    // Each device's log holds only what it sent itself, and this device's retry finds the number taken.
    EXPECT_EQ(other->sentLog().size(), 1);
    EXPECT_EQ(mine->sentLog().size(), 20);
    attempts.clear();
    myScheduler->sendDue();
    otherScheduler->sendDue();
    ASSERT_TRUE(waitUntil([&] { return !myScheduler->isSending() && !otherScheduler->isSending(); }));
    EXPECT_TRUE(attempts.isEmpty());
}

TEST_F(TwoDevicesSendTest, AMarkerArrivingMidPassQueuesOnePassThatSkipsWhatTheOtherDeviceSent)
{
    auto myScheduler = schedulerFor(*mine, "mine");
    auto otherScheduler = schedulerFor(*other, "other");
    mine->setOnScheduleChanged([&] { myScheduler->sendDue(); });
    // Each external change of the shared store refreshes, as the app does; each refresh ends with a pass.
    QObject::connect(&kvs, &KeyValueStore::changedExternally, mine.get(), [&] { mine->refresh(); });
    int passes = 0;
    QObject::connect(myScheduler.get(), &MacScheduler::passFinished, [&] { ++passes; });

    otherScheduler->sendDue();
    myScheduler->sendDue();
    ASSERT_TRUE(waitUntil([&] { return !myScheduler->isSending() && !otherScheduler->isSending(); }));
    // This device noticed every marker the other wrote, and the passes that started ran out.
    ASSERT_TRUE(waitUntil([&] {
        for (const Attempt& attempt : std::as_const(attempts)) {
            if (attempt.device == "other" && attempt.succeeded && !kvs.contains(sentMarkerKey(attempt.phone, "2026-03-05")))
                return false;
        }
        return !myScheduler->isSending();
    }));

    const QMap<QString, int> successes = successesPerNumber();
    EXPECT_EQ(successes.size(), 20);
    for (auto it = successes.constBegin(); it != successes.constEnd(); ++it)
        EXPECT_EQ(it.value(), 1) << qPrintable(it.key());
    EXPECT_GE(passes, 1);
}

// A sync tool leaves a half-written kvs.json after this device sent everyone's text. The other device reads
// it as it is (starting on it, or having read the whole file before): neither texts anyone again.
TEST_F(TwoDevicesSendTest, ATornSharedFileSendsNothingTwice)
{
    auto myScheduler = schedulerFor(*mine, "mine");
    myScheduler->sendDue();
    ASSERT_TRUE(waitUntil([&] { return !myScheduler->isSending(); }));
    ASSERT_EQ(successesPerNumber().size(), 20);
    // The running device's last good read holds every marker.
    ASSERT_TRUE(resultOf(otherKvs.synchronizeAsync()).value_or(false));

    QFile file(kvs.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    const qsizetype lastWrite = whole.indexOf("\"lastWrite\"");
    ASSERT_GT(lastWrite, 0);
    const auto tear = [&](qsizetype size) {
        QFile torn(kvs.filePath());
        ASSERT_TRUE(torn.open(QIODevice::WriteOnly | QIODevice::Truncate));
        torn.write(whole.left(size));
    };

    struct Case {
        const char* what;
        qsizetype keep;    // bytes of the file the sync tool got to write
        bool startsOnIt;   // a device that starts on the torn file, else the running one
    };
    const Case cases[] = {
        {"a device starting on a file torn after its markers", lastWrite + 5, true},
        {"the running device, the file torn inside its first marker", 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tear(c.keep);
        attempts.clear();
        std::unique_ptr<KeyValueStore> lateKvs;
        std::unique_ptr<AppStore> late;
        AppStore* device = other.get();
        if (c.startsOnIt) {
            lateKvs = std::make_unique<KeyValueStore>(kvs.filePath());
            auto deps = dependencies();
            deps.stateFilePath = home.dataDir() + "/late-device/state.json";
            deps.keyValueStore = lateKvs.get();
            late = std::make_unique<AppStore>(deps);
            finishSetup(*late);
            loadContacts(*late, twentyPeopleToday());
            device = late.get();
        } else {
            ASSERT_TRUE(settle(otherKvs)); // the running device reads the torn file
        }
        auto scheduler = schedulerFor(*device, "late");
        scheduler->sendDue();
        ASSERT_TRUE(waitUntil([&] { return !scheduler->isSending(); }));
        EXPECT_TRUE(attempts.isEmpty()) << attempts.size() << " texts sent again";
        EXPECT_TRUE(device->dueTexts(clock.now()).isEmpty());
    }
}

// Both computers left "This computer sends the texts" on. On a shared folder their claims meet under the
// lock; through a file-sync tool (no shared lock) both send, and the other's markers arrive afterwards.
// Either way each sending computer learns that another one sends too.
TEST_F(TwoDevicesSendTest, TwoSendingComputersAreTold)
{
    auto myScheduler = schedulerFor(*mine, "mine");
    auto otherScheduler = schedulerFor(*other, "other");
    EXPECT_FALSE(other->otherComputerSends());
    // This one claims first (whatever the machine's speed), the other second.
    myScheduler->sendDue();
    ASSERT_TRUE(waitUntil([&] { return !myScheduler->isSending(); }));
    otherScheduler->sendDue();
    ASSERT_TRUE(waitUntil([&] { return !otherScheduler->isSending(); }));
    // The one whose claims came second saw texts due here taken by the other, and tells it.
    EXPECT_TRUE(other->otherComputerSends());
    EXPECT_TRUE(waitUntil([&] { return mine->otherComputerSends(); }));

    // Turning it off there is what the warning asks for.
    AppSettings settings = other->settings();
    settings.macSendsRaw = false;
    other->setSettings(settings);
    EXPECT_FALSE(other->otherComputerSends());

    // A synced folder: each computer writes its own copy of the file; the sync tool later brings the
    // other's copy over this one's.
    const QString syncedPath = home.dataDir() + "/synced-b/kvs.json";
    KeyValueStore syncedKvs(syncedPath);
    auto deps = dependencies();
    deps.stateFilePath = home.dataDir() + "/synced-b/state.json";
    deps.keyValueStore = &syncedKvs;
    AppStore synced(deps);
    finishSetup(synced);
    loadContacts(synced, twentyPeopleToday());
    clock.advance(30); // its pass ran a little later
    auto syncedScheduler = schedulerFor(synced, "synced");
    syncedScheduler->sendDue();
    ASSERT_TRUE(waitUntil([&] { return !syncedScheduler->isSending(); }));
    EXPECT_FALSE(synced.otherComputerSends()) << "nothing told it yet";
    kvs.remove(QStringLiteral("sending.twoComputers")); // only the markers tell it here
    // Its own writes are done first; then the copy is laid over the file in one step, as a sync tool does
    // (removing the file and copying left a moment in which a late write of its own came in between).
    ASSERT_TRUE(settle(syncedKvs));
    const QString arriving = syncedPath + QStringLiteral(".arriving");
    ASSERT_TRUE(QFile::copy(otherKvs.filePath(), arriving));
    ASSERT_EQ(::rename(QFile::encodeName(arriving).constData(), QFile::encodeName(syncedPath).constData()), 0);
    EXPECT_TRUE(waitUntil([&] { return synced.otherComputerSends(); }));
}
