/*
 * Builds the app's BirthdayContact view of a contact read from Contacts, and hashes every field
 * that the defaulted operator== compares, so equal contacts hash alike.
 */
#include "RawContact.h"

#include <QHashFunctions>

#include <limits>

namespace {

size_t hashComponents(const std::optional<DateComponents>& date, size_t seed)
{
    // The presence flag keeps an absent date apart from a date whose components are all missing.
    if (!date)
        return qHashMulti(seed, false);
    // A missing year, month or day is hashed as the lowest qint64 rather than as 0.
    constexpr qint64 none = std::numeric_limits<qint64>::min();
    return qHashMulti(seed, true, date->year.value_or(none), date->month.value_or(none), date->day.value_or(none));
}

} // namespace

BirthdayContact RawContact::birthdayContact() const
{
    BirthdayContact person;
    person.id = id;
    person.fullName = fullName;
    person.givenName = givenName;
    person.nickname = nickname;
    person.birthday = birthday.value_or(DateComponents{});
    person.phones = phones;
    person.containerID = containerID;
    person.isLocalBirthday = false;
    return person;
}

size_t qHash(const RawContact& contact, size_t seed)
{
    seed = qHashMulti(seed, contact.id, contact.fullName, contact.givenName, contact.nickname);
    seed = hashComponents(contact.birthday, seed);
    // Phones are hashed in list order, matching the ordered list comparison of ==.
    seed = qHashRange(contact.phones.cbegin(), contact.phones.cend(), seed);
    seed = qHashMulti(seed, contact.containerID);
    return hashComponents(contact.anniversary, seed);
}
