/*
 * Checks Holiday: the fixed table from Holiday::all, the separate anniversary entry, and equality
 * and hashing by identifier only. It also checks the dates the rules give through a Calendar.
 * dateInYear yields local midnight of the holiday in the calendar's zone. Holiday::nextDate yields
 * the first occurrence on or after the local day that contains an instant. Movable dates are
 * compared with published dates, and years outside or near the edge of the calendar must give
 * nothing or a day in the right year, never a wrapped value.
 */
#include "model/Holiday.h"

#include <QSet>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Every expected date is local midnight in this zone, so it matches what dateInYear returns with
// newYorkCalendar.
const QTimeZone kNewYork("America/New_York");

Calendar newYorkCalendar()
{
    return Calendar(kNewYork, QLocale(QLocale::English, QLocale::UnitedStates));
}

QDateTime midnight(const QTimeZone& zone, int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), zone);
}

// Looks a holiday up by identifier. An unknown identifier records a test failure and returns the
// anniversary, so the caller still gets a usable reference and the test can go on.
const Holiday& holiday(const QString& id)
{
    for (const Holiday& h : Holiday::all()) {
        if (h.id == id)
            return h;
    }
    ADD_FAILURE() << "no holiday " << id.toStdString();
    return Holiday::anniversary();
}

} // namespace

TEST(Holiday, TableIdentifiersNamesAndGroups)
{
    using enum PersonGroup;
    struct Row {
        const char* id;
        const char* name;
        QList<PersonGroup> groups;
        const char16_t* emoji; // nullptr: any one emoji
        const char16_t* message;
    };
    const Row rows[] = {
        {"newyear", "New Year's Day", {family, friends}, u"\U0001F389",
         u"Happy New Year, {first}! \U0001F389 Wishing you a great year ahead."},
        {"valentine", "Valentine's Day", {family}, u"\u2764\uFE0F", u"Happy Valentine's Day, {first}! \u2764\uFE0F"},
        {"easter", "Easter", {family, friends}, u"\U0001F423",
         u"Happy Easter, {first}! \U0001F423 Hope you have a wonderful day."},
        {"mothers", "Mother's Day", {family}, u"\U0001F490",
         u"Happy Mother's Day, {first}! \U0001F490 Hope you get to relax and enjoy the day."},
        {"fathers", "Father's Day", {family}, nullptr, u"Happy Father's Day, {first}! Hope you have a great day."},
        {"july4", "Fourth of July", {family, friends}, u"\U0001F386",
         u"Happy Fourth of July, {first}! \U0001F386 Enjoy the fireworks!"},
        {"thanksgiving", "Thanksgiving", {family, friends}, u"\U0001F983",
         u"Happy Thanksgiving, {first}! \U0001F983 So thankful for you."},
        {"hanukkah", "Hanukkah", {family, friends}, u"\U0001F54E",
         u"Happy Hanukkah, {first}! \U0001F54E Wishing you a bright and happy holiday."},
        {"christmas", "Christmas", {family, friends}, u"\U0001F384",
         u"Merry Christmas, {first}! \U0001F384 Wishing you and your family a wonderful holiday."},
    };
    const QList<Holiday>& all = Holiday::all();
    // The loop below pairs table entries with rows by position, so a size mismatch must stop the
    // test before any out-of-range index. The order of Holiday::all is part of what is checked.
    ASSERT_EQ(all.size(), qsizetype(std::size(rows)));
    for (qsizetype i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, rows[i].id);
        EXPECT_EQ(all[i].name, rows[i].name);
        EXPECT_EQ(all[i].defaultGroups, rows[i].groups) << rows[i].id;
        EXPECT_FALSE(all[i].emoji.isEmpty());
        // Father's Day has a null expected emoji, so only the non-empty check above applies to it.
        if (rows[i].emoji) {
            EXPECT_EQ(all[i].emoji, QString::fromUtf16(rows[i].emoji)) << rows[i].id;
        }
        EXPECT_EQ(all[i].defaultMessage, QString::fromUtf16(rows[i].message)) << rows[i].id;
    }

    const Holiday& anniversary = Holiday::anniversary();
    EXPECT_EQ(anniversary.id, "anniversary");
    EXPECT_EQ(anniversary.name, "Anniversary");
    EXPECT_EQ(anniversary.emoji, QString::fromUtf16(u"\U0001F48D"));
    EXPECT_EQ(anniversary.defaultMessage,
              QString::fromUtf16(u"Happy anniversary, {first}! \U0001F48D Wishing you many more happy years together."));
    // Only the anniversary defaults to the work group as well; no table row lists it.
    EXPECT_EQ(anniversary.defaultGroups, QList<PersonGroup>({family, friends, work}));
    // contains compares by identifier, so no table entry may use the identifier "anniversary".
    EXPECT_FALSE(all.contains(anniversary));
}

