/*
 * Tests how AppStore loads, saves and reacts to changes of its state file: what a load keeps, how
 * undecodable or odd files are handled, how saves are written, the order of save, schedule hook
 * and push, holding of schedule passes, debouncing of calendar syncs, and that a save killed
 * midway leaves a whole file. Each test builds stores through the StoreTest fixture and reads its
 * hookCalls and pushes counters to see what a step triggered. The last two tests work as a pair:
 * the parent runs this same test binary as a child filtered to StateWriterChild.SavesForever,
 * which saves in a loop until the parent kills it.
 */
#include "AppStoreTestFixture.h"

#include "model/JsonCoding.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace {

// A complete state file as another version of the app would have written it, with the parts a test drops.
QJsonObject stateObject()
{
    // Starting from AppSettings().toJson() gives every required settings key; only defaultMessage
    // differs from the defaults, so a load that really read the file can be told apart.
    QJsonObject settings = AppSettings().toJson();
    settings.insert("defaultMessage", "Stored message");
    QJsonObject override{{"enabled", false}, {"note", "likes calls"}};
    // The date is in seconds after JsonCoding::referenceDate: 794000000.5 s must load as
    // 794000000500 ms, as checked in the loading test.
    QJsonObject record{{"key", "ann|2026-03-01"}, {"contactName", "Ann Lee"}, {"phone", "555"},
                       {"message", "Hi"}, {"date", 794000000.5}, {"succeeded", true}};
    // The same record is stored under two handedOff keys, dated 2026-03-05 and 2026-03-04; the
    // loading test expects only the first to be kept.
    QJsonObject handed = record;
    // futureKey is unknown to the store; because the loading test compares the file with this
    // object afterwards, it also proves the unknown key was not dropped by a rewrite.
    return QJsonObject{{"settings", settings},
                       {"overrides", QJsonObject{{"ann", override}}},
                       {"sentLog", QJsonArray{record}},
                       {"localBirthdays", QJsonObject{{"bob", QJsonObject{{"month", 4}, {"day", 1}}}}},
                       {"handedOff", QJsonObject{{"ann|2026-03-05", handed}, {"bob|2026-03-04", handed}}},
                       {"futureKey", 1}};
}

