/*
 * Tests how AppStore decides which texts are due at a given moment: birthday texts, holiday texts
 * sent to chosen groups, and anniversary texts. It also covers how a message version is picked,
 * the sent and handed-off checks, and the next send date. Each test builds a store through the
 * StoreTest fixture and loads raw contacts. It then changes settings or per-contact overrides
 * through the read-modify-write helpers below, and calls dueTexts or a narrower query with a fixed
 * UTC moment. Sent state comes from three sources that the tests set directly: the sent log, the
 * handed-off map, and per-number markers in the key-value store.
 */
#include "AppStoreTestFixture.h"

#include "model/DayKey.h"
#include "model/Holiday.h"
#include "store/SendMarkers.h"

#include <cctype>
#include <functional>
#include <limits>

namespace {

// Written with spaces, brackets and a country code, so the marker rows below show that a marker
// holding only bare digits still matches it.
const QString annPhone = QStringLiteral("+1 (555) 010-0001");

// Builds the one contact most tests use, with id ann and a birthday of 5 March by default; callers
// pass another date, or none, to move or drop it.
RawContact ann(std::optional<DateComponents> birthday = monthDay(3, 5))
{
    return rawContact(QStringLiteral("ann"), QStringLiteral("Ann Lee"), birthday, {mobile(annPhone)});
}

// Copies the current settings, lets the caller edit the copy, and stores the whole value back, so
// any field the caller leaves alone keeps its stored value.
void changeSettings(AppStore& store, const std::function<void(AppSettings&)>& change)
{
    AppSettings settings = store.settings();
    change(settings);
    store.setSettings(settings);
}

// Same read-modify-write pattern for a single contact's override, keyed by contact id.
void changeOverride(AppStore& store, const QString& id, const std::function<void(ContactOverride&)>& change)
{
    ContactOverride value = store.overrides().value(id);
    change(value);
    store.setOverride(id, value);
}

// Makes one sent-log or handed-off record; only the key and the success flag vary. Keys take the
// form id|yyyy-MM-dd, as in todayKey, so a record counts only for that contact and day.
SentRecord attempt(const QString& key, bool succeeded)
{
    SentRecord record;
    record.key = key;
    record.contactName = QStringLiteral("Ann Lee");
    record.phone = annPhone;
    record.message = QStringLiteral("hi");
    record.date = utc(2026, 3, 5, 9, 0);
    record.succeeded = succeeded;
    return record;
}

// Searches Holiday::all() by name; when nothing matches it records a non-fatal test failure and
// still returns the first holiday, so the caller has a reference to work with.
const Holiday& holidayNamed(const QString& name)
{
    for (const Holiday& holiday : Holiday::all()) {
        if (holiday.name == name)
            return holiday;
    }
    ADD_FAILURE() << "no holiday named " << name.toStdString();
    return Holiday::all().first();
}

// The default message uses the {first} placeholder, which the Christmas test expects to become the
// first name, for example bob.
HolidaySetting holidaySetting(bool enabled, SendTime time, QSet<PersonGroup> groups,
                              const QString& message = QStringLiteral("Merry Christmas, {first}!"))
{
    return HolidaySetting{enabled, message, time, groups};
}

// Collects each due text's id() so that order and contents can be checked in one assertion and
// printed readably on failure.
QStringList ids(const QList<AppStore::DueText>& texts)
{
    QStringList out;
    for (const AppStore::DueText& text : texts)
        out.append(text.id());
    return out;
}

} // namespace

// --- Birthday texts: each rule of the chain, one at a time -------------------------------------------

struct BirthdayCase {
    // Printed by PrintTo and turned into the test name, so it must stay unique within the table.
    const char* name;
    // Optional setup that runs after Ann is loaded; null means Ann with defaults. It receives the
    // fixture so a row can reload contacts or reach the key-value store.
    std::function<void(StoreTest&, AppStore&)> arrange;
    QDateTime at;
    // Passed as dueTexts' second argument; when true, a text can be due before its send time on
    // the right day.
    bool ignoringTime;
    // True expects exactly one text, Ann's birthday text; false expects none.
    bool due;
};

