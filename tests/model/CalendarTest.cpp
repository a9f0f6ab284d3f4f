/*
 * Checks Calendar, which turns year, month, day, hour and minute fields into instants in one time
 * zone, reads fields back from instants in that zone, counts and adds calendar days, and writes
 * month and day text in one locale. Fields outside their range, including 64-bit values that would
 * alias a valid field if cut to 32 bits, must give no date rather than roll over. Wall times that
 * a clock change skips or repeats must resolve to one definite instant. Invalid QDateTime input
 * must give empty, zero or invalid results.
 */
#include "model/Calendar.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Expected values are built in UTC, so each one is independent of the zone of the Calendar under
// test.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// New York switches between EST (UTC-5) and EDT (UTC-4), so the same local time maps to different
// UTC hours across the year.
Calendar newYork()
{
    return Calendar(QTimeZone("America/New_York"), QLocale("en_US"));
}

// The qint64 extremes check that fields are range-checked before any narrowing or arithmetic that
// could overflow.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

} // namespace

TEST(Calendar, DateIsTheStartOfTheDayInTheZone)
{
    const Calendar calendar = newYork();
    // Midnight on 5 March in New York is 00:00 EST, which is 05:00 UTC; on 4 July it is 00:00 EDT,
    // which is 04:00 UTC.
    EXPECT_EQ(calendar.date(2026, 3, 5), utc(2026, 3, 5, 5));  // EST
    EXPECT_EQ(calendar.date(2026, 7, 4), utc(2026, 7, 4, 4));  // EDT
    EXPECT_EQ(calendar.date(2000, 2, 29), utc(2000, 2, 29, 5));
}

