/*
 * Tests how per-holiday message settings are kept, stamped and shared between devices. Each
 * Holidays instance is built through Device::make, which wires one device's user defaults, the
 * shared key-value store and a fixed clock, plus optional group membership and AppStore callbacks.
 * Every setter writes the whole settings map with an updatedAt stamp as one JSON payload under
 * Holidays::key into both stores. pull replaces the map only with a decodable payload whose stamp
 * is strictly newer. Further tests check that the store is told about changes and how recipients
 * are chosen for a holiday.
 */
#include "store/Holidays.h"

#include "AppStoreTestFixture.h"
#include "model/JsonCoding.h"

#include <QJsonArray>
#include <QSignalSpy>

namespace {

// Linear search of Holiday::all() by display name; on a miss it records a non-fatal test failure
// and returns the first holiday, so the calling test goes on with a valid reference instead of
// crashing.
const Holiday& holidayNamed(const QString& name)
{
    for (const Holiday& holiday : Holiday::all()) {
        if (holiday.name == name)
            return holiday;
    }
    ADD_FAILURE() << "no holiday " << name.toStdString();
    return Holiday::all().first();
}

const Holiday& valentines() { return holidayNamed(QStringLiteral("Valentine's Day")); }
const Holiday& mothersDay() { return holidayNamed(QStringLiteral("Mother's Day")); }
const Holiday& christmas() { return holidayNamed(QStringLiteral("Christmas")); }

// Holds the groups in a set, so a comparison with setting.groups ignores their order.
QSet<PersonGroup> groupSet(std::initializer_list<PersonGroup> groups) { return QSet<PersonGroup>(groups); }

// Compact JSON, so byte comparisons with what Holidays writes to the stores are meaningful.
QByteArray encoded(const Holidays::Payload& payload)
{
    return QJsonDocument(payload.toJson()).toJson(QJsonDocument::Compact);
}

// One device's holiday settings: its own user defaults, a key-value store on the shared folder, its clock.
struct Device {
    // Devices built with different defaults paths but the same kvsPath keep separate local state
    // and sync through one key-value file.
    Device(const QString& defaultsPath, const QString& kvsPath, const QDateTime& now)
        : defaults(defaultsPath), kvs(kvsPath), clock(now)
    {
    }

    // groups and store are captured as pointers and returned on each call, so the objects must
    // outlive the returned Holidays; left null, they mean no group membership and no store to
    // notify.
    std::unique_ptr<Holidays> make(GroupMembership* groups = nullptr, AppStore* store = nullptr)
    {
        Holidays::Dependencies deps;
        deps.userDefaults = &defaults;
        deps.keyValueStore = &kvs;
        deps.clock = &clock;
        deps.groups = [groups] { return groups; };
        deps.store = [store] { return store; };
        return std::make_unique<Holidays>(deps);
    }

    UserDefaults defaults;
    KeyValueStore kvs;
    FixedClock clock;
};

class HolidaysTest : public StoreTest {
public:
    // Every Device in a test gets this one path, which is what makes two devices see each other's
    // writes.
    QString kvsPath() const { return home.dataDir() + QStringLiteral("/shared-cloud/kvs.json"); }
    QString defaultsPath(const QString& device) const
    {
        return home.configDir() + QStringLiteral("/%1/defaults.json").arg(device);
    }

    // Writes made on this device are stamped 5 March 2026 10:00 UTC unless a test moves its clock.
    Device mac{defaultsPath(QStringLiteral("mac")), kvsPath(), utc(2026, 3, 5, 10, 0)};
};

} // namespace

TEST_F(HolidaysTest, AnUnchangedHolidayReadsItsDefaultAndStoresNothing)
{
    auto holidays = mac.make();
    const HolidaySetting setting = holidays->setting(valentines());
    EXPECT_FALSE(setting.enabled);
    EXPECT_EQ(setting.message, valentines().defaultMessage);
    // The untouched default sends at 10:00 to family only.
    EXPECT_EQ(setting.time, (SendTime{10, 0}));
    EXPECT_EQ(setting.groups, groupSet({PersonGroup::family}));
    // Reading a default must not create a stored entry; settings() stays empty and both stores
    // lack the key.
    EXPECT_FALSE(holidays->storedSetting(valentines().id));
    EXPECT_TRUE(holidays->settings().isEmpty());
    EXPECT_EQ(holidays->updatedAt(), Holidays::distantPast());
    EXPECT_FALSE(mac.defaults.contains(QString::fromLatin1(Holidays::key)));
    EXPECT_FALSE(mac.kvs.contains(QString::fromLatin1(Holidays::key)));
}

