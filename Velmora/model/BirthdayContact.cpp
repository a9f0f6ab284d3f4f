/*
 * Derives the per-person values the rest of the application needs from a BirthdayContact: which
 * phone to text, when the next birthday falls and how far off it is, how the birthday reads, and
 * which name to greet. The date methods build on one another: dateInYear places the birthday in
 * one year through the Calendar, nextBirthday scans years with it, and daysUntilBirthday measures
 * to that result. Every date question therefore goes through the same Calendar and its time zone.
 * The hash functions feed in every field that operator== compares.
 */
#include "BirthdayContact.h"

#include "model/Calendar.h"
#include "model/Clock.h"

#include <limits>

std::optional<QString> BirthdayContact::preferredPhone() const
{
    // Phones are scanned in card order and each label is tested against all three kinds, so the
    // first matching phone wins whatever kind it matches: with labels "home", "iPhone", "mobile"
    // the iPhone number is returned. Matching is by substring, so "work mobile" counts too.
    static const QString kinds[] = {QStringLiteral("mobile"), QStringLiteral("iphone"), QStringLiteral("cell")};
    for (const LabeledPhone& phone : phones) {
        const QString label = phone.label.toLower();
        for (const QString& kind : kinds) {
            if (label.contains(kind))
                return phone.number;
        }
    }
    if (phones.isEmpty())
        return std::nullopt;
    return phones.first().number;
}

std::optional<QDateTime> BirthdayContact::dateInYear(qint64 year, const Calendar& calendar) const
{
    if (!birthday.month || !birthday.day)
        return std::nullopt;
    qint64 day = *birthday.day;
    // Only 29 February is adjusted; any other day the month lacks is left for calendar.date to
    // refuse.
    if (*birthday.month == 2 && day == 29 && !Calendar::isGregorianLeapYear(year))
        day = 28;
    return calendar.date(year, *birthday.month, day);
}

QDateTime BirthdayContact::nextBirthday(const QDateTime& date, const Calendar& calendar) const
{
    const QDateTime start = calendar.startOfDay(date);
    const std::optional<qint64> year = calendar.components(start).year;
    if (!year)
        return start;
    // The calendar's years are far from the ends of qint64, so year + 4 cannot overflow.
    for (qint64 candidate = *year; candidate <= *year + 4; ++candidate) {
        const auto birthdayDate = dateInYear(candidate, calendar);
        // dateInYear gives the start of the birthday's day, so a birthday falling today equals
        // start and is returned. Example: on 31 December 2023, a 1 January birthday gives 1
        // January 2023, which is earlier, so 1 January 2024 is returned.
        if (birthdayDate && *birthdayDate >= start)
            return *birthdayDate;
    }
    return start;
}

qint64 BirthdayContact::daysUntilBirthday(const QDateTime& date, const Calendar& calendar) const
{
    // Without month and day, nextBirthday hands back the start of the day itself, so such a
    // contact counts 0 days here, the same as one whose birthday is today.
    return calendar.daysBetween(calendar.startOfDay(date), nextBirthday(date, calendar));
}

QString BirthdayContact::birthdayText(const Calendar& calendar) const
{
    return birthdayText(calendar, Clock::system());
}

QString BirthdayContact::birthdayText(const Calendar& calendar, const Clock& clock) const
{
    if (!birthday.month || !birthday.day)
        return QString();
    // 2000 is a leap year, so 29 February can be shown.
    const QDateTime instant = calendar.date(2000, *birthday.month, *birthday.day).value_or(clock.now());
    return calendar.monthDayText(instant);
}

QString BirthdayContact::firstName() const
{
    if (!nickname.isEmpty())
        return nickname;
    if (!givenName.isEmpty())
        return givenName;
    return fullName;
}

size_t qHash(const BirthdayContact::LabeledPhone& phone, size_t seed)
{
    return qHashMulti(seed, phone.label, phone.number);
}

size_t qHash(const BirthdayContact& contact, size_t seed)
{
    constexpr qint64 none = std::numeric_limits<qint64>::min();
    // Absent birthday fields hash as the lowest qint64, so a missing year hashes apart from stored
    // years; phones are hashed in list order, as operator== compares them.
    seed = qHashMulti(seed, contact.id, contact.fullName, contact.givenName, contact.nickname,
                      contact.birthday.year.value_or(none), contact.birthday.month.value_or(none),
                      contact.birthday.day.value_or(none));
    seed = qHashRange(contact.phones.cbegin(), contact.phones.cend(), seed);
    return qHashMulti(seed, contact.containerID, contact.isLocalBirthday);
}
