/*
 * Merges linked contact cards into one person and turns the address book's stored labels into the
 * text a user sees. unified starts from a copy of first and fills its gaps card by card. The
 * anonymous helpers supply the birthday check, the identity of a phone number and the
 * order-keeping append.
 */
#include "platform/PlatformContact.h"

#include "model/PhoneNumber.h"

#include <QHash>

#include <algorithm>

namespace {

bool hasMonthAndDay(const std::optional<DateComponents>& date)
{
    return date && date->month && date->day;
}

// The same number written another way ("+1 (555) 010-0001", "+1 555 010 0001") is one number.
QString phoneIdentity(const QString& number)
{
    // When the number has no numeric characters, its text as written is its identity, so two such
    // entries match only when written alike.
    const QString digits = PhoneNumber::numericCharacters(number);
    return digits.isEmpty() ? number : digits;
}

template<typename T, typename Same>
void appendMissing(QList<T>& into, const QList<T>& from, Same same)
{
    // Each item is checked against into as it grows, so a repeat within from is also appended only
    // once, and the existing order is kept.
    for (const T& item : from) {
        if (std::none_of(into.cbegin(), into.cend(), [&](const T& present) { return same(present, item); }))
            into.append(item);
    }
}

} // namespace

PlatformContact PlatformContact::unified(const PlatformContact& first, const QList<const PlatformContact*>& linked)
{
    PlatformContact person = first;
    for (const PlatformContact* card : linked) {
        for (auto field : {&PlatformContact::givenName, &PlatformContact::middleName, &PlatformContact::familyName,
                           &PlatformContact::nickname, &PlatformContact::organizationName}) {
            // Once a field is filled it is no longer empty, so the earliest linked card that has
            // the field wins.
            if ((person.*field).isEmpty())
                person.*field = card->*field;
        }
        if (!hasMonthAndDay(person.birthday) && hasMonthAndDay(card->birthday))
            person.birthday = card->birthday;
        appendMissing(person.phoneNumbers, card->phoneNumbers, [](const LabeledValue& a, const LabeledValue& b) {
            return phoneIdentity(a.value) == phoneIdentity(b.value);
        });
        appendMissing(person.emailAddresses, card->emailAddresses, [](const LabeledValue& a, const LabeledValue& b) {
            return a.value.compare(b.value, Qt::CaseInsensitive) == 0;
        });
        // Dates match only when both label and value are equal, so one date under two labels is
        // kept twice.
        appendMissing(person.dates, card->dates, std::equal_to<LabeledDate>());
    }
    return person;
}

QString PlatformContact::localizedLabel(const QString& label)
{
    static const QHash<QString, QString> standard = {
        {QStringLiteral("_$!<Mobile>!$_"), QStringLiteral("mobile")},
        {QStringLiteral("iPhone"), QStringLiteral("iPhone")},
        {QStringLiteral("_$!<Home>!$_"), QStringLiteral("home")},
        {QStringLiteral("_$!<Work>!$_"), QStringLiteral("work")},
        {QStringLiteral("_$!<Main>!$_"), QStringLiteral("main")},
        {QStringLiteral("_$!<Pager>!$_"), QStringLiteral("pager")},
        {QStringLiteral("_$!<HomeFAX>!$_"), QStringLiteral("home fax")},
        {QStringLiteral("_$!<WorkFAX>!$_"), QStringLiteral("work fax")},
        {QStringLiteral("_$!<OtherFAX>!$_"), QStringLiteral("other fax")},
        {QStringLiteral("_$!<Other>!$_"), QStringLiteral("other")},
        {QStringLiteral("_$!<Anniversary>!$_"), QStringLiteral("anniversary")},
        {QStringLiteral("_$!<HomePage>!$_"), QStringLiteral("homepage")},
        {QStringLiteral("_$!<School>!$_"), QStringLiteral("school")},
    };
    const auto found = standard.constFind(label);
    if (found != standard.constEnd())
        return *found;
    // Another label in the address book's own brackets: its inner word.
    if (label.size() > 8 && label.startsWith(u"_$!<") && label.endsWith(u">!$_"))
        return label.mid(4, label.size() - 8).toLower();
    return label;
}