// Lets GoogleTest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const BirthdayCase& value, std::ostream* out)
{
    *out << value.name;
}

class BirthdayRules : public StoreTest, public ::testing::WithParamInterface<BirthdayCase> {};

TEST_P(BirthdayRules, DecidesWhetherTheBirthdayTextIsDue)
{
    auto store = makeStore();
    loadContacts(*store, {ann()});
    const BirthdayCase& c = GetParam();
    if (c.arrange)
        c.arrange(*this, *store);

    const QList<AppStore::DueText> texts = store->dueTexts(c.at, c.ignoringTime);
    // When nothing should be due, the ids of any texts that came through are printed to show what
    // leaked.
    if (!c.due) {
        EXPECT_TRUE(texts.isEmpty()) << ids(texts).join(u',').toStdString();
        return;
    }
    // A due birthday text carries the card's phone, no holiday id, and the default birthday
    // message with the first name filled in.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0].contact.id, QStringLiteral("ann"));
    EXPECT_EQ(texts[0].phone, annPhone);
    EXPECT_FALSE(texts[0].holidayID.has_value());
    EXPECT_EQ(texts[0].message, QStringLiteral("Happy birthday, Ann! \U0001F389 Hope you have an amazing day!"));
}

// One hour after the default 9:00 send time, which the "a minute before" and "at the send time"
// rows pin down.
const QDateTime at10 = utc(2026, 3, 5, 10, 0);
// Sent-log key for Ann's 2026 birthday: contact id, a bar, then the date.
const QString todayKey = QStringLiteral("ann|2026-03-05");

