#pragma once

#include "model/Calendar.h"
#include "model/LocalBirthday.h"

#include <QDateTime>
#include <QStringList>
#include <optional>

// The birthday entry form: a month, a day and, when the user knows it, a year. The day is kept within the
// chosen month; the year only decides how long February is.
class BirthdayEntryModel {
public:
    // Starts from initial when given (its year turns the year on), else from 1 January without a year.
    // The year starts 30 years before now's year unless initial brings one.
    BirthdayEntryModel(Calendar calendar, QDateTime now, std::optional<LocalBirthday> initial = std::nullopt);

    qint64 month() const { return m_month; }
    qint64 day() const { return m_day; }
    bool includeYear() const { return m_includeYear; }
    qint64 year() const { return m_year; }

    // A new month pulls the day back into it (31 March, then April: 30).
    void setMonth(qint64 month);
    void setDay(qint64 day) { m_day = day; }
    // Neither touches the day: 29 February stays in the form and is shortened only on save.
    void setIncludeYear(bool on) { m_includeYear = on; }
    void setYear(qint64 year) { m_year = year; }

    // Days of the chosen month in the chosen year, or in 2000 (a leap year) while the year is off.
    int daysInMonth() const;
    // What Save hands back: the day no later than the month's last, the year only when it is on.
    LocalBirthday birthday() const;

    // The month names of the calendar's locale, January first.
    QStringList monthNames() const;
    // The years offered: 1900 up to this year.
    static constexpr qint64 firstYear = 1900;
    qint64 lastYear() const;

    // "<name>'s Birthday".
    static QString title(const QString& name);
    // The month's full name and the day, no year ("February 29"); today's when no such day exists.
    static QString birthdayLabel(qint64 month, qint64 day, const Calendar& calendar, const QDateTime& now);

private:
    Calendar m_calendar;
    QDateTime m_now;
    qint64 m_month = 1;
    qint64 m_day = 1;
    bool m_includeYear = false;
    qint64 m_year = 0;
};