QByteArray bytes(const QJsonObject& object)
{
    // Compact JSON is what writeState puts on disk, so a byte comparison with the set-aside copy
    // matches exactly.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// --- Loading ----------------------------------------------------------------------------------------

TEST_F(StoreTest, LoadsTheStateFileAndKeepsTodaysHandedOffTexts)
{
    writeState(bytes(stateObject()));
    auto store = makeStore();

    EXPECT_EQ(store->settings().defaultMessage, QStringLiteral("Stored message"));
    EXPECT_EQ(store->overrides().value("ann").enabled, std::optional<bool>(false));
    ASSERT_EQ(store->sentLog().size(), 1);
    EXPECT_EQ(store->sentLog()[0].date, JsonCoding::referenceDate().addMSecs(794000000500));
    EXPECT_EQ(store->localBirthdays().value("bob"), (LocalBirthday{4, 1, std::nullopt}));
    EXPECT_EQ(store->handedOff().keys(), QStringList{"ann|2026-03-05"});
    // Loading is not a change of the user's: nothing is saved, scheduled or pushed.
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(pushes, 0);
    // The file still equals the object it was written from, so loading did not save, even to
    // normalise it.
    EXPECT_EQ(readState(), stateObject());
}

TEST_F(StoreTest, StateFileWithoutOptionalMapsLoads)
{
    QJsonObject state = stateObject();
    state.remove("localBirthdays");
    // A null handedOff and a missing localBirthdays both load as empty maps, while a missing
    // sentLog is among the undecodable cases below.
    state.insert("handedOff", QJsonValue::Null);
    writeState(bytes(state));
    auto store = makeStore();
    EXPECT_EQ(store->settings().defaultMessage, QStringLiteral("Stored message"));
    EXPECT_TRUE(store->localBirthdays().isEmpty());
    EXPECT_TRUE(store->handedOff().isEmpty());
}

// Pairs a name with a generator of file contents; the name becomes the test-name suffix through
// the last argument of INSTANTIATE_TEST_SUITE_P, so it must be a valid identifier.
struct BadState {
    const char* name;
    std::function<QByteArray()> contents;
};

// gtest calls this to print a parameter in failure messages; only the name is printed, since the
// generator has no readable form.
void PrintTo(const BadState& value, std::ostream* out)
{
    *out << value.name;
}

class UndecodableState : public StoreTest, public ::testing::WithParamInterface<BadState> {};

// A file that does not decode is not used at all, and is set aside beside the new one so the user's data
// can be recovered after the first save replaces it.
TEST_P(UndecodableState, StartsFromDefaultsAndKeepsACopy)
{
    const QByteArray original = GetParam().contents();
    writeState(original);
    auto store = makeStore();

    EXPECT_EQ(store->settings().defaultMessage, AppSettings().defaultMessage);
    EXPECT_TRUE(store->overrides().isEmpty());
    EXPECT_TRUE(store->sentLog().isEmpty());
    EXPECT_TRUE(store->localBirthdays().isEmpty());

    // The first change triggers the first save, which replaces the bad file; the set-aside copy is
    // checked only after it, so it must survive that save.
    store->setOverride("zed", ContactOverride{true, {}, {}, {}, {}});
    const QStringList kept = QDir(QFileInfo(statePath()).absolutePath())
                                 .entryList({"state.json.bad-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    // The suffix is a compact UTC timestamp: eight digits, T, six digits, Z.
    EXPECT_TRUE(QRegularExpression("^state\\.json\\.bad-\\d{8}T\\d{6}Z$").match(kept.first()).hasMatch())
        << qPrintable(kept.first());
    QFile copy(QFileInfo(statePath()).absolutePath() + "/" + kept.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy is byte for byte the undecodable input, including the empty case, where both are
    // empty.
    EXPECT_EQ(copy.readAll(), original);
    EXPECT_TRUE(readState().value("overrides").toObject().contains("zed"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UndecodableState,
    ::testing::Values(
        BadState{"without_sentLog", [] { QJsonObject s = stateObject(); s.remove("sentLog"); return bytes(s); }},
        BadState{"malformed_override",
                 [] {
                     QJsonObject s = stateObject();
                     s.insert("overrides", QJsonObject{{"ann", QJsonObject{{"enabled", "yes"}}}});
                     return bytes(s);
                 }},
        BadState{"settings_without_required_key",
                 [] {
                     QJsonObject s = stateObject();
                     QJsonObject settings = s.value("settings").toObject();
                     // sendingEnabled is a required settings key, so a settings object without it
                     // makes the whole file undecodable.
                     settings.remove("sendingEnabled");
                     s.insert("settings", settings);
                     return bytes(s);
                 }},
        BadState{"malformed_local_birthday",
                 [] {
                     QJsonObject s = stateObject();
                     // A birthday with a month but no day.
                     s.insert("localBirthdays", QJsonObject{{"bob", QJsonObject{{"month", 4}}}});
                     return bytes(s);
                 }},
        BadState{"not_json", [] { return QByteArray("{\"settings\": "); }},
        BadState{"an_array", [] { return QByteArray("[]"); }},
        BadState{"empty", [] { return QByteArray(); }}),
    [](const ::testing::TestParamInfo<BadState>& info) { return std::string(info.param.name); });

// A missing file is not undecodable: saving must not leave any bad copy behind.
TEST_F(StoreTest, MissingStateFileStartsFromDefaultsWithoutACopy)
{
    auto store = makeStore();
    EXPECT_TRUE(store->sentLog().isEmpty());
    store->save();
    EXPECT_TRUE(QDir(QFileInfo(statePath()).absolutePath()).entryList({"state.json.bad-*"}).isEmpty());
}

// A FIFO in place of the state file used to hang the start in open() for ever.
TEST_F(StoreTest, StateFileThatIsAFifoIsNotWaitedOnAndIsReplacedByTheFirstSave)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(statePath()).absolutePath()));
    // The FIFO has no writer, so a plain blocking open for reading would never return; makeStore
    // must come back with an empty state.
    ASSERT_EQ(mkfifo(QFile::encodeName(statePath()).constData(), 0600), 0);
    auto store = makeStore();
    EXPECT_TRUE(store->sentLog().isEmpty());

    store->setOverride("zed", ContactOverride{true, {}, {}, {}, {}});
    // After the first save the path is a regular file, so the save replaced the FIFO rather than
    // writing into it.
    EXPECT_TRUE(QFileInfo(statePath()).isFile());
    EXPECT_TRUE(readState().value("overrides").toObject().contains("zed"));
}

TEST_F(StoreTest, AuthorizationIsReadAtCreation)
{
    // Each status is set before its own makeStore, since the status is only read when a store is
    // created.
    consents.setContactsStatus(ContactsAuthorization::denied);
    EXPECT_FALSE(makeStore()->isAuthorized());
    consents.setContactsStatus(ContactsAuthorization::notDetermined);
    EXPECT_FALSE(makeStore()->isAuthorized());
    consents.setContactsStatus(ContactsAuthorization::authorized);
    EXPECT_TRUE(makeStore()->isAuthorized());
}

// --- Saving -----------------------------------------------------------------------------------------

TEST_F(StoreTest, SaveWritesEveryKeyPrivately)
{
    auto store = makeStore();
    SentRecord record;
    record.key = "ann|2026-03-05";
    // One minute after 2001-01-01 00:00 UTC, which is stored as 60.0 seconds, as the check below
    // shows.
    record.date = utc(2001, 1, 1, 0, 1);
    store->setSentLog({record});
    store->save();

    const QJsonObject state = readState();
    const QStringList keys = state.keys();
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
              (QSet<QString>{"settings", "overrides", "sentLog", "localBirthdays", "handedOff"}));
    EXPECT_EQ(state.value("sentLog").toArray().at(0).toObject().value("date"), QJsonValue(60.0));
    EXPECT_EQ(AppStore::Persisted::fromJson(state)->sentLog, QList<SentRecord>{record});

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(statePath()).constData(), &info), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, SaveCreatesTheFolderAndIgnoresWriteFailures)
{
    // Removing the whole data folder makes the first save create its parent folders.
    QDir(home.dataDir()).removeRecursively();
    auto store = makeStore();
    store->save();
    EXPECT_TRUE(QFile::exists(statePath()));

    // A folder where the file should be: the write fails quietly and the state stays in memory.
    QFile::remove(statePath());
    // A folder at the state path makes the write fail; setOverride must still succeed and keep the
    // change in memory.
    QDir().mkpath(statePath());
    store->setOverride("ann", ContactOverride{false, {}, {}, {}, {}});
    EXPECT_EQ(store->overrides().value("ann").enabled, std::optional<bool>(false));
    EXPECT_TRUE(QFileInfo(statePath()).isDir());
}

// --- Change steps and the calendar restart ---------------------------------------------------------------

TEST_F(StoreTest, ChangesSaveThenScheduleThenPush)
{
    auto store = makeStore();
    QStringList steps;
    store->setOnScheduleChanged([&] {
        // QString::arg on a bool gives 1 or 0, so "schedule:1" means the file already held the
        // override when the hook ran.
        steps << QStringLiteral("schedule:%1").arg(readState().value("overrides").toObject().contains("ann"));
    });
    int changedSignals = 0;
    QObject::connect(store.get(), &AppStore::changed, [&] { ++changedSignals; });

    store->setOverride("ann", ContactOverride{true, {}, {}, {}, {}});
    EXPECT_EQ(steps, QStringList{"schedule:1"}); // the file was written before the hook ran
    EXPECT_EQ(pushes, 1);
    // At least one: the changed signal may be emitted more than once per change.
    EXPECT_GE(changedSignals, 1);

    AppSettings settings = store->settings();
    settings.sendingEnabled = false;
    store->setSettings(settings);
    EXPECT_EQ(steps.size(), 2);
    EXPECT_EQ(pushes, 2);
    EXPECT_FALSE(AppStore::Persisted::fromJson(readState())->settings.sendingEnabled);
}

TEST_F(StoreTest, HeldChangesScheduleOnceWhenReleased)
{
    auto store = makeStore();
    QList<bool> passesSawSendingAndOverride;
    store->setOnScheduleChanged([&] {
        passesSawSendingAndOverride << (store->settings().sendingEnabled && store->overrides().contains("ann"));
    });
    {
        // Nested holds: releasing the inner one runs nothing while the outer is held; leaving the
        // block releases the outer and runs one pass that sees both changes.
        AppStore::ScheduleHold outer(*store);
        AppStore::ScheduleHold inner(*store);
        AppSettings settings = store->settings();
        settings.sendingEnabled = true;
        store->setSettings(settings);
        inner.release();
        store->setOverride("ann", ContactOverride{false, {}, {}, {}, {}});
        EXPECT_TRUE(passesSawSendingAndOverride.isEmpty());
        EXPECT_TRUE(readState().value("overrides").toObject().contains("ann")); // saving is not held
    }
    EXPECT_EQ(passesSawSendingAndOverride, QList<bool>{true});

    { AppStore::ScheduleHold idle(*store); }
    EXPECT_EQ(passesSawSendingAndOverride.size(), 1); // nothing asked for a pass meanwhile
}

TEST_F(StoreTest, CalendarOffStartsNoCalendarSync)
{
    setCalendarMode(CalendarLink::Mode::off);
    auto store = makeStore();
    // The hook runs once even with the calendar off, but no sync is started or left pending.
    store->scheduleChanged();
    EXPECT_EQ(hookCalls, 1);
    EXPECT_FALSE(store->isCalendarSyncPending());
    EXPECT_EQ(calendarLink->syncs, 0);
}

namespace {
// A calendar link that notes when each sync starts.
class TimedCalendarLink : public CalendarLink {
public:
    TimedCalendarLink(UserDefaults& defaults, std::function<void()> onSync)
        : CalendarLink(defaults), m_onSync(std::move(onSync))
    {
    }
    // Replaces sync with the callback only, so no base-class sync runs.
    void sync() override { m_onSync(); }

private:
    std::function<void()> m_onSync;
};
} // namespace

TEST_F(StoreTest, BurstOfChangesSyncsTheCalendarOnceAfterTheLast)
{
    setCalendarMode(CalendarLink::Mode::quellory);
    constexpr qint64 debounceMs = 300;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QList<qint64> changedAt;
    QList<qint64> syncedAt;
    TimedCalendarLink link(defaults, [&] { syncedAt << sinceStart.elapsed(); });
    AppStore::Dependencies deps = dependencies();
    deps.calendarDebounceMs = int(debounceMs);
    deps.calendarLink = [&]() -> BirthdayMirror* { return &link; };
    AppStore store(deps);

    // Changes a third of the debounce apart: each one puts the sync off again.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            // With a 300 ms debounce, changes come at least 100 ms apart, each inside the window
            // of the one before.
            ASSERT_TRUE(waitUntil([&] { return sinceStart.elapsed() - changedAt.last() >= debounceMs / 3; }));
        }
        changedAt << sinceStart.elapsed(); // before the change: the gaps below are never measured short
        store.setOverride("ann", ContactOverride{i % 2 == 0, {}, {}, {}, {}});
        EXPECT_TRUE(store.isCalendarSyncPending());
    }
    ASSERT_TRUE(waitUntil([&] { return !store.isCalendarSyncPending(); }));

    // A loaded machine may let a sync through between two changes, but never one sooner than the debounce
    // after the change before it; the last change is followed by exactly one.
    for (const qint64 synced : syncedAt) {
        // The latest change at or before this sync; it stays 0 if the sync came before every
        // change.
        qint64 changeBefore = 0;
        for (const qint64 changed : changedAt)
            if (changed <= synced)
                changeBefore = changed;
        // For 300 ms this allows syncs from 285 ms after the change before them.
        EXPECT_GE(synced - changeBefore, debounceMs * 95 / 100) << "timers may fire a little early, no more";
    }
    // Exactly one sync starts at or after the last change's timestamp.
    EXPECT_EQ(std::count_if(syncedAt.begin(), syncedAt.end(), [&](qint64 synced) { return synced >= changedAt.last(); }),
              1);
}

