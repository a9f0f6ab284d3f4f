/*
 * Computes the day each holiday falls on in a year and holds the fixed list of holidays offered.
 * Each Holiday carries a DateRule; dateInYear dispatches on its kind to a fixed day, the nth
 * weekday of a month, Easter or Hanukkah, and nextDate asks it for this year and the next. Weekday
 * and Easter arithmetic works on plain day numbers with floor division, and Hanukkah is converted
 * through an ICU Hebrew calendar by Julian day. Every route ends in Calendar::date, which both
 * checks the year and places the day at its start in the calendar's zone.
 */
#include "model/Holiday.h"

#include <memory>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace {

// Division and remainder rounding towards minus infinity, so the date arithmetic holds for years before 1.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    // Example: -1 / 4 truncates to 0, but floorDiv(-1, 4) is -1.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

qint64 floorMod(qint64 a, qint64 b)
{
    const qint64 r = a % b;
    // Example: -1 % 7 is -1, but floorMod(-1, 7) is 6.
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

// Days from 1970-01-01 to the given proleptic Gregorian date (year 0 is 1 BC, as the calendar counts).
qint64 daysFromCivil(qint64 year, qint64 month, qint64 day)
{
    // Counting the year from 1 March puts any leap day last, so the month offset formula needs no
    // leap test; 146097 is the number of days in 400 Gregorian years. Example: 1970-01-01 gives 0.
    year -= month <= 2 ? 1 : 0;
    const qint64 era = floorDiv(year, 400);
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    qint64 year;
    qint64 month;
    qint64 day;
};

CivilDate civilFromDays(qint64 days)
{
    // Inverse of daysFromCivil with the same March-based year: civilFromDays(0) gives 1970-01-01,
    // and January and February are moved back into the following civil year at the end.
    days += 719468;
    const qint64 era = floorDiv(days, 146097);
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const qint64 month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// ICU counts Julian days from noon, 1 January 4713 BC; 1970-01-01 is day 2440588.
constexpr qint64 kJulianDayOfUnixEpoch = 2440588;

// 1 = Sunday ... 7 = Saturday; 1970-01-01 was a Thursday.
int weekdayOf(qint64 year, qint64 month, qint64 day)
{
    // Day 0 is a Thursday, which is 5 in this numbering, hence the + 4 before the + 1.
    return int(floorMod(daysFromCivil(year, month, day) + 4, 7)) + 1;
}

// Month 3 of the Hebrew year counting from Tishri; ICU numbers months from 0.
constexpr int32_t kKislev = 2;

Holiday make(const char16_t* id, const char16_t* name, const char16_t* emoji, const char16_t* message,
             QList<PersonGroup> groups, Holiday::DateRule rule)
{
    // Converts the UTF-16 literals; fields follow Holiday's order.
    return Holiday{QString::fromUtf16(id), QString::fromUtf16(name), QString::fromUtf16(emoji),
                   QString::fromUtf16(message), std::move(groups), rule};
}

using Kind = Holiday::DateRule::Kind;

Holiday::DateRule fixedDay(int month, int day)
{
    // Fields the kind does not use are left 0.
    return {Kind::fixedDay, month, day, 0, 0};
}

Holiday::DateRule nthWeekday(int month, int weekday, int ordinal)
{
    return {Kind::nthWeekday, month, 0, weekday, ordinal};
}

} // namespace

std::optional<QDateTime> Holiday::dateInYear(qint64 year, const Calendar& calendar) const
{
    switch (dateRule.kind) {
    case DateRule::Kind::none:
        return std::nullopt;
    case DateRule::Kind::fixedDay:
        return fixedDate(year, dateRule.month, dateRule.day, calendar);
    case DateRule::Kind::nthWeekday:
        return nthWeekdayDate(year, dateRule.month, dateRule.weekday, dateRule.ordinal, calendar);
    case DateRule::Kind::easter:
        return easterDate(year, calendar);
    case DateRule::Kind::hanukkah:
        return hanukkahDate(year, calendar);
    }
    // Reached only for a kind value outside the listed enumerators.
    return std::nullopt;
}

const QList<Holiday>& Holiday::all()
{
    using enum PersonGroup;
    // Built once on first call. As weekday 1 is Sunday, nthWeekday(5, 1, 2) is the second Sunday
    // of May, (6, 1, 3) the third Sunday of June and (11, 5, 4) the fourth Thursday of November.
    static const QList<Holiday> table{
        make(u"newyear", u"New Year's Day", u"🎉", u"Happy New Year, {first}! 🎉 Wishing you a great year ahead.",
             {family, friends}, fixedDay(1, 1)),
        make(u"valentine", u"Valentine's Day", u"❤️", u"Happy Valentine's Day, {first}! ❤️", {family},
             fixedDay(2, 14)),
        make(u"easter", u"Easter", u"🐣", u"Happy Easter, {first}! 🐣 Hope you have a wonderful day.",
             {family, friends}, DateRule{Kind::easter}),
        make(u"mothers", u"Mother's Day", u"💐",
             u"Happy Mother's Day, {first}! 💐 Hope you get to relax and enjoy the day.", {family},
             nthWeekday(5, 1, 2)),
        make(u"fathers", u"Father's Day", u"👔", u"Happy Father's Day, {first}! Hope you have a great day.",
             {family}, nthWeekday(6, 1, 3)),
        make(u"july4", u"Fourth of July", u"🎆", u"Happy Fourth of July, {first}! 🎆 Enjoy the fireworks!",
             {family, friends}, fixedDay(7, 4)),
        make(u"thanksgiving", u"Thanksgiving", u"🦃", u"Happy Thanksgiving, {first}! 🦃 So thankful for you.",
             {family, friends}, nthWeekday(11, 5, 4)),
        make(u"hanukkah", u"Hanukkah", u"🕎", u"Happy Hanukkah, {first}! 🕎 Wishing you a bright and happy holiday.",
             {family, friends}, DateRule{Kind::hanukkah}),
        make(u"christmas", u"Christmas", u"🎄",
             u"Merry Christmas, {first}! 🎄 Wishing you and your family a wonderful holiday.", {family, friends},
             fixedDay(12, 25)),
    };
    return table;
}

const Holiday& Holiday::anniversary()
{
    using enum PersonGroup;
    // Not part of all(); unlike the table entries it also lists the work group, and its DateRule
    // is the default one.
    static const Holiday occasion = make(u"anniversary", u"Anniversary", u"💍",
                                         u"Happy anniversary, {first}! 💍 Wishing you many more happy years together.",
                                         {family, friends, work}, DateRule{});
    return occasion;
}

std::optional<QDateTime> Holiday::nextDate(const Holiday& holiday, const QDateTime& instant, const Calendar& calendar)
{
    const QDateTime today = calendar.startOfDay(instant);
    if (!today.isValid())
        return std::nullopt;
    const std::optional<qint64> year = calendar.components(today).year;
    if (!year)
        return std::nullopt;
    // Only this year and the next are tried. Example: on 26 December, this year's Christmas is
    // before today, so next year's is returned.
    for (const qint64 candidate : {*year, *year + 1}) {
        const std::optional<QDateTime> date = holiday.dateInYear(candidate, calendar);
        if (date && *date >= today)
            return date;
    }
    return std::nullopt;
}

std::optional<QDateTime> Holiday::fixedDate(qint64 year, int month, int day, const Calendar& calendar)
{
    return calendar.date(year, month, day);
}

std::optional<QDateTime> Holiday::nthWeekdayDate(qint64 year, int month, int weekday, int ordinal,
                                                 const Calendar& calendar)
{
    // Weekdays run 1-7 and ordinals 1-5; anything else gives no date.
    if (weekday < 1 || weekday > 7 || ordinal < 1 || ordinal > 5)
        return std::nullopt;
    // The calendar vouches for the year before any arithmetic is done with it.
    if (!calendar.date(year, month, 1))
        return std::nullopt;
    const int firstWeekday = weekdayOf(year, month, 1);
    // Example: 1 May 2024 is a Wednesday (4); for Sunday (1) the first falls on 1 + (1 - 4 + 7) %
    // 7 = 5 May, and ordinal 2 adds 7 to give 12 May.
    const int day = 1 + (weekday - firstWeekday + 7) % 7 + 7 * (ordinal - 1);
    // A fifth weekday that the month does not have gives no date rather than one in the next month.
    return calendar.date(year, month, day);
}

std::optional<QDateTime> Holiday::easterDate(qint64 year, const Calendar& calendar)
{
    // Anonymous Gregorian algorithm (Meeus/Jones/Butcher). Every term stays far inside 64 bits for any year,
    // and the calendar turns away years it cannot hold.
    const qint64 a = floorMod(year, 19);
    const qint64 b = floorDiv(year, 100);
    const qint64 c = floorMod(year, 100);
    const qint64 d = floorDiv(b, 4);
    const qint64 e = floorMod(b, 4);
    const qint64 f = floorDiv(b + 8, 25);
    const qint64 g = floorDiv(b - f + 1, 3);
    const qint64 h = floorMod(19 * a + b - d - g + 15, 30);
    const qint64 i = floorDiv(c, 4);
    const qint64 k = floorMod(c, 4);
    const qint64 l = floorMod(32 + 2 * e + 2 * i - h - k, 7);
    const qint64 m = floorDiv(a + 11 * h + 22 * l, 451);
    const qint64 n = h + l - 7 * m + 114;
    // Example for 2024: n works out to 123, giving month 123 / 31 = 3 and day 123 mod 31 + 1 = 31,
    // so 31 March.
    return calendar.date(year, floorDiv(n, 31), floorMod(n, 31) + 1);
}

std::optional<QDateTime> Holiday::hanukkahDate(qint64 year, const Calendar& calendar)
{
    // Forming 1 December through the calendar bounds the year for everything below.
    if (!calendar.date(year, 12, 1))
        return std::nullopt;
    // A Hebrew date names a whole civil day wherever one is, so the conversion is done by day number, away
    // from any time zone; only the final day is placed in the calendar's zone.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> hebrew(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale("en@calendar=hebrew"), status));
    if (U_FAILURE(status) || !hebrew)
        return std::nullopt;
    hebrew->clear();
    // Within the year range checked above the day number fits int32_t; the Hebrew year that
    // contains 1 December is then read back.
    hebrew->set(UCAL_JULIAN_DAY, int32_t(daysFromCivil(year, 12, 1) + kJulianDayOfUnixEpoch));
    const int32_t hebrewYear = hebrew->get(UCAL_EXTENDED_YEAR, status);
    if (U_FAILURE(status))
        return std::nullopt;
    // 25 Kislev is formed in that Hebrew year and then in its neighbours, and the first whose
    // civil date falls in the requested year is used; clear() drops the fields of the previous try
    // and status is reset so one failure does not spoil the next.
    for (const int32_t candidate : {hebrewYear, hebrewYear - 1, hebrewYear + 1}) {
        hebrew->clear();
        hebrew->set(UCAL_EXTENDED_YEAR, candidate);
        hebrew->set(UCAL_MONTH, kKislev);
        hebrew->set(UCAL_DATE, 25);
        status = U_ZERO_ERROR;
        const int32_t julianDay = hebrew->get(UCAL_JULIAN_DAY, status);
        if (U_FAILURE(status))
            continue;
        // Julian day back to days since 1970, then to a civil date, so the final day is formed by
        // the caller's calendar in its own zone.
        const CivilDate civil = civilFromDays(qint64(julianDay) - kJulianDayOfUnixEpoch);
        if (civil.year == year)
            return calendar.date(civil.year, civil.month, civil.day);
    }
    return std::nullopt;
}