// The default case is due: Ann is enabled by default, has a phone and a birthday today, the moment
// is after 9:00, and nothing is recorded as sent. Each row changes exactly one of these. Rows that
// test a bad send time check at 23:59, so the bad time is the only thing that can stop the text.
INSTANTIATE_TEST_SUITE_P(
    Rules, BirthdayRules,
    ::testing::Values(
        BirthdayCase{"due after its send time", nullptr, at10, false, true},
        BirthdayCase{"sending turned off",
                     [](StoreTest&, AppStore& s) { changeSettings(s, [](AppSettings& a) { a.sendingEnabled = false; }); },
                     at10, false, false},
        BirthdayCase{"switched off for the person",
                     [](StoreTest&, AppStore& s) { changeOverride(s, "ann", [](ContactOverride& o) { o.enabled = false; }); },
                     at10, false, false},
        BirthdayCase{"new contacts left out by default",
                     [](StoreTest&, AppStore& s) {
                         // Ann has no override saying enabled, so she is skipped; the next row
                         // shows that an explicit override wins.
                         changeSettings(s, [](AppSettings& a) { a.includeNewContactsByDefault = false; });
                     },
                     at10, false, false},
        BirthdayCase{"left out by default but switched on",
                     [](StoreTest&, AppStore& s) {
                         changeSettings(s, [](AppSettings& a) { a.includeNewContactsByDefault = false; });
                         changeOverride(s, "ann", [](ContactOverride& o) { o.enabled = true; });
                     },
                     at10, false, true},
        BirthdayCase{"no phone",
                     [](StoreTest& t, AppStore& s) {
                         // Reloading replaces Ann with the same card without its phones, leaving
                         // no number to text.
                         RawContact noPhone = ann();
                         noPhone.phones.clear();
                         t.loadContacts(s, {noPhone});
                     },
                     at10, false, false},
        BirthdayCase{"birthday tomorrow",
                     [](StoreTest& t, AppStore& s) { t.loadContacts(s, {ann(monthDay(3, 6))}); }, at10, false, false},
        BirthdayCase{"a minute before the send time", nullptr, utc(2026, 3, 5, 8, 59), false, false},
        BirthdayCase{"at the send time", nullptr, utc(2026, 3, 5, 9, 0), false, true},
        BirthdayCase{"last minute of the birthday", nullptr, utc(2026, 3, 5, 23, 59), false, true},
        BirthdayCase{"midnight after the birthday", nullptr, utc(2026, 3, 6, 0, 0), false, false},
        BirthdayCase{"own later send time",
                     [](StoreTest&, AppStore& s) {
                         // The override replaces the default 9:00, so at 10:00 the text is not due
                         // yet.
                         changeOverride(s, "ann", [](ContactOverride& o) { o.customTime = SendTime{11, 0}; });
                     },
                     at10, false, false},
        BirthdayCase{"own later send time, time ignored",
                     [](StoreTest&, AppStore& s) {
                         changeOverride(s, "ann", [](ContactOverride& o) { o.customTime = SendTime{11, 0}; });
                     },
                     at10, true, true},
        BirthdayCase{"sent here today",
                     [](StoreTest&, AppStore& s) { s.setSentLog({attempt(todayKey, true)}); }, at10, false, false},
        BirthdayCase{"sent here yesterday",
                     [](StoreTest&, AppStore& s) { s.setSentLog({attempt(QStringLiteral("ann|2026-03-04"), true)}); },
                     at10, false, true},
        BirthdayCase{"a marker for the number from another device",
                     [](StoreTest& t, AppStore&) {
                         {
                             // A second KeyValueStore opened on the same file writes the marker;
                             // the inner block closes it before settle(t.kvs) is asserted.
                             KeyValueStore otherDevice(t.kvs.filePath());
                             // The marker key is "sent.", the digits of annPhone without its
                             // leading 1, then the date. It blocks the text for that number on
                             // that day, while another number or yesterday's date does not.
                             otherDevice.setNumber(QStringLiteral("sent.5550100001.2026-03-05"), 1.0);
                         }
                         ASSERT_TRUE(settle(t.kvs));
                     },
                     at10, false, false},
        BirthdayCase{"a marker for another number",
                     [](StoreTest& t, AppStore&) { t.kvs.setNumber(QStringLiteral("sent.5550100002.2026-03-05"), 1.0); },
                     at10, false, true},
        BirthdayCase{"a marker of yesterday",
                     [](StoreTest& t, AppStore&) { t.kvs.setNumber(QStringLiteral("sent.5550100001.2026-03-04"), 1.0); },
                     at10, false, true},
        BirthdayCase{"handed off to the phone",
                     [](StoreTest&, AppStore& s) { s.setHandedOff({{todayKey, attempt(todayKey, false)}}); }, at10,
                     false, false},
        BirthdayCase{"failed twice",
                     [](StoreTest&, AppStore& s) { s.setSentLog({attempt(todayKey, false), attempt(todayKey, false)}); },
                     at10, false, true},
        BirthdayCase{"failed three times",
                     [](StoreTest&, AppStore& s) {
                         // Three failed attempts under today's key end the retries for the day,
                         // while two still leave the text due.
                         s.setSentLog({attempt(todayKey, false), attempt(todayKey, false), attempt(todayKey, false)});
                     },
                     at10, false, false},
        BirthdayCase{"message renders empty",
                     [](StoreTest&, AppStore& s) {
                         // For Ann the {age} template renders an empty message, and an empty
                         // message makes the text not due.
                         changeOverride(s, "ann", [](ContactOverride& o) { o.customMessage = QStringLiteral("{age}"); });
                     },
                     at10, false, false},
        BirthdayCase{"send minute 60",
                     [](StoreTest&, AppStore& s) {
                         // If 9:60 rolled over to 10:00, the text would be due at at10; the row
                         // expects it to be rejected instead.
                         changeOverride(s, "ann", [](ContactOverride& o) { o.customTime = SendTime{9, 60}; });
                     },
                     at10, false, false},
        BirthdayCase{"send hour -1",
                     [](StoreTest&, AppStore& s) {
                         // A negative hour is rejected as well; 23:59 is used so that no valid
                         // time that day could still be ahead.
                         changeOverride(s, "ann", [](ContactOverride& o) { o.customTime = SendTime{-1, 0}; });
                     },
                     utc(2026, 3, 5, 23, 59), false, false},
        BirthdayCase{"send hour beyond any clock",
                     [](StoreTest&, AppStore& s) {
                         changeSettings(s, [](AppSettings& a) {
                             // Even the largest qint64 hour and minute leave the text not due at
                             // 23:59.
                             a.defaultTime = SendTime{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
                         });
                     },
                     utc(2026, 3, 5, 23, 59), false, false},
        BirthdayCase{"send minute far below zero",
                     [](StoreTest&, AppStore& s) {
                         // Ignoring the time does not bypass the check on an invalid send time;
                         // the text stays not due.
                         changeSettings(s, [](AppSettings& a) { a.defaultTime = SendTime{0, std::numeric_limits<qint64>::min()}; });
                     },
                     utc(2026, 3, 5, 23, 59), true, false}),
    [](const ::testing::TestParamInfo<BirthdayCase>& info) {
        // GoogleTest names may hold only letters, digits and underscores, so every other character
        // becomes an underscore; for example, "send hour -1" becomes send_hour__1.
        std::string name = info.param.name;
        for (char& ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(StoreTest, BirthdayOnLeapDayIsTextedOnTheLastDayOfFebruary)
{
    auto store = makeStore();
    loadContacts(*store, {ann(monthDay(2, 29))});
    // 2027 has no 29 February, so a 29 February birthday is texted on the 28th and not on 1 March.
    EXPECT_EQ(store->dueTexts(utc(2027, 2, 28, 10)).size(), 1);
    EXPECT_EQ(store->dueTexts(utc(2027, 3, 1, 10)).size(), 0);
    // In a leap year the real date is used and the 28th gets nothing.
    EXPECT_EQ(store->dueTexts(utc(2028, 2, 28, 10)).size(), 0);
    EXPECT_EQ(store->dueTexts(utc(2028, 2, 29, 10)).size(), 1);
}

TEST_F(StoreTest, PhoneIsTheOverrideNumberOnlyWhileTheCardHasIt)
{
    auto store = makeStore();
    RawContact person = ann();
    person.phones = {{QStringLiteral("home"), QStringLiteral("555 0100")}, mobile(annPhone)};
    loadContacts(*store, {person});

    // 555 0999 is not one of the card's numbers, so the override is ignored and the mobile number
    // is used.
    changeOverride(*store, "ann", [](ContactOverride& o) { o.phoneNumber = QStringLiteral("555 0999"); });
    ASSERT_EQ(store->dueTexts(at10).size(), 1);
    EXPECT_EQ(store->dueTexts(at10)[0].phone, annPhone);

    // Once the override names the card's home number, that number wins over the mobile.
    changeOverride(*store, "ann", [](ContactOverride& o) { o.phoneNumber = QStringLiteral("555 0100"); });
    ASSERT_EQ(store->dueTexts(at10).size(), 1);
    EXPECT_EQ(store->dueTexts(at10)[0].phone, QStringLiteral("555 0100"));
}

TEST_F(StoreTest, FamilyListPeopleAreTextedOnlyWhenSwitchedOn)
{
    auto store = makeStore();
    // A single family-list entry, due on 5 March, which the store exposes under the id family:e1.
    family.setEntries({FamilyEntry{QStringLiteral("e1"), QStringLiteral("Grandma Rose"), 3, 5, std::nullopt,
                                   QStringLiteral("+44 20 7946 0000"), QStringLiteral("me"), true}});
    loadContacts(*store, {});
    ASSERT_TRUE(store->familyIDs().contains(QStringLiteral("family:e1")));
    ASSERT_TRUE(store->settings().includeNewContactsByDefault);
    // Including new contacts by default does not cover family-list entries; they need an override
    // with enabled set to true, and false keeps them out.
    EXPECT_TRUE(store->dueTexts(at10).isEmpty());

    changeOverride(*store, "family:e1", [](ContactOverride& o) { o.enabled = false; });
    EXPECT_TRUE(store->dueTexts(at10).isEmpty());

    changeOverride(*store, "family:e1", [](ContactOverride& o) { o.enabled = true; });
    const QList<AppStore::DueText> texts = store->dueTexts(at10);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0].contact.id, QStringLiteral("family:e1"));
    EXPECT_EQ(texts[0].phone, QStringLiteral("+44 20 7946 0000"));
    // The message uses only the first word of the entry's name.
    EXPECT_EQ(texts[0].message, QStringLiteral("Happy birthday, Grandma! \U0001F389 Hope you have an amazing day!"));
}

// --- Message versions ------------------------------------------------------------------------------

TEST_F(StoreTest, MessageVersionFollowsNameHashAndYear)
{
    auto store = makeStore();
    BirthdayContact abc;
    abc.id = QStringLiteral("abc");
    abc.fullName = QStringLiteral("abc");

    changeSettings(*store, [](AppSettings& a) {
        a.defaultMessage = QStringLiteral("default");
        a.extraMessages = QStringList{QStringLiteral(""), QStringLiteral(" \t "), QStringLiteral(" first "),
                                      QStringLiteral("\n"), QStringLiteral("second")};
    });
    // Candidates: default, " first ", "\n", "second" (a line break is not blank here); abc hashes to 96354.
    EXPECT_EQ(store->message(abc, 2026), QStringLiteral("default"));  // (96354 + 2026) % 4 == 0
    // (96354 + 2027) % 4 == 1 picks the second candidate.
    EXPECT_EQ(store->message(abc, 2027), QStringLiteral(" first ")); // untrimmed
    // (96354 + 2028) % 4 == 2 picks the line break.
    EXPECT_EQ(store->message(abc, 2028), QStringLiteral("\n"));

    // Three candidates now, default, first and second, because the trailing blank entry drops out.
    changeSettings(*store, [](AppSettings& a) { a.extraMessages = QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("  ")}; });
    // (96354 + 2025) % 3 == 0 gives the default; 2026 gives 1, which is first.
    EXPECT_EQ(store->message(abc, 2025), QStringLiteral("default"));
    EXPECT_EQ(store->message(abc, 2026), QStringLiteral("first"));
    EXPECT_EQ(store->message(abc, -7), QStringLiteral("second")); // (96354 - 7) mod 3 == 2, never a negative index

    changeSettings(*store, [](AppSettings& a) { a.extraMessages = QStringList{QStringLiteral(" ")}; });
    EXPECT_EQ(store->message(abc, 2026), QStringLiteral("default"));

    // A custom message override, even a null QString, replaces the version choice entirely, and
    // message() returns it as it is.
    changeOverride(*store, "abc", [](ContactOverride& o) { o.customMessage = QString(); });
    EXPECT_EQ(store->message(abc, 2026), QString());
}

// --- Holiday and anniversary texts ------------------------------------------------------------------

class HolidayTexts : public StoreTest {
public:
    // Looked up once per test object; a missing name records a failure.
    const Holiday& christmas = holidayNamed(QStringLiteral("Christmas"));
    const QDateTime christmasAt10 = utc(2026, 12, 25, 10, 0);

    // Five contacts: bob in family with a 1 July birthday, alice in friends, nophone in family
    // without a number, carl in work, and dora in no group. Each filter and the phone check
    // therefore have a case.
    std::unique_ptr<AppStore> storeWithFamily()
    {
        auto store = makeStore();
        RawContact bob = rawContact("bob", "bob Young", monthDay(7, 1), {mobile("555 000 0002")});
        RawContact alice = rawContact("alice", "Alice Zed", std::nullopt, {mobile("555 000 0003")});
        RawContact noPhone = rawContact("nophone", "Aaron Able", std::nullopt, {});
        RawContact colleague = rawContact("carl", "Carl Work", std::nullopt, {mobile("555 000 0004")});
        RawContact stranger = rawContact("dora", "Dora None", std::nullopt, {mobile("555 000 0005")});
        // Groups come from this map by contact id; dora has no entry, so she belongs to no group.
        groups.effective = {{"bob", PersonGroup::family},
                            {"alice", PersonGroup::friends},
                            {"nophone", PersonGroup::family},
                            {"carl", PersonGroup::work}};
        loadContacts(*store, {bob, alice, noPhone, colleague, stranger});
        return store;
    }
};

TEST_F(HolidayTexts, NeedAStoredEnabledSetting)
{
    auto store = storeWithFamily();
    EXPECT_TRUE(store->dueTexts(christmasAt10).isEmpty());

    // Neither the absence of a stored setting nor a stored disabled one sends anything, even to
    // matching groups.
    holidays.stored.insert(christmas.id, holidaySetting(false, {10, 0}, {PersonGroup::family}));
    EXPECT_TRUE(store->dueTexts(christmasAt10).isEmpty());
}

TEST_F(HolidayTexts, GoToTheChosenGroupsInNameOrderFromTheirTime)
{
    auto store = storeWithFamily();
    holidays.stored.insert(christmas.id, holidaySetting(true, {10, 0}, {PersonGroup::family, PersonGroup::friends}));

    // 9:59 is before the holiday's own 10:00, and 24 December 23:59 is the wrong day.
    EXPECT_TRUE(store->dueTexts(utc(2026, 12, 25, 9, 59)).isEmpty());
    EXPECT_TRUE(store->dueTexts(utc(2026, 12, 24, 23, 59)).isEmpty());
    const QList<AppStore::DueText> texts = store->dueTexts(christmasAt10);
    // Alice before bob: letter case does not count; no phone, no group and other groups get nothing.
    EXPECT_EQ(ids(texts), (QStringList{"h." + christmas.id + ".alice", "h." + christmas.id + ".bob"}));
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1].message, QStringLiteral("Merry Christmas, bob!"));
    EXPECT_EQ(texts[1].phone, QStringLiteral("555 000 0002"));
    // Holiday texts carry the holiday id that birthday texts leave empty; their id() is "h.", the
    // holiday id, a dot, then the contact id.
    EXPECT_EQ(texts[1].holidayID, christmas.id);
    // The card's birthday comes along; the person is not a birthday kept in the app.
    EXPECT_EQ(texts[1].contact.birthday, monthDay(7, 1));
    EXPECT_FALSE(texts[1].contact.isLocalBirthday);

    // With its flag true, holidayDueTexts ignores the send time, so both texts are due at 8:00;
    // with false, nothing is.
    EXPECT_EQ(store->holidayDueTexts(utc(2026, 12, 25, 8, 0), true).size(), 2);
    EXPECT_TRUE(store->holidayDueTexts(utc(2026, 12, 25, 8, 0), false).isEmpty());
}