TEST(Holiday, EqualityIsByIdentifierAlone)
{
    // The copy differs in name and date rule but keeps the identifier. It must compare equal and
    // hash the same, so a QSet holds it only once.
    Holiday renamed = holiday("easter");
    renamed.name = "Pascha";
    renamed.dateRule = {};
    EXPECT_EQ(renamed, holiday("easter"));
    EXPECT_EQ(qHash(renamed), qHash(holiday("easter")));
    EXPECT_NE(holiday("easter"), holiday("christmas"));
    EXPECT_EQ(QSet<Holiday>({renamed, holiday("easter")}).size(), 1);
}

TEST(Holiday, MovableDatesMatchPublishedCalendars)
{
    struct Row {
        int year;
        int easter[2];
        int mothers;
        int fathers;
        int thanksgiving;
        int hanukkah[2]; // the civil day of 25 Kislev; the candles are first lit the evening before
    };
    const Row rows[] = {
        {2024, {3, 31}, 12, 16, 28, {12, 26}},
        {2025, {4, 20}, 11, 15, 27, {12, 15}},
        {2026, {4, 5}, 10, 21, 26, {12, 5}},
        {2027, {3, 28}, 9, 20, 25, {12, 25}},
        {2028, {4, 16}, 14, 18, 23, {12, 13}},
        {2029, {4, 1}, 13, 17, 22, {12, 2}},
        {2030, {4, 21}, 12, 16, 28, {12, 21}},
        // The year Hanukkah began on Thanksgiving Day: 25 Kislev fell in November.
        {2013, {3, 31}, 12, 16, 28, {11, 28}},
    };
    const Calendar calendar = newYorkCalendar();
    for (const Row& r : rows) {
        // All five holidays share one loop, so the year is attached to any failure message.
        SCOPED_TRACE(r.year);
        // Each expected value is midnight in New York on the listed day, the same form that
        // dateInYear returns.
        EXPECT_EQ(holiday("easter").dateInYear(r.year, calendar), midnight(kNewYork, r.year, r.easter[0], r.easter[1]));
        EXPECT_EQ(holiday("mothers").dateInYear(r.year, calendar), midnight(kNewYork, r.year, 5, r.mothers));
        EXPECT_EQ(holiday("fathers").dateInYear(r.year, calendar), midnight(kNewYork, r.year, 6, r.fathers));
        EXPECT_EQ(holiday("thanksgiving").dateInYear(r.year, calendar), midnight(kNewYork, r.year, 11, r.thanksgiving));
        EXPECT_EQ(holiday("hanukkah").dateInYear(r.year, calendar),
                  midnight(kNewYork, r.year, r.hanukkah[0], r.hanukkah[1]));
    }
}

TEST(Holiday, EasterOverCenturies)
{
    // Published Gregorian Easter dates, including both extremes of the range (22 March and 25 April).
    struct Row {
        int year, month, day;
    };
    const Row rows[] = {{1818, 3, 22}, {1943, 4, 25}, {2000, 4, 23}, {2038, 4, 25}, {2285, 3, 22}};
    const Calendar calendar = newYorkCalendar();
    // easterDate is called directly, without going through a table entry.
    for (const Row& r : rows)
        EXPECT_EQ(Holiday::easterDate(r.year, calendar), midnight(kNewYork, r.year, r.month, r.day)) << r.year;
}

TEST(Holiday, FixedDays)
{
    const Calendar calendar = newYorkCalendar();
    EXPECT_EQ(holiday("newyear").dateInYear(2026, calendar), midnight(kNewYork, 2026, 1, 1));
    EXPECT_EQ(holiday("valentine").dateInYear(2026, calendar), midnight(kNewYork, 2026, 2, 14));
    EXPECT_EQ(holiday("july4").dateInYear(2026, calendar), midnight(kNewYork, 2026, 7, 4));
    EXPECT_EQ(holiday("christmas").dateInYear(2026, calendar), midnight(kNewYork, 2026, 12, 25));
}

TEST(Holiday, NthWeekdayOfMonth)
{
    struct Case {
        int year, month, weekday, ordinal;
        std::optional<int> day;
    };
    // Weekdays run from 1 for Sunday to 7 for Saturday. 1 March 2026 is a Sunday, 7 March is a
    // Saturday and 31 March is a Tuesday.
    const Case cases[] = {
        {2026, 3, 1, 1, 1},           // the month begins on that weekday
        {2026, 3, 7, 1, 7},           // the month begins the day after it
        {2026, 3, 3, 5, 31},          // a fifth Tuesday that exists
        {2026, 2, 1, 5, std::nullopt}, // February 2026 has four Sundays: no spill into March
    };
    const Calendar calendar = newYorkCalendar();
    for (const Case& c : cases) {
        // A case with no expected day expects nullopt rather than an invalid QDateTime.
        const auto expected = c.day ? std::optional(midnight(kNewYork, c.year, c.month, *c.day)) : std::nullopt;
        EXPECT_EQ(Holiday::nthWeekdayDate(c.year, c.month, c.weekday, c.ordinal, calendar), expected)
            << c.month << " " << c.weekday << " " << c.ordinal;
    }
}

TEST(Holiday, AnniversaryHasNoDate)
{
    const Calendar calendar = newYorkCalendar();
    // The anniversary has no rule of its own, so neither call finds a date.
    EXPECT_EQ(Holiday::anniversary().dateInYear(2026, calendar), std::nullopt);
    EXPECT_EQ(Holiday::nextDate(Holiday::anniversary(), midnight(kNewYork, 2026, 6, 1), calendar), std::nullopt);
}

