/*
 * Tests SettingsSync, which keeps a Payload of the synced settings in a shared key-value store
 * under one key. The payload holds a stamp, the default time, default message, the sending switch,
 * the new-contacts default, and per-person overrides keyed by phone key. Each Device joins an
 * AppStore and a SettingsSync: the store's push and reconcile hooks call into the sync, and the
 * sync reads the store through a getter. Devices share one key-value file but have their own state
 * files and clocks, which lets tests play several devices. Pushes happen only after the sync has
 * started, and a pull applies a payload only if it decodes and is strictly newer.
 */
#include "store/SettingsSync.h"

#include "AppStoreTestFixture.h"

#include <QSignalSpy>
#include <QTimer>

namespace {

// The one key in the shared store that the payload is kept under.
const QString kKey = QString::fromLatin1(SettingsSync::key);

// An override whose only choice is being switched off.
ContactOverride switchedOff()
{
    ContactOverride value;
    value.enabled = false;
    return value;
}

// An override whose only choice is a custom message.
ContactOverride withMessage(const QString& message)
{
    ContactOverride value;
    value.customMessage = message;
    return value;
}

// Compact JSON bytes, in the form a device writes them to the shared store.
QByteArray encoded(const SettingsSync::Payload& payload)
{
    return QJsonDocument(payload.toJson()).toJson(QJsonDocument::Compact);
}

// One of the user's devices: its own state file and clock, a key-value store on the folder all devices
// share, its store and its settings sync wired to each other as the app wires them.
class Device {
public:
    // The clock starts at the test clock's time and then advances on its own, so devices can stamp
    // payloads at different moments.
    Device(StoreTest& test, const QString& name, const QString& sharedKvsPath)
        : clock(test.clock.now()), kvs(sharedKvsPath)
    {
        AppStore::Dependencies deps = test.dependencies();
        deps.clock = &clock;
        // Each device name gets its own folder, so the devices never share a state file.
        deps.stateFilePath = test.home.dataDir() + u'/' + name + QStringLiteral("/state.json");
        deps.keyValueStore = &kvs;
        // Both hooks dereference sync, which is only assigned at the end of this constructor.
        deps.pushSettings = [this] { sync->pushIfChanged(); };
        deps.reconcileAfterContactsLoad = [this] { sync->reconcileAfterContactsLoad(); };
        // The requested ids are ignored: every refresh gets whatever load last put into fetched.
        deps.readContacts = [this](std::optional<QSet<QString>>) { return QtFuture::makeReadyFuture(fetched); };
        store = std::make_unique<AppStore>(deps);
        // Records each schedule-changed step so tests can count send passes and see who was due in
        // each one.
        store->setOnScheduleChanged([this] { passes.append(store->dueTexts(clock.now())); });
        sync = std::make_unique<SettingsSync>(SettingsSync::Dependencies{[this] { return store.get(); }, &kvs, &clock});
    }

    void load(const QList<RawContact>& contacts)
    {
        fetched.contacts = contacts;
        ASSERT_TRUE(waitFor(store->refresh()));
    }

    // Returns nullopt both when the key is missing and when its bytes do not decode into a
    // payload.
    std::optional<SettingsSync::Payload> shared() const
    {
        const std::optional<QByteArray> bytes = kvs.data(kKey);
        if (!bytes)
            return std::nullopt;
        return SettingsSync::Payload::fromJson(QJsonDocument::fromJson(*bytes).object());
    }

    // The start-up's sync, up to its first pull.
    void start()
    {
        sync->start();
        // start returns before the first pull has finished, so this waits for isStarted.
        ASSERT_TRUE(waitUntil([this] { return sync->isStarted(); }));
    }

    // Going through setSettings fires the store's pushSettings hook, the same way a user's edit
    // would.
    void editSettings(const std::function<void(AppSettings&)>& edit)
    {
        AppSettings settings = store->settings();
        edit(settings);
        store->setSettings(settings);
    }

    FixedClock clock;
    KeyValueStore kvs;
    ContactsService::Fetched fetched;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<SettingsSync> sync;
    QList<QList<AppStore::DueText>> passes; // what each schedule-changed step found due
};

class SettingsSyncTest : public StoreTest {
public:
    // Every device made by device() shares this one file.
    QString sharedKvsPath() const { return home.dataDir() + QStringLiteral("/shared-cloud/kvs.json"); }

    std::unique_ptr<Device> device(const QString& name)
    {
        return std::make_unique<Device>(*this, name, sharedKvsPath());
    }

