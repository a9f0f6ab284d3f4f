/*
 * Checks the JSON coding of the record and settings types. Decoding is strict: a missing required
 * key, a wrong type or a number with a fraction fails, and the error text names the key. Every
 * optional key reads the same whether it is absent or null, and encoding leaves absent optionals
 * out. The helpers parse literal JSON, copy a valid object with one key added or removed, and
 * re-read an encoded object from compact text, so each check sees values the way a saved file
 * returns them. Instants are stored as seconds from 2001-01-01 UTC, and enum raw texts must match
 * exactly.
 */
#include "model/AppSettings.h"
#include "model/ContactOverride.h"
#include "model/JsonCoding.h"
#include "model/LocalBirthday.h"
#include "model/SendTime.h"
#include "model/SentRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Parses one JSON object from literal text. A parse failure is recorded as a test failure that
// shows the text, and the caller then gets an empty object.
QJsonObject parse(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// One JSON value, parsed from text so numbers take the path real files take.
QJsonValue parseValue(const QByteArray& text)
{
    // Wrapping the text in an array lets a bare scalar such as 7 or "7" be parsed, because the
    // document's top level must be an array or an object; at(0) takes back that single element.
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

// Takes the object by value, so each case starts from the caller's valid object without changing
// it; with() below works the same way.
QJsonObject without(QJsonObject object, const QString& key)
{
    object.remove(key);
    return object;
}

QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    object.insert(key, value);
    return object;
}

// Encodes and re-reads the object as a file would hold it.
QJsonObject throughText(const QJsonObject& object)
{
    // Encoding and then decoding keeps only what the text form can carry, so an equality check
    // afterwards shows that toJson wrote every field in a form that reads back.
    return QJsonDocument::fromJson(QJsonDocument(object).toJson(QJsonDocument::Compact)).object();
}

// Builds a UTC instant down to milliseconds; decoded dates are compared against it as instants.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}

} // namespace

// A number passes only when it has no fraction and fits in qint64, however it is written. Strings,
// booleans, null and arrays give nothing even when they hold a number.
TEST(JsonCoding, WholeNumbersMustBeIntegralAndFit)
{
    // 7.0 and 1e3 count as whole numbers because only the value matters, not its spelling.
    // 9223372036854775807 is the qint64 maximum and must come through exact, while 1e19 and -1e19
    // lie just outside the range.
    const std::pair<QByteArray, std::optional<qint64>> cases[] = {
        {"7", 7},
        {"-7", -7},
        {"7.0", 7},
        {"1e3", 1000},
        {"9007199254740993", 9007199254740993LL}, // not representable as a double
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"7.5", std::nullopt},
        {"1e19", std::nullopt},
        {"-1e19", std::nullopt},
        {"1e300", std::nullopt},
        {"\"7\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[7]", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(JsonCoding::int64FromValue(parseValue(text)), expected) << text.constData();
}

TEST(JsonCoding, PointsInTimeCountSecondsFrom2001)
{
    EXPECT_EQ(JsonCoding::referenceDate(), utc(2001, 1, 1));
    EXPECT_EQ(JsonCoding::dateFromSecondsSinceReferenceDate(0), utc(2001, 1, 1));
    // From 1970-01-01 to 2001-01-01 there are 11323 days (31 years of 365 days plus 8 leap days),
    // and 11323 × 86400 = 978307200, so the negative count reaches the Unix epoch.
    EXPECT_EQ(JsonCoding::dateFromSecondsSinceReferenceDate(-978307200), utc(1970, 1, 1));
    // The fraction carries through to milliseconds: 1.25 s is 00:00:01.250.
    EXPECT_EQ(JsonCoding::dateFromSecondsSinceReferenceDate(1.25), utc(2001, 1, 1, 0, 0, 1, 250));
    // 2001-01-01 to 2026-03-05 is 9194 days (25 years of 365 days, 6 leap days and 63 days into
    // 2026), which is 794361600 s. Adding 9 h gives 794394000, and the half second adds .5.
    EXPECT_DOUBLE_EQ(JsonCoding::secondsSinceReferenceDate(utc(2026, 3, 5, 9, 0, 0, 500)), 794394000.5);
    // Infinity, NaN and magnitudes as large as 1e17 seconds give no date at all rather than a
    // wrapped or clamped instant.
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300,
                       -1e300, 1e17})
        EXPECT_FALSE(JsonCoding::dateFromSecondsSinceReferenceDate(bad).has_value()) << bad;
    // Any time zone is written as the same instant.
    const QDateTime berlin(QDate(2026, 3, 5), QTime(10, 0), QTimeZone("Europe/Berlin"));
    // On 5 March Berlin is at UTC+1, so 10:00 there is the same instant as 09:00 UTC and both
    // encode to one number.
    EXPECT_EQ(JsonCoding::encodeDate(berlin), JsonCoding::encodeDate(utc(2026, 3, 5, 9)));
}