TEST(Calendar, FieldsOutsideTheirRangeGiveNoDateInsteadOfRollingOver)
{
    const Calendar calendar(QTimeZone::utc(), QLocale("en_US"));
    struct Case {
        qint64 year, month, day;
    };
    // The cases cover month 0, 13 and -1, 31 April, day 0 and 32, and 29 February in non-leap
    // years, including the century years 1900 and 2100. They also cover years far outside what the
    // calendar holds.
    const Case cases[] = {
        {2026, 0, 1},   {2026, 13, 1},  {2026, -1, 1},  {2026, 4, 31},   {2026, 1, 0},     {2026, 1, 32},
        {2025, 2, 29},  {1900, 2, 29},  {2100, 2, 29},  {2026, 2, 30},   {kMax, 1, 1},     {kMin, 1, 1},
        {2026, kMax, 1}, {2026, 1, kMax}, {2026, kMin, 1}, {2026, 1, kMin},
        // Would read as month 3 / day 5 if cut down to 32 bits.
        {2026, (qint64(1) << 32) + 3, 5}, {2026, 3, (qint64(1) << 32) + 5},
        {(qint64(1) << 32) + 2026, 3, 5}, {6'000'000, 1, 1}, {-6'000'000, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(calendar.date(c.year, c.month, c.day).has_value()) << c.year << "-" << c.month << "-" << c.day;
}

TEST(Calendar, LeapDaysFollowTheGregorianRuleInEveryYear)
{
    const Calendar calendar(QTimeZone::utc(), QLocale("en_US"));
    EXPECT_TRUE(calendar.date(2000, 2, 29).has_value());
    EXPECT_TRUE(calendar.date(2024, 2, 29).has_value());
    EXPECT_TRUE(calendar.date(1600, 2, 29).has_value());
    // Before 1582 too: the calendar is proleptic, in step with isGregorianLeapYear.
    EXPECT_FALSE(calendar.date(1500, 2, 29).has_value());
    // 10 October 1582 falls among the days dropped at the historical Julian-to-Gregorian switch.
    // It still exists here, so the calendar has no gap.
    EXPECT_EQ(calendar.date(1582, 10, 10), QDateTime(QDate(1582, 10, 10), QTime(0, 0), QTimeZone::utc()));

    // Negative years follow the same divisibility rule: -4 is a leap year and -1 is not.
    for (qint64 year : {qint64(2000), qint64(2024), qint64(1600), qint64(2028), qint64(-4)})
        EXPECT_TRUE(Calendar::isGregorianLeapYear(year)) << year;
    for (qint64 year : {qint64(1900), qint64(2100), qint64(2025), qint64(1500), qint64(-1), kMax})
        EXPECT_FALSE(Calendar::isGregorianLeapYear(year)) << year;
    EXPECT_EQ(Calendar::daysInMonth(2024, 2), 29);
    EXPECT_EQ(Calendar::daysInMonth(2026, 4), 30);
    // An invalid month gives 0 days rather than a fallback length.
    EXPECT_EQ(Calendar::daysInMonth(2026, 13), 0);
}

TEST(Calendar, DateTimeRejectsHoursAndMinutesOutsideTheDay)
{
    const Calendar calendar(QTimeZone::utc(), QLocale("en_US"));
    EXPECT_EQ(calendar.dateTime(2026, 3, 5, 23, 59), utc(2026, 3, 5, 23, 59));
    EXPECT_EQ(calendar.dateTime(2026, 3, 5, 0, 0), utc(2026, 3, 5));
    // 24:00 is rejected rather than read as the next midnight. (1 << 32) + 9 would read as hour 9
    // if it were cut to 32 bits.
    const std::pair<qint64, qint64> bad[] = {{24, 0}, {-1, 0}, {9, 60}, {9, -1}, {kMax, 0}, {0, kMin},
                                             {(qint64(1) << 32) + 9, 0}, {9, (qint64(1) << 32)}};
    for (const auto& [hour, minute] : bad)
        EXPECT_FALSE(calendar.dateTime(2026, 3, 5, hour, minute).has_value()) << hour << ":" << minute;
    // A valid hour and minute do not rescue a nonexistent day.
    EXPECT_FALSE(calendar.dateTime(2026, 2, 30, 9, 0).has_value());
}

TEST(Calendar, WallTimesAcrossClockChanges)
{
    const Calendar calendar = newYork();
    // Skipped hour: 02:30 does not exist on 8 March 2026, the next time that does is 03:00 EDT.
    EXPECT_EQ(calendar.dateTime(2026, 3, 8, 2, 30), utc(2026, 3, 8, 7, 0));
    // 03:00 EDT is 07:00 UTC, the same instant that the skipped 02:30 gave. The gap therefore
    // resolves to its end rather than being shifted forward by its own length.
    EXPECT_EQ(calendar.dateTime(2026, 3, 8, 3, 0), utc(2026, 3, 8, 7, 0));
    // Repeated hour: 01:30 occurs twice on 1 November 2026; the first is still EDT.
    EXPECT_EQ(calendar.dateTime(2026, 11, 1, 1, 30), utc(2026, 11, 1, 5, 30));
    // 20:00 UTC is 15:00 EST on 1 November, so the day is taken from there. The time 01:30 on that
    // day resolves to its earlier, EDT occurrence, which is 05:30 UTC.
    EXPECT_EQ(calendar.timeOnDay(utc(2026, 11, 1, 20), 1, 30), utc(2026, 11, 1, 5, 30));
}

TEST(Calendar, StartOfDayWhenMidnightIsSkipped)
{
    // Brazil moved its clocks from 00:00 to 01:00 on 4 November 2018.
    const Calendar calendar(QTimeZone("America/Sao_Paulo"), QLocale("pt_BR"));
    // The day's first existing time is 01:00 local at UTC-2, which is 03:00 UTC. It is the same
    // whether it is reached from an instant on that day or from the date fields.
    EXPECT_EQ(calendar.startOfDay(utc(2018, 11, 4, 15)), utc(2018, 11, 4, 3));
    EXPECT_EQ(calendar.date(2018, 11, 4), utc(2018, 11, 4, 3));
}

TEST(Calendar, FieldsOfAnInstantAreTakenInTheZone)
{
    const Calendar calendar = newYork();
    const QDateTime lateEvening = utc(2026, 3, 5, 3, 30); // 22:30 on 4 March in New York
    // Fields are read in the calendar's zone, so the UTC date of 5 March becomes 4 March.
    EXPECT_EQ(calendar.components(lateEvening), (DateComponents{2026, 3, 4}));
    EXPECT_EQ(calendar.hour(lateEvening), 22);
    EXPECT_EQ(calendar.minute(lateEvening), 30);
    EXPECT_EQ(calendar.startOfDay(lateEvening), utc(2026, 3, 4, 5));
    // 09:00 EST on 4 March is 14:00 UTC.
    EXPECT_EQ(calendar.timeOnDay(lateEvening, 9, 0), utc(2026, 3, 4, 14));

    // An invalid instant gives default components, an invalid start of day and no time on that
    // day.
    EXPECT_EQ(calendar.components(QDateTime()), DateComponents{});
    EXPECT_FALSE(calendar.startOfDay(QDateTime()).isValid());
    EXPECT_FALSE(calendar.timeOnDay(QDateTime(), 9, 0).has_value());
}

TEST(Calendar, DayArithmeticCountsCalendarDays)
{
    const Calendar calendar = newYork();
    // The 23-hour day of 8 March still counts as one day.
    EXPECT_EQ(calendar.daysBetween(utc(2026, 3, 7, 17), utc(2026, 3, 9, 4, 30)), 2);
    // Swapping the arguments flips the sign.
    EXPECT_EQ(calendar.daysBetween(utc(2026, 3, 9, 4, 30), utc(2026, 3, 7, 17)), -2);
    // 05:00 UTC and 04:59 UTC the next day are 00:00 and 23:59 on the same New York day, so almost
    // 24 hours count as 0 days.
    EXPECT_EQ(calendar.daysBetween(utc(2026, 3, 5, 5), utc(2026, 3, 6, 4, 59)), 0);
    // 1 March 2025 to 1 March 2026 crosses no 29 February, so the result is 365.
    EXPECT_EQ(calendar.daysBetween(utc(2025, 3, 1, 5), utc(2026, 3, 1, 5)), 365);
    EXPECT_EQ(calendar.daysBetween(QDateTime(), utc(2026, 3, 1)), 0);

    // Same wall time (noon) after the clock change.
    EXPECT_EQ(calendar.addDays(utc(2026, 3, 7, 17), 2), utc(2026, 3, 9, 16));
    EXPECT_EQ(calendar.addDays(utc(2026, 3, 9, 16), -2), utc(2026, 3, 7, 17));
    // Adding a qint64 extreme gives an invalid instant instead of overflowing.
    EXPECT_FALSE(calendar.addDays(utc(2026, 3, 7), kMax).isValid());
    EXPECT_FALSE(calendar.addDays(utc(2026, 3, 7), kMin).isValid());
}

TEST(Calendar, MonthAndDayTextsFollowTheLocale)
{
    const Calendar english = newYork();
    const Calendar german(QTimeZone("Europe/Berlin"), QLocale("de_DE"));
    EXPECT_EQ(english.monthDayText(3, 5), "March 5");
    EXPECT_EQ(english.monthDayText(2, 29), "February 29");
    EXPECT_EQ(german.monthDayText(3, 5), QString::fromUtf8("5. März"));
    // A month or day that does not exist gives an empty string.
    EXPECT_EQ(english.monthDayText(13, 1), "");
    EXPECT_EQ(english.monthDayText(4, 31), "");

    // An instant is written in the calendar's own zone: 02:00 UTC on 6 March is still 5 March in New York.
    EXPECT_EQ(english.monthDayText(utc(2026, 3, 6, 2)), "March 5");
    // 23:30 UTC on 5 March is 00:30 CET on 6 March in Berlin.
    EXPECT_EQ(german.monthDayText(utc(2026, 3, 5, 23, 30)), QString::fromUtf8("6. März"));

    EXPECT_EQ(english.monthName(1), "January");
    EXPECT_EQ(german.monthName(3), QString::fromUtf8("März"));
    // Month numbers outside 1 to 12 give an empty name.
    EXPECT_EQ(english.monthName(0), "");
    EXPECT_EQ(english.monthName(kMax), "");
}

TEST(Calendar, CopiesShareNothingMutable)
{
    const Calendar original = newYork();
    // A copy must resolve the same skipped time and keep the same zone id and locale.
    const Calendar copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.dateTime(2026, 3, 8, 2, 30), original.dateTime(2026, 3, 8, 2, 30));
    EXPECT_EQ(copy.timeZone().id(), "America/New_York");
    EXPECT_EQ(copy.locale(), QLocale("en_US"));
}