TEST_F(HolidayTexts, IgnoreTheBirthdaySwitchButNotTheSentTests)
{
    auto store = storeWithFamily();
    holidays.stored.insert(christmas.id, holidaySetting(true, {10, 0}, {PersonGroup::family}));
    // Bob's birthday switch is off, yet he still gets the Christmas text.
    changeOverride(*store, "bob", [](ContactOverride& o) { o.enabled = false; });
    ASSERT_EQ(store->dueTexts(christmasAt10).size(), 1);

    // Holiday sent-log keys follow the birthday pattern, using the holiday text's id followed by
    // |date.
    const QString key = "h." + christmas.id + ".bob|2026-12-25";
    SentRecord failed = attempt(key, false);
    // The same three-failure limit as for birthdays applies per key.
    store->setSentLog({failed, failed});
    EXPECT_EQ(store->dueTexts(christmasAt10).size(), 1);
    store->setSentLog({failed, failed, failed});
    EXPECT_TRUE(store->dueTexts(christmasAt10).isEmpty());

    store->setSentLog({attempt(key, true)});
    EXPECT_TRUE(store->dueTexts(christmasAt10).isEmpty());
    // wasSentForKey finds the successful record by its key, phone and day.
    EXPECT_TRUE(store->wasSentForKey("h." + christmas.id + ".bob", QStringLiteral("555 000 0002"), christmasAt10));

    store->setSentLog({});
    store->setHandedOff({{key, failed}});
    EXPECT_TRUE(store->dueTexts(christmasAt10).isEmpty());

    store->setHandedOff({});
    // A marker for the number blocks the holiday text without any log entry.
    kvs.setNumber(QStringLiteral("sent.5550000002.2026-12-25"), 1.0);
    EXPECT_TRUE(store->dueTexts(christmasAt10).isEmpty());
    // With a marker present, the key passed in does not matter and formatting is ignored: (555)
    // 000-0002 matches the marker for 5550000002.
    EXPECT_TRUE(store->wasSentForKey(QStringLiteral("anything"), QStringLiteral("(555) 000-0002"), christmasAt10));
}

