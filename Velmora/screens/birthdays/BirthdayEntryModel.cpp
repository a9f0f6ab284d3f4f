/*
 * Holds the month, day and optional year of the birthday form and derives from them the month's
 * length, the birthday to save and the last offered year. Every date question goes through the
 * calendar and the single now given at construction, so the results stay fixed for the life of the
 * form.
 */
#include "screens/birthdays/BirthdayEntryModel.h"

BirthdayEntryModel::BirthdayEntryModel(Calendar calendar, QDateTime now, std::optional<LocalBirthday> initial)
    : m_calendar(std::move(calendar))
    , m_now(std::move(now))
{
    // Set before the early return, so a form opened without initial still has a year ready when
    // the user turns the year on.
    m_year = lastYear() - 30;
    if (!initial)
        return;
    m_month = initial->month;
    m_day = initial->day;
    if (initial->year) {
        m_includeYear = true;
        m_year = *initial->year;
    }
}

void BirthdayEntryModel::setMonth(qint64 month)
{
    m_month = month;
    m_day = std::min<qint64>(m_day, daysInMonth());
}

int BirthdayEntryModel::daysInMonth() const
{
    const qint64 year = m_includeYear ? m_year : 2000;
    // If the calendar cannot build the first of the month, now stands in, so the length returned
    // is now's month's length.
    const QDateTime first = m_calendar.date(year, m_month, 1).value_or(m_now);
    const DateComponents parts = m_calendar.components(first);
    const int days = parts.year && parts.month ? Calendar::daysInMonth(*parts.year, *parts.month) : 0;
    // Missing components or a non-positive count fall back to 31, the widest month, so no day the
    // user picked is clipped.
    return days > 0 ? days : 31;
}

LocalBirthday BirthdayEntryModel::birthday() const
{
    LocalBirthday result;
    result.month = m_month;
    result.day = std::min<qint64>(m_day, daysInMonth());
    if (m_includeYear)
        result.year = m_year;
    return result;
}

QStringList BirthdayEntryModel::monthNames() const
{
    QStringList names;
    for (qint64 month = 1; month <= 12; ++month)
        names.append(m_calendar.monthName(month));
    return names;
}

qint64 BirthdayEntryModel::lastYear() const
{
    // When the calendar gives no year for now, the year of QDateTime's own date is used instead.
    return m_calendar.components(m_now).year.value_or(m_now.date().year());
}

QString BirthdayEntryModel::title(const QString& name)
{
    return name + QStringLiteral("'s Birthday");
}

QString BirthdayEntryModel::birthdayLabel(qint64 month, qint64 day, const Calendar& calendar, const QDateTime& now)
{
    return calendar.monthDayText(calendar.date(2000, month, day).value_or(now));
}