    // Ann has her birthday today (5 March); her number has a usable key.
    static RawContact ann(const QString& id = QStringLiteral("ann"), const QString& phone = QStringLiteral("+1 (555) 010-0001"))
    {
        return rawContact(id, QStringLiteral("Ann Lee"), monthDay(3, 5), {mobile(phone)});
    }
    // Bob's birthday is 1 July, so he is never due on the tests' 5 March.
    static RawContact bob(const QString& phone = QStringLiteral("555 010 0002"))
    {
        return rawContact(QStringLiteral("bob"), QStringLiteral("Bob Roe"), monthDay(7, 1), {mobile(phone)});
    }
    // The last ten digits of Ann's and Bob's numbers, which the payload uses to key people.
    static inline const QString annKey = QStringLiteral("5550100001");
    static inline const QString bobKey = QStringLiteral("5550100002");

    // Every field except the stamp and the people is an AppSettings default.
    SettingsSync::Payload payloadAt(const QDateTime& when, QMap<QString, ContactOverride> people = {}) const
    {
        const AppSettings defaults;
        return SettingsSync::Payload{when, defaults.defaultTime, defaults.defaultMessage, defaults.sendingEnabled,
                                     defaults.includeNewContactsByDefault, std::move(people)};
    }
};

QStringList idsOf(const QList<AppStore::DueText>& texts)
{
    QStringList ids;
    for (const AppStore::DueText& text : texts)
        ids.append(text.contact.id);
    return ids;
}

} // namespace

// Round-trips a payload, then removes each of the six keys in turn and checks that decoding fails.
// A wrongly typed person field fails it too.
TEST_F(SettingsSyncTest, PayloadDecodesOnlyWithAllSixKeys)
{
    const SettingsSync::Payload payload =
        payloadAt(utc(2026, 3, 5, 10, 0), {{annKey, switchedOff()}, {bobKey, ContactOverride{}}});
    const QJsonObject json = payload.toJson();
    // An override with no choices is encoded as an empty object.
    EXPECT_EQ(json.value("people").toObject().value(bobKey).toObject(), QJsonObject{});
    EXPECT_EQ(SettingsSync::Payload::fromJson(json), payload);

    for (const char* missing : {"updatedAt", "defaultTime", "defaultMessage", "sendingEnabled",
                                "includeNewContactsByDefault", "people"}) {
        SCOPED_TRACE(missing);
        QJsonObject broken = json;
        broken.remove(QString::fromLatin1(missing));
        EXPECT_FALSE(SettingsSync::Payload::fromJson(broken));
    }
    QJsonObject badPerson = json;
    // "enabled" given as a string rather than a bool makes the whole payload unusable.
    badPerson.insert("people", QJsonObject{{annKey, QJsonObject{{"enabled", "no"}}}});
    EXPECT_FALSE(SettingsSync::Payload::fromJson(badPerson));
}

TEST_F(SettingsSyncTest, PushesOnlyWhatChangedInTheSyncedPart)
{
    auto mac = device("mac");
    mac->load({ann(), bob()});
    mac->editSettings([](AppSettings& s) { s.defaultMessage = "Before start"; });
    // A settings edit made before markStarted leaves the shared store untouched.
    EXPECT_FALSE(mac->kvs.contains(kKey)); // not started: the store's own changes publish nothing

    mac->sync->markStarted();
    mac->sync->pushIfChanged();
    ASSERT_TRUE(mac->shared());
    EXPECT_EQ(mac->shared()->defaultMessage, "Before start");
    const QByteArray first = *mac->kvs.data(kKey);

    mac->clock.advance(60);
    // After a minute, only updatedAt would change, so nothing is rewritten. The edits that follow
    // touch only settings that are not synced.
    mac->sync->pushIfChanged(); // only the time would differ
    mac->editSettings([](AppSettings& s) {
        s.extraMessages = QStringList{"Another"};
        s.appearanceRaw = AppAppearance::dark;
        s.macSendsRaw = false;
    });
    EXPECT_EQ(mac->kvs.data(kKey), first);

    mac->editSettings([](AppSettings& s) { s.sendingEnabled = false; });
    ASSERT_TRUE(mac->shared());
    EXPECT_FALSE(mac->shared()->sendingEnabled);
    // A real change is stamped with this device's own clock.
    EXPECT_EQ(mac->shared()->updatedAt, mac->clock.now());
    EXPECT_EQ(mac->sync->last(), mac->shared());
}