// Each failed decode fills the out-parameter. A failure inside a nested object names both keys
// (customTime and minute), and a value that is not an object still gives a non-empty message.
TEST(JsonCoding, ErrorsNameTheKey)
{
    QString error;
    EXPECT_FALSE(SendTime::fromJson(parse(R"({"hour": 9})"), &error));
    EXPECT_TRUE(error.contains("minute")) << error.toStdString();
    EXPECT_FALSE(SendTime::fromJson(parse(R"({"hour": "9", "minute": 0})"), &error));
    EXPECT_TRUE(error.contains("hour")) << error.toStdString();
    EXPECT_FALSE(ContactOverride::fromJson(parse(R"({"customTime": {"hour": 9}})"), &error));
    EXPECT_TRUE(error.contains("customTime") && error.contains("minute")) << error.toStdString();
    EXPECT_FALSE(SendTime::fromJson(QJsonValue(3), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(LocalBirthdayJson, DecodesStrictly)
{
    const auto full = LocalBirthday::fromJson(parse(R"({"month": 2, "day": 29, "year": 1988, "other": "x"})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (LocalBirthday{2, 29, 1988}));
    EXPECT_EQ(LocalBirthday::fromJson(parse(R"({"month": 3.0, "day": 5, "year": null})")), (LocalBirthday{3, 5, {}}));

    // Each of these must fail: a missing or null month or day, a number written as text, a
    // fraction, a year given as text, or a year too large for qint64.
    for (const char* bad : {R"({"day": 5})", R"({"month": 3})", R"({"month": null, "day": 5})",
                            R"({"month": "3", "day": 5})", R"({"month": 3.5, "day": 5})",
                            R"({"month": 3, "day": 5, "year": "1990"})", R"({"month": 3, "day": 5, "year": 1e20})"})
        EXPECT_FALSE(LocalBirthday::fromJson(parse(bad)).has_value()) << bad;
    // An array holding the right numbers is still not an object, so it decodes to nothing.
    EXPECT_FALSE(LocalBirthday::fromJson(QJsonValue(QJsonArray{3, 5})).has_value());
}

TEST(LocalBirthdayJson, RoundTripsAndLeavesOutAnAbsentYear)
{
    for (const LocalBirthday& birthday : {LocalBirthday{12, 31, 1950}, LocalBirthday{1, 1, {}}}) {
        const QJsonObject object = throughText(birthday.toJson());
        // A birthday without a year must leave the year key out entirely rather than write null.
        EXPECT_EQ(object.contains("year"), birthday.year.has_value());
        EXPECT_EQ(LocalBirthday::fromJson(object), birthday);
    }
}

TEST(SendTimeJson, BothFieldsRequiredNoRangeEnforced)
{
    // Decoding checks only that both keys are present and hold whole numbers: 25 and -3 are
    // accepted as they are. Range checks happen where the time is used.
    EXPECT_EQ(SendTime::fromJson(parse(R"({"hour": 25, "minute": -3})")), (SendTime{25, -3}));
    EXPECT_FALSE(SendTime::fromJson(parse(R"({"hour": 9})")).has_value());
    EXPECT_FALSE(SendTime::fromJson(parse(R"({"minute": 0})")).has_value());
    // Compared after re-reading, so the object must hold exactly these two keys with these values.
    EXPECT_EQ(throughText(SendTime{8, 45}.toJson()), parse(R"({"hour": 8, "minute": 45})"));
}

TEST(SentRecordJson, EveryRequiredKeyMustBePresentWithItsType)
{
    // The valid object holds every key the record reads; each loop below breaks it in one way.
    const QJsonObject valid = parse(R"({"key": "abc|2026-03-05", "contactName": "Ann Lee", "phone": "+1 555 0100",
        "message": "Happy birthday!", "date": 794394000.5, "succeeded": false, "error": "Messages is not running"})");
    const auto decoded = SentRecord::fromJson(valid);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->key, "abc|2026-03-05");
    EXPECT_EQ(decoded->date, utc(2026, 3, 5, 9, 0, 0, 500));
    EXPECT_FALSE(decoded->succeeded);
    EXPECT_EQ(decoded->error, "Messages is not running");

    // Removing any required key must fail and must name that key. error is optional, so it is not
    // in this list.
    for (const char* key : {"key", "contactName", "phone", "message", "date", "succeeded"}) {
        QString error;
        EXPECT_FALSE(SentRecord::fromJson(without(valid, key), &error).has_value()) << key;
        EXPECT_TRUE(error.contains(key)) << key;
    }
    // A wrong type fails even for the optional error key, and null is not accepted for a required
    // string such as phone.
    const std::pair<const char*, QJsonValue> wrongTypes[] = {
        {"key", 1}, {"date", "2026-03-05"}, {"succeeded", 1}, {"error", false}, {"phone", QJsonValue::Null},
    };
    for (const auto& [key, value] : wrongTypes)
        EXPECT_FALSE(SentRecord::fromJson(with(valid, key, value)).has_value()) << key;

    // Both an absent error and a null error decode as no error, which is not the case for phone
    // above.
    EXPECT_EQ(SentRecord::fromJson(without(valid, "error"))->error, std::nullopt);
    EXPECT_EQ(SentRecord::fromJson(with(valid, "error", QJsonValue::Null))->error, std::nullopt);
}

TEST(SentRecordJson, RoundTrips)
{
    // The date carries milliseconds, so the round trip shows that sub-second precision survives
    // the seconds-as-double form.
    const SentRecord sent{"h.xmas.abc|2025-12-25", "Ann", "555", "Merry Christmas", utc(2025, 12, 25, 14, 3, 7, 250),
                          true, std::nullopt, std::nullopt, std::nullopt};
    const QJsonObject object = throughText(sent.toJson());
    // Absent optionals are left out of the written object rather than written as null.
    EXPECT_FALSE(object.contains("error"));
    EXPECT_FALSE(object.contains("device"));
    EXPECT_EQ(SentRecord::fromJson(object), sent);
    SentRecord failed = sent;
    failed.succeeded = false;
    // An empty error text is a present value, distinct from an absent one, and it must survive the
    // round trip.
    failed.error = "";
    EXPECT_EQ(SentRecord::fromJson(throughText(failed.toJson())), failed);
    // A text handed to a phone keeps the phone and, once reported, the phone's message.
    SentRecord throughPhone = sent;
    throughPhone.device = "a1b2c3d4_pixel";
    throughPhone.phoneMessage = "3/118";
    EXPECT_EQ(SentRecord::fromJson(throughText(throughPhone.toJson())), throughPhone);
}

TEST(ContactOverrideJson, EmptyObjectIsTheAllAbsentValue)
{
    const auto decoded = ContactOverride::fromJson(parse("{}"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, ContactOverride{});
    // The all-absent value writes no keys at all.
    EXPECT_EQ(ContactOverride{}.toJson(), QJsonObject{});
    // Every optional key given as null decodes the same as an absent key.
    EXPECT_EQ(ContactOverride::fromJson(parse(
                  R"({"enabled": null, "customTime": null, "customMessage": null, "phoneNumber": null, "note": null})")),
              ContactOverride{});
}

TEST(ContactOverrideJson, DecodesStrictlyAndRoundTrips)
{
    // Every field is set, so the round trip covers each key.
    const ContactOverride full{false, SendTime{7, 15}, "Hey {first}", "+44 20 7946 0000", "met at work", "442079460000",
                               "Ann Lee"};
    EXPECT_EQ(ContactOverride::fromJson(throughText(full.toJson())), full);
    ContactOverride partial;
    // An empty note is a present value, so it is written even though every other key stays out.
    partial.note = "";
    EXPECT_EQ(throughText(partial.toJson()), parse(R"({"note": ""})"));

    // Each case has one key of the wrong type. Flags must be JSON booleans, not text or 0. A
    // nested customTime must itself decode, and numbers that look like phone numbers must be given
    // as strings.
    for (const char* bad : {R"({"enabled": "yes"})", R"({"enabled": 0})", R"({"customTime": {"hour": 9}})",
                            R"({"customTime": "09:00"})", R"({"customMessage": 5})", R"({"phoneNumber": 5551234})",
                            R"({"note": []})", R"({"consentedNumber": 4915123456789})"})
        EXPECT_FALSE(ContactOverride::fromJson(parse(bad)).has_value()) << bad;
}

TEST(AppSettingsJson, NewValueHasTheDefaults)
{
    const AppSettings settings;
    EXPECT_EQ(settings.defaultTime, (SendTime{9, 0}));
    // The escaped bytes are UTF-8, and fromUtf8 turns them into the same text the default message
    // holds.
    EXPECT_EQ(settings.defaultMessage, QString::fromUtf8("Happy birthday, {first}! \xF0\x9F\x8E\x89 Hope you have an amazing day!"));
    EXPECT_TRUE(settings.sendingEnabled);
    EXPECT_TRUE(settings.includeNewContactsByDefault);
    EXPECT_EQ(settings.appearance(), AppAppearance::system);
    EXPECT_TRUE(settings.macSends());

    // Only the required fields are written for a new value.
    QStringList keys = settings.toJson().keys();
    // Sorting makes the comparison independent of the order in which the object lists its keys.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"defaultMessage", "defaultTime", "includeNewContactsByDefault", "sendingEnabled"}));
}

class AppSettingsDecoding : public ::testing::Test {
protected:
    // The three instants are 794394000.25, +100 and +200 seconds, which on 2026-03-05 UTC is
    // 09:00:00.250, 09:01:40 and 09:03:20. The unknown key checks that extra data is tolerated.
    const QJsonObject full = parse(R"({"appearanceRaw": "dark", "hasCompletedSetup": true,
        "phoneModeRaw": "shortcuts", "phoneModeChangedAt": 794394000.25, "shortcutConfirms": false,
        "lastShortcutRun": 794394100, "shortcutWarningDismissedAt": 794394200,
        "defaultTime": {"hour": 8, "minute": 30}, "defaultMessage": "Hi {first}", "extraMessages": ["a", "b"],
        "headsUpDays": 3, "enabledContainerIDs": ["c1", "c2"], "sendingEnabled": false,
        "includeNewContactsByDefault": false, "macSendsRaw": false, "unknown": {"x": 1}})");
    // The four keys without which settings fail to decode. Every other key in full is optional.
    const QStringList requiredKeys{"defaultTime", "defaultMessage", "sendingEnabled", "includeNewContactsByDefault"};
};

TEST_F(AppSettingsDecoding, ReadsEveryField)
{
    const auto s = AppSettings::fromJson(full);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->appearanceRaw, AppAppearance::dark);
    EXPECT_EQ(s->hasCompletedSetup, true);
    EXPECT_EQ(s->phoneModeRaw, PhoneSendMode::shortcuts);
    EXPECT_EQ(s->phoneModeChangedAt, utc(2026, 3, 5, 9, 0, 0, 250));
    EXPECT_EQ(s->shortcutConfirms, false);
    EXPECT_EQ(s->lastShortcutRun, utc(2026, 3, 5, 9, 1, 40));
    EXPECT_EQ(s->shortcutWarningDismissedAt, utc(2026, 3, 5, 9, 3, 20));
    EXPECT_EQ(s->defaultTime, (SendTime{8, 30}));
    EXPECT_EQ(s->defaultMessage, "Hi {first}");
    EXPECT_EQ(s->extraMessages, (QStringList{"a", "b"}));
    EXPECT_EQ(s->headsUpDays, 3);
    // Container IDs come back as a set, so the order in the array is not kept.
    EXPECT_EQ(s->enabledContainerIDs, (QSet<QString>{"c1", "c2"}));
    EXPECT_FALSE(s->sendingEnabled);
    EXPECT_FALSE(s->includeNewContactsByDefault);
    EXPECT_EQ(s->macSendsRaw, false);
    EXPECT_FALSE(s->macSends());

    // Written back and read again, nothing changes.
    QJsonObject expected = full;
    // The unknown key is dropped on decoding, so it is the only difference between the input and
    // what is written back.
    expected.remove("unknown");
    EXPECT_EQ(throughText(s->toJson()), expected);
}

TEST_F(AppSettingsDecoding, RequiredKeysMustBePresent)
{
    // For each required key, a missing key and an explicit null both fail, and the missing case
    // must name the key.
    for (const QString& key : requiredKeys) {
        QString error;
        EXPECT_FALSE(AppSettings::fromJson(without(full, key), &error).has_value()) << key.toStdString();
        EXPECT_TRUE(error.contains(key)) << error.toStdString();
        EXPECT_FALSE(AppSettings::fromJson(with(full, key, QJsonValue::Null)).has_value()) << key.toStdString();
    }
}

TEST_F(AppSettingsDecoding, MissingOrNullOptionalsAreAbsentNotDefaults)
{
    // minimal holds only the four required keys, each with the value it has in full.
    QJsonObject minimal;
    for (const QString& key : requiredKeys)
        minimal.insert(key, full.value(key));
    const auto s = AppSettings::fromJson(minimal);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->appearanceRaw, std::nullopt);
    // The accessors fall back to system and to true when the raw values are absent; the raw fields
    // themselves stay empty.
    EXPECT_EQ(s->appearance(), AppAppearance::system);
    EXPECT_EQ(s->macSendsRaw, std::nullopt);
    EXPECT_TRUE(s->macSends());
    EXPECT_EQ(s->enabledContainerIDs, std::nullopt);
    EXPECT_EQ(s->headsUpDays, std::nullopt);
    EXPECT_EQ(throughText(s->toJson()), minimal);

    // Every optional key is set to null. Decoding treats these as absent, so writing back gives
    // exactly minimal.
    QJsonObject nulls = full;
    for (const QString& key : full.keys()) {
        if (!requiredKeys.contains(key))
            nulls.insert(key, QJsonValue::Null);
    }
    const auto fromNulls = AppSettings::fromJson(nulls);
    ASSERT_TRUE(fromNulls);
    EXPECT_EQ(throughText(fromNulls->toJson()), minimal);
}

TEST_F(AppSettingsDecoding, WrongTypesAndUnknownEnumTextsFail)
{
    // Enum texts match exactly, so a change of case, an empty text, a number or a near-synonym all
    // fail. An array fails if any one element has the wrong type. Every failure must name the key.
    const std::pair<const char*, QJsonValue> cases[] = {
        {"phoneModeRaw", "Notify"},
        {"phoneModeRaw", "NOTIFY"},
        {"phoneModeRaw", ""},
        {"phoneModeRaw", 0},
        {"appearanceRaw", "Dark"},
        {"appearanceRaw", "auto"},
        {"hasCompletedSetup", "true"},
        {"phoneModeChangedAt", "2026-03-05T09:00:00Z"},
        {"defaultTime", QJsonObject{{"hour", 9}}},
        {"defaultTime", 900},
        {"defaultMessage", QJsonArray{"Hi"}},
        {"extraMessages", QJsonArray{"a", 2}},
        {"extraMessages", "a"},
        {"headsUpDays", 1.5},
        {"enabledContainerIDs", QJsonArray{QJsonValue::Null}},
        {"sendingEnabled", 1},
        {"macSendsRaw", "false"},
    };
    for (const auto& [key, value] : cases) {
        QString error;
        EXPECT_FALSE(AppSettings::fromJson(with(full, key, value), &error).has_value()) << key;
        EXPECT_TRUE(error.contains(key)) << key << ": " << error.toStdString();
    }
}

TEST(Enumerations, RawValuesAreExactAndOrdered)
{
    // These lists fix the order of the values. Each raw text must map back to its own value.
    EXPECT_EQ(allPhoneSendModes(), (QList{PhoneSendMode::notify, PhoneSendMode::shortcuts, PhoneSendMode::mac}));
    EXPECT_EQ(allAppAppearances(), (QList{AppAppearance::system, AppAppearance::light, AppAppearance::dark}));
    QStringList phoneRaw, appearanceRaw;
    for (auto mode : allPhoneSendModes()) {
        phoneRaw << rawValue(mode);
        EXPECT_EQ(phoneSendModeFromRaw(rawValue(mode)), mode);
    }
    for (auto appearance : allAppAppearances()) {
        appearanceRaw << rawValue(appearance);
        EXPECT_EQ(appAppearanceFromRaw(rawValue(appearance)), appearance);
    }
    EXPECT_EQ(phoneRaw, (QStringList{"notify", "shortcuts", "mac"}));
    EXPECT_EQ(appearanceRaw, (QStringList{"system", "light", "dark"}));
    // Any difference in case, or any leading or trailing space, gives no value.
    for (const char* text : {"Notify", "MAC", " mac", "mac ", "", "Shortcuts"})
        EXPECT_FALSE(phoneSendModeFromRaw(text).has_value()) << text;
    for (const char* text : {"System", "LIGHT", "", "auto"})
        EXPECT_FALSE(appAppearanceFromRaw(text).has_value()) << text;
}