TEST_F(HolidayTexts, AnniversariesGoToCardsWithADateAndAPhone)
{
    auto store = makeStore();
    RawContact withPhone = rawContact("pat", "Pat Wed", std::nullopt, {mobile("555 000 0010")});
    // Only Pat qualifies: Quin has no phone and Ray's date is a day later.
    withPhone.anniversary = monthDay(6, 20, 2001);
    RawContact noPhone = rawContact("quin", "Quin Wed", std::nullopt, {});
    noPhone.anniversary = monthDay(6, 20);
    RawContact otherDay = rawContact("ray", "Ray Wed", std::nullopt, {mobile("555 000 0011")});
    otherDay.anniversary = monthDay(6, 21);
    loadContacts(*store, {withPhone, noPhone, otherDay});
    const QDateTime day = utc(2026, 6, 20, 12, 0);

    // anniversaryContacts counts Pat without needing any stored setting.
    EXPECT_EQ(store->anniversaryContacts(day).size(), 1);
    EXPECT_TRUE(store->dueTexts(day).isEmpty()); // no stored setting: off

    const QString id = Holiday::anniversary().id;
    // No groups are given; anniversaries go by the card's date. At 12:00 the 13:00 send time is
    // not reached yet.
    holidays.stored.insert(id, holidaySetting(true, {13, 0}, {}, QStringLiteral("Happy anniversary, {first}!")));
    EXPECT_TRUE(store->dueTexts(day).isEmpty());
    // With the time ignored, the anniversary text is due.
    EXPECT_EQ(store->anniversaryDueTexts(day, true).size(), 1);

    // The stored setting is edited in place. Pat's birthday switch is also turned off, yet the
    // anniversary text still goes out.
    holidays.stored[id].time = SendTime{12, 0};
    changeOverride(*store, "pat", [](ContactOverride& o) { o.enabled = false; });
    const QList<AppStore::DueText> texts = store->dueTexts(day);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0].id(), "h.anniversary.pat");
    EXPECT_EQ(texts[0].message, QStringLiteral("Happy anniversary, Pat!"));
}

