#pragma once

#include "model/Calendar.h"
#include "model/PersonGroup.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

// One of the occasions the app can text people on: a holiday of the built-in table, or the anniversary, which
// has no date of its own (each person's comes from their card). Never stored; its identifier keys the stored
// holiday settings and the send keys, so identifiers never change.
struct Holiday {
    // How the holiday's day is found in a given year.
    struct DateRule {
        enum class Kind { none, fixedDay, nthWeekday, easter, hanukkah };
        Kind kind = Kind::none;
        int month = 0;   // fixedDay, nthWeekday: 1-12
        int day = 0;     // fixedDay
        int weekday = 0; // nthWeekday: 1 = Sunday ... 7 = Saturday
        int ordinal = 0; // nthWeekday: 1 = the first such weekday of the month
    };

    QString id;
    QString name;
    QString emoji;
    QString defaultMessage;            // a message template; "{first}" is the person's first name
    QList<PersonGroup> defaultGroups;  // in group order, no repeats
    DateRule dateRule;

    // The start of the holiday's day in the given Gregorian year, in the calendar's time zone; none when the
    // holiday has no date or the year is beyond what the calendar can hold.
    std::optional<QDateTime> dateInYear(qint64 year, const Calendar& calendar = Calendar::current()) const;

    // The nine holidays, in calendar order.
    static const QList<Holiday>& all();
    // The anniversary occasion; not one of all().
    static const Holiday& anniversary();

    // The start of the holiday's next day on or after the instant's day (the same day when the instant falls on
    // the holiday, at any hour); looks at this year and the next, none when neither gives a date.
    static std::optional<QDateTime> nextDate(const Holiday& holiday, const QDateTime& instant,
                                             const Calendar& calendar = Calendar::current());

    static std::optional<QDateTime> fixedDate(qint64 year, int month, int day, const Calendar& calendar);
    // The ordinal-th given weekday (1 = Sunday) of the month.
    static std::optional<QDateTime> nthWeekdayDate(qint64 year, int month, int weekday, int ordinal,
                                                   const Calendar& calendar);
    // Easter Sunday by the Gregorian computus.
    static std::optional<QDateTime> easterDate(qint64 year, const Calendar& calendar);
    // The civil day that carries 25 Kislev of the Hebrew year that overlaps December of the Gregorian year.
    static std::optional<QDateTime> hanukkahDate(qint64 year, const Calendar& calendar);

    // A holiday is its identifier.
    friend bool operator==(const Holiday& a, const Holiday& b) { return a.id == b.id; }
};

inline size_t qHash(const Holiday& holiday, size_t seed = 0)
{
    return qHash(holiday.id, seed);
}
