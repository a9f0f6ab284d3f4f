#pragma once

#include "DateComponents.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <memory>
#include <optional>

// The user's calendar: Gregorian, in a time zone, with a locale for the texts it writes. Backed by ICU so
// clock changes follow the time zone rules. Instants are QDateTime values (any time spec; results are UTC).
// Numbers that come from stored or synced data are not trusted: out-of-range fields give no date, never a
// rolled-over one, and no arithmetic here overflows.
class Calendar {
public:
    Calendar(QTimeZone zone, QLocale locale);
    // The machine's time zone and the user's locale.
    static Calendar current();

    const QTimeZone& timeZone() const { return m_zone; }
    const QLocale& locale() const { return m_locale; }

    // Start of the day that contains the instant.
    QDateTime startOfDay(const QDateTime& instant) const;
    // Year, month and day of the instant in this calendar.
    DateComponents components(const QDateTime& instant) const;
    int hour(const QDateTime& instant) const;
    int minute(const QDateTime& instant) const;

    // The start of the given day; absent when the month is not 1-12, the day does not exist in that month,
    // or the year is outside what the calendar can hold.
    std::optional<QDateTime> date(qint64 year, qint64 month, qint64 day) const;
    // That day at hour:minute:00. A wall time skipped by a clock change gives the next time that exists;
    // one that occurs twice gives the first. Absent for hours outside 0-23, minutes outside 0-59 or a bad day.
    std::optional<QDateTime> dateTime(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute) const;
    // The given instant's day at hour:minute:00, with the rules of dateTime.
    std::optional<QDateTime> timeOnDay(const QDateTime& dayInstant, qint64 hour, qint64 minute) const;

    // Whole calendar days from the start of from's day to the start of to's day (negative when to is earlier).
    qint64 daysBetween(const QDateTime& from, const QDateTime& to) const;
    // The instant the given number of calendar days later (or earlier), same wall time where it exists.
    QDateTime addDays(const QDateTime& instant, qint64 days) const;

    // The month's full name and the day, no year, in the locale's order ("March 5", "5. März").
    QString monthDayText(qint64 month, qint64 day) const;
    // The same for the instant's day in this calendar's zone.
    QString monthDayText(const QDateTime& instant) const;
    // The month's full name alone.
    QString monthName(qint64 month) const;
    // The instant written with the fields of an ICU skeleton ("EEEEMMMdjmm": weekday, month, day, hour and
    // minute) in the locale's own order and punctuation; empty when it cannot be written.
    QString formatted(const QDateTime& instant, const QString& skeleton) const;

    static bool isGregorianLeapYear(qint64 year);
    // Days in the month of the Gregorian year; 0 for a month outside 1-12.
    static int daysInMonth(qint64 year, qint64 month);
    // The ICU locale identifier for a Qt locale (language, script and territory), for other ICU services.
    static QByteArray icuLocaleId(const QLocale& locale);

private:
    struct Engine;
    QTimeZone m_zone;
    QLocale m_locale;
    std::shared_ptr<const Engine> m_engine; // ICU objects built once per calendar, shared by copies
};