TEST_F(HolidayTexts, SendingOffStopsHolidayAndAnniversaryTextsToo)
{
    auto store = storeWithFamily();
    holidays.stored.insert(christmas.id, holidaySetting(true, {10, 0}, {PersonGroup::family}));
    ASSERT_FALSE(store->dueTexts(christmasAt10).isEmpty());
    // Turning sending off stops holiday texts just as it stops birthday texts.
    changeSettings(*store, [](AppSettings& a) { a.sendingEnabled = false; });
    EXPECT_TRUE(store->dueTexts(christmasAt10).isEmpty());
}

// --- One text per number per pass ---------------------------------------------------------------------

TEST_F(HolidayTexts, ANumberGetsOneTextPerPass)
{
    auto store = makeStore();
    // Two cards share a number; one of them also has a birthday on Christmas and an anniversary.
    RawContact zed = rawContact("zed", "Zed Twin", monthDay(12, 25), {mobile("+1 555 000 0020")});
    zed.anniversary = monthDay(12, 25);
    // Amy's number differs from Zed's only in formatting and the leading +1, and the test expects
    // the two to count as one number.
    RawContact amy = rawContact("amy", "Amy Twin", monthDay(12, 25), {mobile("555-000-0020")});
    RawContact solo = rawContact("solo", "Solo Cousin", std::nullopt, {mobile("555 000 0030")});
    solo.anniversary = monthDay(12, 25);
    groups.effective = {{"zed", PersonGroup::family}, {"solo", PersonGroup::family}};
    loadContacts(*store, {zed, amy, solo});
    holidays.stored.insert(christmas.id, holidaySetting(true, {10, 0}, {PersonGroup::family}));
    // At 10:00 on Christmas six texts qualify: birthdays for Amy and Zed, Christmas for Zed and
    // Solo, and anniversaries for Zed and Solo. dueTexts keeps only the first text per number,
    // taking birthdays (by name), then holidays, then anniversaries. Zed's texts all lose to Amy's
    // birthday, and Solo's anniversary loses to his Christmas text.
    holidays.stored.insert(Holiday::anniversary().id, holidaySetting(true, {10, 0}, {}, "Happy anniversary!"));

    // Amy sorts first among the birthdays; Zed's Christmas and anniversary texts share her number; Solo's
    // Christmas text goes before the anniversary text to the same number.
    EXPECT_EQ(ids(store->dueTexts(christmasAt10)), (QStringList{"amy", "h." + christmas.id + ".solo"}));
    // The separate groups still show every text of their kind.
    EXPECT_EQ(store->holidayDueTexts(christmasAt10).size(), 2);
    // The narrower queries skip the one-per-number rule, so each returns both Zed's and Solo's
    // texts.
    EXPECT_EQ(store->anniversaryDueTexts(christmasAt10).size(), 2);
}