TEST_F(SettingsSyncTest, PushedPeopleFollowTheOverridesByPhoneKey)
{
    auto mac = device("mac");
    mac->sync->markStarted();
    // Someone this device does not know keeps their entry.
    mac->sync->push(payloadAt(utc(2026, 3, 1), {{"9990001111", switchedOff()}}));
    RawContact shortNumber = rawContact("short", "Sho Rt", monthDay(1, 1), {mobile("555 010")});
    RawContact annAgain = ann("ann2", "555-010-0001"); // same key as Ann, later in the list
    mac->load({ann(), annAgain, shortNumber, bob()});

    mac->store->setOverride("ann", withMessage("Hi Ann"));
    mac->store->setOverride("short", switchedOff());
    mac->store->setOverride("bob", withMessage("Yo"));
    ASSERT_TRUE(mac->shared());
    // Ann's second card has no choice of its own, and it decides; the 6-digit number never takes part.
    EXPECT_EQ(mac->shared()->people.keys(), (QStringList{bobKey, "9990001111"}));

    // An override whose only field is an empty note counts as no choice, so Bob's key leaves
    // people.
    ContactOverride emptied;
    emptied.note = QString();
    mac->store->setOverride("bob", emptied); // the last own choice cleared
    EXPECT_EQ(mac->shared()->people.keys(), QStringList{"9990001111"});
}