TEST_F(HolidaysTest, ASetterStoresTheWholeSettingStampedNowInBothStores)
{
    auto holidays = mac.make();
    holidays->toggleGroup(PersonGroup::friends, valentines());
    EXPECT_EQ(holidays->setting(valentines()).groups, groupSet({PersonGroup::family, PersonGroup::friends}));

    // Moving the clock 60 seconds shows the second write takes a fresh stamp rather than keeping
    // the first one.
    mac.clock.advance(60);
    holidays->toggleGroup(PersonGroup::friends, valentines());
    // Back to the default groups, but now stored, default message and all, with a new stamp.
    const std::optional<HolidaySetting> stored = holidays->storedSetting(valentines().id);
    ASSERT_TRUE(stored);
    // Once written, a holiday stays in the map even when equal to its default.
    EXPECT_EQ(*stored, Holidays::defaultSetting(valentines()));
    EXPECT_EQ(holidays->updatedAt(), mac.clock.now());

    const std::optional<QByteArray> inDefaults = mac.defaults.data(QString::fromLatin1(Holidays::key));
    ASSERT_TRUE(inDefaults);
    // Both stores receive the identical bytes from one write.
    EXPECT_EQ(mac.kvs.data(QString::fromLatin1(Holidays::key)), inDefaults);
    const std::optional<Holidays::Payload> payload =
        Holidays::Payload::fromJson(QJsonDocument::fromJson(*inDefaults).object());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->settings, holidays->settings());
    EXPECT_EQ(payload->updatedAt, mac.clock.now());
}

TEST_F(HolidaysTest, SettersChangeOneFieldAndKeepTheRest)
{
    auto holidays = mac.make();
    holidays->setMessage(QString(), christmas());
    // An empty message is kept as it is, not swapped for the default.
    EXPECT_EQ(holidays->setting(christmas()).message, QString()); // stored as given, even empty
    holidays->setEnabled(true, christmas());
    holidays->update(christmas(), [](HolidaySetting& setting) { setting.time = SendTime{18, 30}; });
    // resetMessage restores only the message; enabled and time set just before survive, as
    // expected below shows.
    holidays->resetMessage(christmas());

    HolidaySetting expected = Holidays::defaultSetting(christmas());
    expected.enabled = true;
    expected.time = SendTime{18, 30};
    EXPECT_EQ(holidays->setting(christmas()), expected);
    // Only the one touched holiday has a key in the map.
    EXPECT_EQ(holidays->settings().keys(), QStringList{christmas().id});
}

TEST_F(HolidaysTest, ReloadsWhatWasSavedAndIgnoresAnUndecodablePayload)
{
    {
        auto holidays = mac.make();
        // The inner scope destroys this instance, so the next make() has to read the state back
        // from the defaults file.
        holidays->setEnabled(true, mothersDay());
    }
    auto reloaded = mac.make();
    EXPECT_TRUE(reloaded->setting(mothersDay()).enabled);
    EXPECT_EQ(reloaded->updatedAt(), mac.clock.now());

    const QByteArray valid = *mac.defaults.data(QString::fromLatin1(Holidays::key));
    const QJsonObject validObject = QJsonDocument::fromJson(valid).object();
    // Edits the Mother's Day entry inside a copy of the valid payload and re-encodes it, so each
    // broken case differs from a good payload by one field.
    const auto withSetting = [&](const std::function<void(QJsonObject&)>& edit) {
        QJsonObject settings = validObject.value(QStringLiteral("settings")).toObject();
        QJsonObject setting = settings.value(mothersDay().id).toObject();
        edit(setting);
        settings.insert(mothersDay().id, setting);
        QJsonObject payload = validObject;
        payload.insert(QStringLiteral("settings"), settings);
        return QJsonDocument(payload).toJson(QJsonDocument::Compact);
    };
    QJsonObject noStamp = validObject;
    noStamp.remove(QStringLiteral("updatedAt"));

    // Each case spoils a single field, yet the whole payload is expected to be rejected: no
    // settings and the distant-past stamp, not a partial load.
    const QList<QPair<const char*, QByteArray>> broken = {
        {"not JSON", QByteArray("{\"settings\":")},
        {"no updatedAt", QJsonDocument(noStamp).toJson()},
        {"a setting without time", withSetting([](QJsonObject& s) { s.remove(QStringLiteral("time")); })},
        {"an unknown group", withSetting([](QJsonObject& s) {
             // A group string the decoder doesn't accept fails the payload the same way as a
             // missing field.
             s.insert(QStringLiteral("groups"), QJsonArray{QStringLiteral("Family")});
         })},
        {"enabled as text", withSetting([](QJsonObject& s) { s.insert(QStringLiteral("enabled"), "true"); })},
    };
    // Each case overwrites the local defaults and builds a fresh instance, so only that payload is
    // read.
    for (const auto& [what, bytes] : broken) {
        SCOPED_TRACE(what);
        mac.defaults.setData(QString::fromLatin1(Holidays::key), bytes);
        auto holidays = mac.make();
        EXPECT_TRUE(holidays->settings().isEmpty());
        EXPECT_EQ(holidays->updatedAt(), Holidays::distantPast());
    }
}