// --- Sent tests and the next send --------------------------------------------------------------------

TEST_F(StoreTest, WasSentLooksAtTheLogAndTheMarkers)
{
    auto store = makeStore();
    loadContacts(*store, {ann()});
    const BirthdayContact person = *store->contact("ann");
    EXPECT_FALSE(store->wasSent(person, at10));

    // A failed attempt does not count as sent; a successful one does, but only for its own day.
    store->setSentLog({attempt(todayKey, false)});
    EXPECT_FALSE(store->wasSent(person, at10));
    store->setSentLog({attempt(todayKey, true)});
    EXPECT_TRUE(store->wasSent(person, at10));
    EXPECT_FALSE(store->wasSent(person, utc(2026, 3, 6, 10)));

    store->setSentLog({});
    // sentMarkerKey builds the marker key from the phone, the moment and the fixture's calendar,
    // which wasSent also detects.
    kvs.setNumber(sentMarkerKey(annPhone, at10, calendar), 1.0);
    EXPECT_TRUE(store->wasSent(person, at10));

    EXPECT_FALSE(store->isHandedOff(person, at10));
    // isHandedOff looks for today's key in the handed-off map.
    store->setHandedOff({{todayKey, attempt(todayKey, false)}});
    EXPECT_TRUE(store->isHandedOff(person, at10));
}