TEST_F(SettingsSyncTest, PullAppliesOnlyAStrictlyNewerUsablePayload)
{
    auto mac = device("mac");
    mac->sync->markStarted();
    mac->load({ann()});
    const QDateTime stamp = utc(2026, 3, 4);
    // The baseline stamp is 4 March. The cases run in order against this state, and only the last
    // one is applied.
    mac->sync->push(payloadAt(stamp));

    struct Case {
        const char* what;
        QByteArray shared;
        bool applied;
    };
    SettingsSync::Payload equal = payloadAt(stamp, {{annKey, withMessage("equal")}});
    SettingsSync::Payload newer = payloadAt(stamp.addMSecs(1), {{annKey, withMessage("newer")}});
    // A day newer than the baseline, yet unusable once "people" is removed.
    QJsonObject noPeople = payloadAt(stamp.addDays(1)).toJson();
    noPeople.remove("people");
    const QList<Case> cases = {
        {"equal stamp", encoded(equal), false},
        {"no people", QJsonDocument(noPeople).toJson(), false},
        {"not JSON", "{", false},
        {"a millisecond newer", encoded(newer), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mac->kvs.setData(kKey, c.shared);
        mac->sync->pull();
        EXPECT_EQ(mac->store->overrides().contains("ann"), c.applied);
        // An unusable payload is not replaced by this device's once it has pushed.
        EXPECT_EQ(mac->kvs.data(kKey), c.shared);
    }
    // The payload that was a millisecond newer won, and last() now reports it.
    EXPECT_EQ(mac->store->overrides().value("ann"), withMessage("newer"));
    EXPECT_EQ(mac->sync->last(), newer);
}

TEST_F(SettingsSyncTest, WithoutAUsablePayloadTheFirstPullSeedsTheStore)
{
    auto mac = device("mac");
    // The store holds bytes that cannot be decoded, so the first pull finds nothing to apply and
    // pushes this device's settings instead.
    mac->kvs.setData(kKey, "garbage");
    mac->editSettings([](AppSettings& s) { s.defaultTime = SendTime{7, 45}; });
    mac->start();
    ASSERT_TRUE(mac->shared());
    EXPECT_EQ(mac->shared()->defaultTime, (SendTime{7, 45}));
    // No contacts are loaded yet, so no override can be mapped to a phone key.
    EXPECT_TRUE(mac->shared()->people.isEmpty());
}

TEST_F(SettingsSyncTest, ApplyReplacesKnownPeopleAndLeavesTheRest)
{
    auto mac = device("mac");
    mac->sync->markStarted();
    RawContact shortNumber = rawContact("short", "Sho Rt", monthDay(1, 1), {mobile("555 010")});
    mac->load({ann(), bob(), shortNumber});
    mac->store->setOverrides({{"ann", withMessage("mine")}, {"bob", switchedOff()}, {"short", switchedOff()},
                              {"gone", switchedOff()}});

    // Ann and Bob have phone keys, so their overrides are replaced by the payload's; Bob's is
    // dropped because the payload leaves him out. The six-digit contact and the unloaded "gone"
    // have no key and are kept.
    mac->sync->apply(payloadAt(utc(2026, 3, 6), {{annKey, withMessage("theirs")}}));
    const QMap<QString, ContactOverride> expected = {
        {"ann", withMessage("theirs")}, {"short", switchedOff()}, {"gone", switchedOff()}};
    EXPECT_EQ(mac->store->overrides(), expected);
    EXPECT_FALSE(mac->sync->isApplying());

    // The same payload again changes nothing and saves nothing.
    QSignalSpy changed(mac->store.get(), &AppStore::changed);
    const qsizetype passes = mac->passes.size();
    mac->sync->apply(payloadAt(utc(2026, 3, 7), {{annKey, withMessage("theirs")}}));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(mac->passes.size(), passes);
}

TEST_F(SettingsSyncTest, APayloadTurningSendingOnAndSomeoneOffNeverTextsThem)
{
    auto mac = device("mac");
    mac->sync->markStarted();
    // Cat also has her birthday today, with a key the payload does not mention.
    mac->load({ann(), rawContact("cat", "Cat Poe", monthDay(3, 5), {mobile("555 010 0003")})});
    mac->editSettings([](AppSettings& s) { s.sendingEnabled = false; });
    // Clears the passes left by the load and the edit, so only the apply's passes are counted.
    mac->passes.clear();

    SettingsSync::Payload payload = payloadAt(mac->clock.now(), {{annKey, switchedOff()}});
    payload.sendingEnabled = true;
    mac->sync->apply(payload);

    // One send pass, after both the settings and Ann's choice are in place.
    ASSERT_EQ(mac->passes.size(), 1);
    EXPECT_EQ(idsOf(mac->passes.first()), QStringList{"cat"});
    EXPECT_TRUE(mac->store->settings().sendingEnabled);
}

TEST_F(SettingsSyncTest, ReconcileAddsThisDevicesChoicesForPeopleNotYetSynced)
{
    auto mac = device("mac");
    // Set before markStarted, so these choices are not pushed yet.
    mac->store->setOverrides({{"ann", withMessage("local Ann")}, {"bob", withMessage("local Bob")}});
    mac->sync->markStarted();
    const SettingsSync::Payload shared = payloadAt(utc(2026, 3, 1), {{annKey, withMessage("synced Ann")}});
    mac->kvs.setData(kKey, encoded(shared));
    // Overrides map to people only through loaded contacts' numbers, so Ann keeps her local choice
    // for now.
    mac->sync->pull(); // no contacts yet: only the settings can apply
    EXPECT_EQ(mac->store->overrides().value("ann"), withMessage("local Ann"));

    mac->clock.advance(30);
    mac->load({ann(), bob()}); // the refresh ends with the reconcile
    EXPECT_EQ(mac->store->overrides().value("ann"), withMessage("synced Ann"));
    EXPECT_EQ(mac->store->overrides().value("bob"), withMessage("local Bob"));
    ASSERT_TRUE(mac->shared());
    // The reconcile pushes a payload that keeps synced Ann and adds local Bob, stamped at the
    // advanced device clock.
    EXPECT_EQ(mac->shared()->updatedAt, mac->clock.now());
    EXPECT_EQ(mac->shared()->people.value(bobKey), withMessage("local Bob"));
    EXPECT_EQ(mac->shared()->people.value(annKey), withMessage("synced Ann"));
}

TEST_F(SettingsSyncTest, EditsOnOneDeviceArriveOnTheOther)
{
    // Both devices open separate key-value stores on the same shared file.
    auto mac = device("mac");
    auto laptop = device("laptop");
    // Each device knows Ann under its own identifier and writes her number its own way.
    mac->start();
    mac->load({ann("mac-ann", "+1 (555) 010-0001")});
    ASSERT_TRUE(settle(mac->kvs)); // the Mac's payload is in the shared file before the laptop starts
    laptop->clock.advance(10);
    laptop->editSettings([](AppSettings& s) { s.defaultMessage = "Laptop's own"; });
    laptop->start(); // takes the Mac's payload, the newer one it has never seen
    laptop->load({ann("laptop-ann", "555.010.0001")});
    // The laptop's own default message, edited before it started, was never pushed and gives way
    // to the Mac's.
    EXPECT_EQ(laptop->store->settings().defaultMessage, mac->store->settings().defaultMessage);

    // A settings edit on the Mac.
    mac->clock.advance(60);
    mac->editSettings([](AppSettings& s) {
        s.defaultMessage = "Happy day, {first}!";
        s.defaultTime = SendTime{8, 15};
        s.appearanceRaw = AppAppearance::dark; // stays on the Mac
    });
    // The Mac's push reaches the laptop through the shared file, so the test waits rather than
    // checking at once.
    ASSERT_TRUE(waitUntil([&] { return laptop->store->settings().defaultMessage == "Happy day, {first}!"; }));
    EXPECT_EQ(laptop->store->settings().defaultTime, (SendTime{8, 15}));
    // Appearance is not part of the payload, so the laptop's value stays unset.
    EXPECT_EQ(laptop->store->settings().appearanceRaw, std::nullopt);

    // An override edit on the laptop.
    laptop->clock.advance(120);
    // "555.010.0001" and the Mac's "+1 (555) 010-0001" give the same ten-digit key, so the
    // laptop's override lands on mac-ann.
    laptop->store->setOverride("laptop-ann", withMessage("Love you, Ann"));
    ASSERT_TRUE(waitUntil([&] { return mac->store->overrides().contains("mac-ann"); }));
    EXPECT_EQ(mac->store->overrides().value("mac-ann"), withMessage("Love you, Ann"));

    // Clearing it there clears it here.
    laptop->clock.advance(5);
    // Clearing the override removes Ann's key from the pushed people, and the Mac then drops
    // mac-ann's override.
    laptop->store->setOverride("laptop-ann", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !mac->store->overrides().contains("mac-ann"); }));
    // Applying what arrived pushed nothing back.
    EXPECT_EQ(mac->sync->last(), laptop->sync->last());
}