TEST_F(HolidaysTest, PayloadCarriesUnknownHolidaysAlong)
{
    Holidays::Payload payload;
    payload.updatedAt = utc(2026, 3, 1);
    // An id not among Holiday::all() still has to be decoded and kept in the map.
    payload.settings.insert(QStringLiteral("diwali"), Holidays::defaultSetting(christmas()));
    mac.kvs.setData(QString::fromLatin1(Holidays::key), encoded(payload));
    auto holidays = mac.make();
    holidays->pull();
    // A local write after the pull must send the unknown entry back out alongside the changed
    // Christmas.
    holidays->setEnabled(true, christmas());

    const auto stored = Holidays::Payload::fromJson(
        QJsonDocument::fromJson(*mac.kvs.data(QString::fromLatin1(Holidays::key))).object());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->settings.contains(QStringLiteral("diwali")));
    EXPECT_TRUE(stored->settings.value(christmas().id).enabled);
}

TEST_F(HolidaysTest, APullTakesOnlyAStrictlyNewerPayloadAsAWhole)
{
    auto holidays = mac.make();
    holidays->setEnabled(true, christmas()); // stamped 5 March 2026 10:00
    holidays->setMessage(QStringLiteral("Mine"), valentines());
    const QDateTime local = holidays->updatedAt();
    const QMap<QString, HolidaySetting> localSettings = holidays->settings();

    // The remote side only ever carries Easter, so a taken payload is recognisable by its key set.
    const QString easter = holidayNamed(QStringLiteral("Easter")).id;
    HolidaySetting remoteEaster = Holidays::defaultSetting(holidayNamed(QStringLiteral("Easter")));
    remoteEaster.enabled = true;
    QJsonObject missingTime = remoteEaster.toJson();
    missingTime.remove(QStringLiteral("time"));

    // shared is the raw kvs content for one pull; taken says whether pull should adopt it.
    struct Case {
        const char* what;
        QByteArray shared;
        bool taken;
    };
    // Cases run in this order against one instance: the three rejections come first and must each
    // leave the local state unchanged, then the single accepted case.
    const QList<Case> cases = {
        {"equal stamp", encoded({{{easter, remoteEaster}}, local}), false},
        {"older stamp", encoded({{{easter, remoteEaster}}, local.addSecs(-1)}), false},
        {"a setting without time",
         QJsonDocument(QJsonObject{{QStringLiteral("settings"), QJsonObject{{QStringLiteral("x"), missingTime}}},
                                   {QStringLiteral("updatedAt"), JsonCoding::encodeDate(local.addDays(1))}})
             .toJson(),
         false},
        {"a millisecond newer", encoded({{{easter, remoteEaster}}, local.addMSecs(1)}), true},
    };
    // The same holidays object pulls each case, so a wrongly accepted case would change what later
    // cases compare against.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mac.kvs.setData(QString::fromLatin1(Holidays::key), c.shared);
        holidays->pull();
        if (!c.taken) {
            EXPECT_EQ(holidays->settings(), localSettings);
            EXPECT_EQ(holidays->updatedAt(), local);
            continue;
        }
        // No merge by holiday: the local changes are gone.
        EXPECT_EQ(holidays->settings().keys(), QStringList{easter});
        EXPECT_FALSE(holidays->setting(christmas()).enabled);
        // The adopted stamp is the remote one, one millisecond after the local stamp, not the time
        // of the pull.
        EXPECT_EQ(holidays->updatedAt(), local.addMSecs(1));
        // The same bytes are kept locally, so a restart starts from them.
        EXPECT_EQ(mac.defaults.data(QString::fromLatin1(Holidays::key)), c.shared);
    }
}

