/*
 * Checks renderMessageTemplate, which fills {first}, {name} and {age} in a greeting from a
 * contact, the instant of the greeting and a Calendar, and checks ordinalString. {first} takes the
 * nickname, then the given name, then the full name; {name} takes the full name. Only these exact
 * lower-case placeholders are replaced, and the result is trimmed. {age} is the age reached on the
 * next birthday on or after the instant's local day, written as the locale's ordinal. When no age
 * applies, {age} is dropped together with one adjacent space.
 */
#include "model/BirthdayContact.h"
#include "model/Calendar.h"
#include "model/MessageTemplate.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace {

// The hour defaults to noon, so the day is well away from a UTC day boundary unless a test gives
// an hour.
QDateTime utc(int year, int month, int day, int hour = 12)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc());
}

// Every contact has its birthday on 5 March; only the birth year, which may be absent, varies.
BirthdayContact person(std::optional<qint64> birthYear, const QString& nickname = QString(),
                       const QString& givenName = "Ann", const QString& fullName = "Ann Lee")
{
    BirthdayContact contact;
    contact.id = "c1";
    contact.nickname = nickname;
    contact.givenName = givenName;
    contact.fullName = fullName;
    contact.birthday = DateComponents{birthYear, 3, 5};
    return contact;
}

// A single UTC calendar is shared by all cases, so day boundaries fall on UTC midnights.
const Calendar& english()
{
    static const Calendar calendar(QTimeZone::utc(), QLocale("en_US"));
    return calendar;
}

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

} // namespace

TEST(MessageTemplate, FillsNames)
{
    const QString defaultMessage = QString::fromUtf8("Happy birthday, {first}! \xF0\x9F\x8E\x89 Hope you have an amazing day!");
    struct Case {
        const char* name;
        QString messageTemplate;
        BirthdayContact contact;
        QString expected;
    };
    // {first} is filled before {name}. A nickname of "{name}" is therefore filled again, while a
    // full name holding "{first}" is left as written.
    const Case cases[] = {
        {"nickname first", defaultMessage, person(1990, "Bobby", "Robert", "Robert Smith"),
         QString::fromUtf8("Happy birthday, Bobby! \xF0\x9F\x8E\x89 Hope you have an amazing day!")},
        {"full name when no other", "Hi {first}", person(1990, "", "", "Robert Smith"), "Hi Robert Smith"},
        {"full name", "Dear {name}, dear {name}", person(1990), "Dear Ann Lee, dear Ann Lee"},
        {"other case untouched", "{First} {NAME} {Age} {other}", person(1990), "{First} {NAME} {Age} {other}"},
        // Each step sees what the one before put in; later steps do not feed earlier ones.
        {"first name holding {name}", "Hi {first}", person(1990, "{name}"), "Hi Ann Lee"},
        {"full name holding {first}", "Hi {name}", person(1990, "", "", "X {first}"), "Hi X {first}"},
        {"trimmed", " \n\tHi {first}\n \r\n", person(1990), "Hi Ann"},
        {"only blanks", " \n \t\n", person(1990), ""},
        {"only a placeholder for nothing", "{first}", person(std::nullopt, "", "", ""), ""},
    };
    // The date does not matter here, since no template in these cases uses {age}.
    for (const Case& c : cases)
        EXPECT_EQ(renderMessageTemplate(c.messageTemplate, c.contact, utc(2025, 6, 1), english()), c.expected)
            << c.name;
}