TEST(Holiday, NextDateIsOnOrAfterTheDay)
{
    struct Case {
        const char* id;
        QDateTime at;
        QDateTime expected;
    };
    // A time on the holiday itself gives that day. The day after gives next year's date; for
    // example, Easter 2025 fell on 20 April, so 21 April 2025 leads to 5 April 2026.
    const Case cases[] = {
        // On the day itself, at any hour, the answer is that day's start.
        {"christmas", QDateTime(QDate(2025, 12, 25), QTime(18, 0), kNewYork), midnight(kNewYork, 2025, 12, 25)},
        {"christmas", QDateTime(QDate(2025, 12, 25), QTime(23, 59, 59), kNewYork), midnight(kNewYork, 2025, 12, 25)},
        {"christmas", midnight(kNewYork, 2025, 12, 26), midnight(kNewYork, 2026, 12, 25)},
        {"newyear", QDateTime(QDate(2025, 12, 31), QTime(23, 0), kNewYork), midnight(kNewYork, 2026, 1, 1)},
        {"easter", midnight(kNewYork, 2025, 4, 21), midnight(kNewYork, 2026, 4, 5)},
        {"hanukkah", midnight(kNewYork, 2025, 1, 1), midnight(kNewYork, 2025, 12, 15)},
    };
    const Calendar calendar = newYorkCalendar();
    for (const Case& c : cases)
        EXPECT_EQ(Holiday::nextDate(holiday(c.id), c.at, calendar), c.expected) << c.id;
}

TEST(Holiday, DatesFollowTheCalendarsTimeZone)
{
    // Kiritimati is at UTC+14, ahead of almost every other zone, so its local day often differs
    // from New York's.
    const QTimeZone kiritimati("Pacific/Kiritimati"); // UTC+14
    const Calendar farEast(kiritimati, QLocale(QLocale::English, QLocale::UnitedStates));
    const Calendar newYork = newYorkCalendar();
    // Results are midnight in the calendar's own zone, not in New York.
    EXPECT_EQ(holiday("hanukkah").dateInYear(2025, farEast), midnight(kiritimati, 2025, 12, 15));
    EXPECT_EQ(holiday("thanksgiving").dateInYear(2025, farEast), midnight(kiritimati, 2025, 11, 27));

    // 10:00 UTC on 25 December is still Christmas in New York but already 26 December in Kiritimati.
    const QDateTime instant(QDate(2025, 12, 25), QTime(10, 0), QTimeZone::utc());
    // 10:00 UTC is 05:00 EST on 25 December, so this year's Christmas still counts.
    EXPECT_EQ(Holiday::nextDate(holiday("christmas"), instant, newYork), midnight(kNewYork, 2025, 12, 25));
    // In Kiritimati the same instant is 00:00 on 26 December, so the next Christmas is in 2026.
    EXPECT_EQ(Holiday::nextDate(holiday("christmas"), instant, farEast), midnight(kiritimati, 2026, 12, 25));
}

TEST(Holiday, YearsBeyondTheCalendarGiveNoDate)
{
    const Calendar calendar = newYorkCalendar();
    // These years lie outside what the calendar holds, so every table holiday must give nullopt
    // rather than a wrapped date.
    const qint64 years[] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(),
                            qint64(1) << 40, -(qint64(1) << 40)};
    for (const qint64 year : years) {
        for (const Holiday& h : Holiday::all())
            EXPECT_EQ(h.dateInYear(year, calendar), std::nullopt) << h.id.toStdString() << " " << year;
    }
}

TEST(Holiday, FarYearsInsideTheCalendarStaySound)
{
    // At the edge of what the calendar holds every rule either gives a day of its own month or nothing, and
    // the next date from the last holiday of the last year does not wrap around.
    const Calendar calendar = newYorkCalendar();
    // Year 0 and negative years are among those the calendar accepts. Each holiday must give a
    // date in the same year.
    for (const qint64 year : {qint64(-4'000'000), qint64(-1), qint64(0), qint64(4'000'000)}) {
        for (const Holiday& h : Holiday::all()) {
            const std::optional<QDateTime> date = h.dateInYear(year, calendar);
            ASSERT_TRUE(date.has_value()) << h.id.toStdString() << " " << year;
            EXPECT_EQ(calendar.components(*date).year, year) << h.id.toStdString();
            // The month check applies only to rules with a nonzero month.
            if (h.dateRule.month != 0) {
                EXPECT_EQ(calendar.components(*date).month, h.dateRule.month) << h.id.toStdString();
            }
        }
    }
    // 5,000,000 lies inside the calendar, whereas the Calendar tests reject 6,000,000.
    const std::optional<QDateTime> lastDay = calendar.date(5'000'000, 12, 31);
    ASSERT_TRUE(lastDay.has_value());
    EXPECT_EQ(Holiday::nextDate(holiday("christmas"), *lastDay, calendar), std::nullopt);
}