TEST_F(StoreTest, LoadingStartsNoCalendarSync)
{
    setCalendarMode(CalendarLink::Mode::existing);
    // The calendar mode is on, so only loading being no change explains why no sync starts.
    writeState(bytes(stateObject()));
    auto store = makeStore();
    EXPECT_FALSE(store->isCalendarSyncPending());
    EXPECT_EQ(calendarLink->syncs, 0);
    EXPECT_EQ(hookCalls, 0);
}

// --- The state file is replaced in one step ----------------------------------------------------------

namespace {

// When this variable holds a path, the child test below runs and saves to it; otherwise it skips.
const char* childPathVariable = "VELMORA_STATE_WRITER_PATH";

// Two states large enough that writing one takes a while.
AppSettings alternating(int i)
{
    AppSettings settings;
    // Even i gives 200000 A characters, odd i gives 250000 B characters, so the two states differ
    // in content and size.
    settings.defaultMessage = QString(i % 2 == 0 ? 'A' : 'B').repeated(200000 + (i % 2) * 50000);
    return settings;
}

} // namespace

// Run only as the child of the test below: saves the two states in turn until killed.
TEST(StateWriterChild, SavesForever)
{
    const QString path = qEnvironmentVariable(childPathVariable);
    // In an ordinary run of the suite the child test does nothing.
    if (path.isEmpty())
        GTEST_SKIP() << "only runs as a child process";
    TestHome home;
    AppStore::Dependencies deps;
    FixedClock clock(utc(2026, 3, 5, 10));
    KeyValueStore kvs(home.dataDir() + "/kvs.json");
    PrivacyConsents consents(home.dataDir() + "/privacy.json");
    UserDefaults defaults(home.configDir() + "/defaults.json");
    CountingCalendarLink link(defaults);
    deps.clock = &clock;
    deps.stateFilePath = path;
    deps.keyValueStore = &kvs;
    deps.consents = &consents;
    deps.contactsService = []() -> ContactsService* { return nullptr; };
    deps.calendarLink = [&link]() -> CalendarLink* { return &link; };
    AppStore store(deps);
    // The loop never ends on its own; only the parent's kill stops it.
    for (int i = 0;; ++i)
        store.setSettings(alternating(i));
}