TEST_F(HolidaysTest, SettingsMadeOnOneDeviceArriveOnTheOtherByTheNewerStamp)
{
    // The laptop clock reads 9:00, an hour behind the Mac, so the Mac's later write carries the
    // newer stamp.
    Device laptop{defaultsPath(QStringLiteral("laptop")), kvsPath(), utc(2026, 3, 5, 9, 0)};
    auto onMac = mac.make();
    auto onLaptop = laptop.make();
    // Both devices listen for external changes; the setters below reach the other device only
    // through the shared kvs file.
    onMac->startSync();
    onLaptop->startSync();

    // The laptop changes Christmas at 9:00; the Mac, unaware, changes Easter at 10:00 and wins everywhere.
    onLaptop->setEnabled(true, christmas());
    // waitUntil polls while events run, since the Mac learns of the laptop's write asynchronously.
    ASSERT_TRUE(waitUntil([&] { return onMac->setting(christmas()).enabled; }));
    // The Mac adopts the laptop's 9:00 stamp because its own was the distant past.
    EXPECT_EQ(onMac->updatedAt(), laptop.clock.now());
    EXPECT_EQ(mac.defaults.data(QString::fromLatin1(Holidays::key)),
              laptop.defaults.data(QString::fromLatin1(Holidays::key)));

    // Stamped 10:00, newer than the 9:00 the laptop holds, so the laptop takes the Mac's whole
    // map.
    onMac->setMessage(QStringLiteral("Hop!"), holidayNamed(QStringLiteral("Easter")));
    ASSERT_TRUE(waitUntil([&] { return onLaptop->updatedAt() == mac.clock.now(); }));
    EXPECT_EQ(onLaptop->settings(), onMac->settings());

    // A change stamped earlier than what a device holds does not replace it there.
    QSignalSpy seenOnMac(&mac.kvs, &KeyValueStore::changedExternally);
    // 9:30 is later than the laptop's previous own write but earlier than the 10:00 the Mac holds.
    laptop.clock.set(utc(2026, 3, 5, 9, 30));
    onLaptop->setEnabled(false, christmas());
    ASSERT_TRUE(waitUntil([&] { return seenOnMac.count() > 0; }));
    QCoreApplication::processEvents(); // the queued pull
    EXPECT_TRUE(onMac->setting(christmas()).enabled);
    // The Mac keeps its own 10:00 stamp and the still-enabled Christmas.
    EXPECT_EQ(onMac->updatedAt(), mac.clock.now());
}

TEST_F(HolidaysTest, ChangesAreVisibleToTheStoreBeforeItReschedules)
{
    // Christmas Day 11:00 for both the fixture clock and the device, so an enabled Christmas is
    // due at once.
    clock.set(utc(2026, 12, 25, 11, 0));
    mac.clock.set(clock.now());
    groups.effective.insert(QStringLiteral("ann"), PersonGroup::family);
    std::unique_ptr<Holidays> holidays;
    AppStore::Dependencies deps = dependencies();
    // The lambda captures the unique_ptr by reference because the store must exist before make()
    // can take its address; it returns whatever holidays holds when called.
    deps.holidaySettings = [&holidays] { return holidays.get(); };
    AppStore store(deps);
    loadContacts(store, {rawContact(QStringLiteral("ann"), QStringLiteral("Ann Lee"), std::nullopt)});
    holidays = mac.make(&groups, &store);

    int passes = 0;
    QList<AppStore::DueText> dueInPass;
    // Records due texts during the reschedule pass itself, so a setter that notified before its
    // change was visible would leave nothing due here.
    store.setOnScheduleChanged([&] {
        ++passes;
        dueInPass = store.dueTexts(clock.now());
    });
    QSignalSpy storeChanged(&store, &AppStore::changed);
    holidays->setEnabled(true, christmas());

    EXPECT_GE(storeChanged.count(), 1);
    ASSERT_EQ(dueInPass.size(), 1);
    EXPECT_EQ(dueInPass.first().holidayID, christmas().id);
    EXPECT_EQ(dueInPass.first().contact.id, QStringLiteral("ann"));

    // One setter triggers exactly one reschedule pass.
    EXPECT_EQ(passes, 1);

    // A pulled payload is announced the same way.
    Holidays::Payload off{{{christmas().id, Holidays::defaultSetting(christmas())}}, clock.now().addSecs(5)};
    mac.kvs.setData(QString::fromLatin1(Holidays::key), encoded(off));
    holidays->pull();
    EXPECT_EQ(passes, 2);
    EXPECT_TRUE(dueInPass.isEmpty());
}