TEST_F(StoreTest, NextSendDateIsTheComingBirthdayAtTheSendTime)
{
    auto store = makeStore();
    loadContacts(*store, {ann(), rawContact("tom", "Tom Morrow", monthDay(3, 6)),
                          rawContact("yve", "Yve Sterday", monthDay(3, 4)),
                          rawContact("leo", "Leo Leap", monthDay(2, 29))});
    // Dereferences contact(id) without a check, so every id used must be loaded.
    const auto next = [&](const char* id, const QDateTime& at) { return store->nextSendDate(*store->contact(id), at); };

    EXPECT_EQ(next("ann", at10), utc(2026, 3, 5, 9, 0)); // today, after its time: still today's
    EXPECT_EQ(next("ann", utc(2026, 3, 5, 8, 0)), utc(2026, 3, 5, 9, 0));
    EXPECT_EQ(next("tom", at10), utc(2026, 3, 6, 9, 0));
    // Yve's 4 March has already passed, so the next send is next year's.
    EXPECT_EQ(next("yve", at10), utc(2027, 3, 4, 9, 0));
    // 2027 is not a leap year, so Leo's 29 February moves to the 28th.
    EXPECT_EQ(next("leo", at10), utc(2027, 2, 28, 9, 0));

    changeOverride(*store, "tom", [](ContactOverride& o) { o.customTime = SendTime{18, 30}; });
    EXPECT_EQ(next("tom", at10), utc(2026, 3, 6, 18, 30));
    // Hour 25 is invalid, so there is no next send date at all.
    changeOverride(*store, "tom", [](ContactOverride& o) { o.customTime = SendTime{25, 0}; });
    EXPECT_EQ(next("tom", at10), std::nullopt);
}
