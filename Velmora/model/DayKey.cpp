/*
 * Formats a date's calendar day as a zero-padded year-month-day key, reading the fields through
 * the given Calendar's time zone.
 */
#include "DayKey.h"

#include "model/Calendar.h"

QString dayKey(const QDateTime& date, const Calendar& calendar)
{
    const DateComponents parts = calendar.components(date);
    // Fields missing for an out-of-range instant become 0, giving "0000-00-00"; a negative year
    // keeps its sign within the width, so -5 gives "-005".
    return QString::asprintf("%04lld-%02lld-%02lld", static_cast<long long>(parts.year.value_or(0)),
                             static_cast<long long>(parts.month.value_or(0)),
                             static_cast<long long>(parts.day.value_or(0)));
}