TEST_F(HolidaysTest, RecipientsAreGroupMembersWithAPhoneOrderedByNameIgnoringCase)
{
    // Mother's Day defaults to family, so only the family entries can qualify at first.
    groups.effective = {
        {QStringLiteral("zed"), PersonGroup::family},   {QStringLiteral("amy"), PersonGroup::family},
        {QStringLiteral("bob"), PersonGroup::family},   {QStringLiteral("bob2"), PersonGroup::family},
        {QStringLiteral("nophone"), PersonGroup::family}, {QStringLiteral("colleague"), PersonGroup::work},
    };
    // nophone is given an explicit empty phone list and stranger belongs to no group; both must be
    // left out.
    const QList<RawContact> contacts = {
        rawContact(QStringLiteral("zed"), QStringLiteral("Zed Z"), std::nullopt),
        rawContact(QStringLiteral("bob"), QStringLiteral("bob b"), std::nullopt),
        rawContact(QStringLiteral("colleague"), QStringLiteral("Carl C"), std::nullopt),
        rawContact(QStringLiteral("nophone"), QStringLiteral("Ned N"), std::nullopt, {}),
        rawContact(QStringLiteral("stranger"), QStringLiteral("Sam S"), std::nullopt),
        rawContact(QStringLiteral("amy"), QStringLiteral("Amy A"), std::nullopt),
        rawContact(QStringLiteral("bob2"), QStringLiteral("Bob B"), std::nullopt),
    };
    const auto ids = [](const QList<RawContact>& list) {
        QStringList out;
        for (const RawContact& c : list)
            out.append(c.id);
        return out;
    };
    auto holidays = mac.make(&groups);
    // Lower-case "bob b" sorts among the capitals and keeps its place before the equal "Bob B".
    EXPECT_EQ(ids(holidays->recipients(mothersDay(), contacts)),
              (QStringList{QStringLiteral("amy"), QStringLiteral("bob"), QStringLiteral("bob2"), QStringLiteral("zed")}));

    // Removing family and adding work switches the holiday to the one work member.
    holidays->toggleGroup(PersonGroup::family, mothersDay());
    holidays->toggleGroup(PersonGroup::work, mothersDay());
    EXPECT_EQ(ids(holidays->recipients(mothersDay(), contacts)), QStringList{QStringLiteral("colleague")});
}

TEST_F(HolidaysTest, AnniversaryRecipientsAreEveryoneWithAnAnniversaryAndAPhone)
{
    // Only wed has both an anniversary and a phone; single lacks the anniversary and silent the
    // phone.
    QList<RawContact> contacts = {
        rawContact(QStringLiteral("wed"), QStringLiteral("Wendy W"), std::nullopt),
        rawContact(QStringLiteral("single"), QStringLiteral("Sid S"), std::nullopt),
        rawContact(QStringLiteral("silent"), QStringLiteral("Al A"), std::nullopt, {}),
    };
    contacts[0].anniversary = monthDay(6, 1);
    contacts[2].anniversary = monthDay(7, 1);
    // Group membership and the setting's enabled flag play no part in choosing anniversary
    // recipients.
    auto holidays = mac.make(&groups); // nobody in any group, and the anniversary setting is off
    const QList<RawContact> recipients = holidays->recipients(Holiday::anniversary(), contacts);
    ASSERT_EQ(recipients.size(), 1);
    EXPECT_EQ(recipients.first().id, QStringLiteral("wed"));
}