TEST_F(StoreTest, KilledWhileSavingLeavesAWholeStateFile)
{
    const QString path = statePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString expectedA = alternating(0).defaultMessage;
    const QString expectedB = alternating(1).defaultMessage;
    // Whatever moment the file is read at, it holds one of the two states whole.
    const auto expectWhole = [&](const char* when, int round) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::optional<AppStore::Persisted> state =
            AppStore::Persisted::fromJson(QJsonDocument::fromJson(file.readAll()).object());
        ASSERT_TRUE(state.has_value()) << when << ", round " << round;
        EXPECT_TRUE(state->settings.defaultMessage == expectedA || state->settings.defaultMessage == expectedB);
    };

    // The watching window grows by 23 ms per round, from 100 ms in round 0 to 353 ms in round 11,
    // so the kill lands at different moments of a save.
    for (int round = 0; round < 12; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(childPathVariable, path);
        child.setProcessEnvironment(env);
        // The test binary starts itself again, filtered to the child test, with the state path
        // passed through the environment.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=StateWriterChild.SavesForever"});
        ASSERT_TRUE(child.waitForStarted(60000));
        // The first save can take long in a slow or instrumented child, hence the two-minute
        // limit.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(path); }, 120000)); // a sanitized child on a busy machine
        QElapsedTimer watching;
        watching.start();
        while (watching.elapsed() < 100 + round * 23)
            ASSERT_NO_FATAL_FAILURE(expectWhole("while saving", round));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished();
        ASSERT_NO_FATAL_FAILURE(expectWhole("after the kill", round));

        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The file replaced by the killed child's saves still has owner-only permissions.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}