// Another program holds the shared file's lock while this device starts: the window keeps answering, and
// nothing is decided on what this device held before (no pull, no seeding, no reconcile) until the store has
// the file as the holder left it.
TEST_F(SettingsSyncTest, WhileAnotherProgramHoldsTheLockTheStartWaitsForTheSharedFile)
{
    // Runs once with a payload written by the lock holder and once without one. Each run uses its
    // own shared file and its own device.
    const struct {
        const char* what;
        bool holderSharedAPayload;
        const char* defaultMessage;
        const char* annsMessage;
    } cases[] = {
        {"the holder shared a payload", true, "Shared", "synced Ann"},
        {"nothing was shared", false, "Mine", nullptr},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = home.dataDir() + QStringLiteral("/shared-%1/kvs.json").arg(++run);
        Device laptop(*this, QStringLiteral("laptop-%1").arg(run), path);
        // Lets the device's store finish opening the file before the lock is taken.
        ASSERT_TRUE(settle(laptop.kvs));
        laptop.editSettings([](AppSettings& s) { s.defaultMessage = "Mine"; });
        laptop.store->setOverrides({{"bob", withMessage("local Bob")}});

        HeldLock held(path);
        ASSERT_TRUE(held.isHeld());
        laptop.kvs.setString("pending", "x"); // the store must write before it reads the file again
        laptop.sync->start();
        laptop.load({ann(), bob()}); // the refresh's reconcile waits for the first pull
        bool turned = false;
        // If this single-shot timer fires, the event loop is still running while the store waits
        // on the lock.
        QTimer::singleShot(0, [&turned] { turned = true; });
        ASSERT_TRUE(waitUntil([&] { return turned; })) << "the event loop stood still";
        EXPECT_FALSE(laptop.sync->isStarted());
        EXPECT_FALSE(laptop.kvs.contains(kKey)) << "seeded without the shared file";

        if (c.holderSharedAPayload) {
            SettingsSync::Payload theirs = payloadAt(utc(2026, 3, 1), {{annKey, withMessage("synced Ann")}});
            theirs.defaultMessage = "Shared";
            // Written while the lock is still held, so the store's first read after release sees
            // this payload.
            ASSERT_TRUE(writeAsTheLockHolder(path, {{kKey, encoded(theirs)}}));
        }
        held.release();
        ASSERT_TRUE(waitUntil([&] { return laptop.sync->isStarted(); }));
        ASSERT_TRUE(settle(laptop.kvs));

        // With a shared payload, its message is adopted. Without one, the device seeds the store
        // with its own "Mine".
        EXPECT_EQ(laptop.store->settings().defaultMessage, c.defaultMessage);
        // Bob is not in the holder's payload, so his local choice survives and the reconcile adds
        // it to the shared file.
        EXPECT_EQ(laptop.store->overrides().value("bob"), withMessage("local Bob"));
        const std::optional<SettingsSync::Payload> shared =
            SettingsSync::Payload::fromJson(QJsonDocument::fromJson(StoredFile(path).data(kKey).value_or("")).object());
        ASSERT_TRUE(shared);
        EXPECT_EQ(shared->defaultMessage, c.defaultMessage);
        EXPECT_EQ(shared->people.value(bobKey), withMessage("local Bob"));
        // Ann appears in the shared people only when the holder's payload carried her.
        EXPECT_EQ(shared->people.contains(annKey), c.annsMessage != nullptr);
        if (c.annsMessage) {
            EXPECT_EQ(laptop.store->overrides().value("ann"), withMessage(c.annsMessage));
        }
    }
}