TEST(MessageTemplate, AgeIsReachedOnTheNextBirthday)
{
    const QString messageTemplate = "Happy {age} birthday, {first}!";
    struct Case {
        std::optional<qint64> birthYear;
        QDateTime date;
        QString expected;
    };
    // Born in 1990, at 23:00 UTC on 5 March 2025 it is still the birthday, so the age is 35. At
    // 00:00 on 6 March the next birthday is in 2026, so the age is 36. Birth year 2 gives 2025 - 2
    // = 2023, written with grouping as "2,023rd".
    const Case cases[] = {
        {1990, utc(2025, 3, 5, 23), "Happy 35th birthday, Ann!"},
        {1990, utc(2025, 3, 6, 0), "Happy 36th birthday, Ann!"},
        {1990, utc(2025, 1, 1), "Happy 35th birthday, Ann!"},
        {2024, utc(2025, 3, 1), "Happy 1st birthday, Ann!"},
        {2003, utc(2025, 3, 1), "Happy 22nd birthday, Ann!"},
        {2014, utc(2025, 3, 1), "Happy 11th birthday, Ann!"},
        {2, utc(2025, 3, 1), "Happy 2,023rd birthday, Ann!"},
        // No birth year, or the year cards use for "none".
        {std::nullopt, utc(2025, 3, 1), "Happy birthday, Ann!"},
        {1, utc(2025, 3, 1), "Happy birthday, Ann!"},
        {0, utc(2025, 3, 1), "Happy birthday, Ann!"},
        {-40, utc(2025, 3, 1), "Happy birthday, Ann!"},
        // A birth year on or after the birthday's year gives no age to write ("0th", "-3rd").
        {2025, utc(2025, 3, 1), "Happy birthday, Ann!"},
        {2028, utc(2025, 3, 1), "Happy birthday, Ann!"},
        {2025, utc(2025, 3, 6), "Happy 1st birthday, Ann!"},
        // Years far outside any calendar neither overflow nor print.
        {kMax, utc(2025, 3, 1), "Happy birthday, Ann!"},
        {kMin, utc(2025, 3, 1), "Happy birthday, Ann!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderMessageTemplate(messageTemplate, person(c.birthYear), c.date, english()), c.expected)
            << c.birthYear.value_or(-999) << " at " << c.date.toString(Qt::ISODate).toStdString();
}

TEST(MessageTemplate, MissingAgeLeavesNoStraySpace)
{
    // The space before or after {age} goes with it, and the final trim removes what is left at the
    // ends. For example, "{age}{age} x" becomes " x" and then "x".
    const std::pair<const char*, const char*> cases[] = {
        {"Happy {age} birthday", "Happy birthday"},
        {"{age} birthday", "birthday"},
        {"Turning {age}", "Turning"},
        {"{age}", ""},
        {"{age}{age} x", "x"},
        {"a {age} b {age} c", "a b c"},
    };
    for (const auto& [messageTemplate, expected] : cases)
        EXPECT_EQ(renderMessageTemplate(messageTemplate, person(std::nullopt), utc(2025, 3, 1), english()), expected)
            << messageTemplate;
}

TEST(MessageTemplate, AgeFollowsTheCalendarsZoneAndLocale)
{
    const BirthdayContact contact = person(1990);
    const Calendar newYork(QTimeZone("America/New_York"), QLocale("en_US"));
    // 02:00 UTC on 6 March is still the birthday in New York, already the day after in UTC.
    EXPECT_EQ(renderMessageTemplate("{age}", contact, utc(2025, 3, 6, 2), newYork), "35th");
    EXPECT_EQ(renderMessageTemplate("{age}", contact, utc(2025, 3, 6, 2), english()), "36th");
    const Calendar german(QTimeZone("Europe/Berlin"), QLocale("de_DE"));
    // German writes the ordinal as the number followed by a period.
    EXPECT_EQ(renderMessageTemplate("Alles Gute zum {age} Geburtstag", contact, utc(2025, 3, 1), german),
              "Alles Gute zum 35. Geburtstag");
}

TEST(OrdinalString, WritesTheLocalesOrdinal)
{
    const QLocale english("en_US");
    // 11, 12 and 13, and likewise 111 and 112, take "th" despite their last digit; 1000 is written
    // with grouping.
    const std::pair<qint64, const char*> cases[] = {
        {1, "1st"},     {2, "2nd"},     {3, "3rd"},     {4, "4th"},     {11, "11th"},       {12, "12th"},
        {13, "13th"},   {21, "21st"},   {22, "22nd"},   {23, "23rd"},   {101, "101st"},     {111, "111th"},
        {112, "112th"}, {1000, "1,000th"},
    };
    for (const auto& [number, expected] : cases)
        EXPECT_EQ(ordinalString(number, english), expected) << number;
    EXPECT_EQ(ordinalString(35, QLocale("de_DE")), "35.");
    // Each locale has its own ordinal form, as in "1er" for French.
    EXPECT_EQ(ordinalString(1, QLocale("fr_FR")), "1er");
    // The extremes still give some text.
    EXPECT_FALSE(ordinalString(kMax, english).isEmpty());
    EXPECT_FALSE(ordinalString(kMin, english).isEmpty());
}
