#pragma once

#include <QDateTime>
#include <QString>

class Calendar;

// Dates and times as the birthday screens write them, in the calendar's locale and time zone.
class DateTexts {
public:
    // "Tuesday, Mar 14"
    static QString weekdayMonthDay(const QDateTime& date, const Calendar& calendar);
    // "Tue, Mar 14"
    static QString shortWeekdayMonthDay(const QDateTime& date, const Calendar& calendar);
    // "Mar 14, 2026"
    static QString abbreviatedDate(const QDateTime& date, const Calendar& calendar);
    // "9:00 AM"
    static QString shortTime(const QDateTime& date, const Calendar& calendar);
};
