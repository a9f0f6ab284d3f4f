#include "family/FamilyShare.h"

#include "model/PhoneNumber.h"
#include "store/AppStore.h"

#include <QHash>

namespace {

// Entries and contacts match on the last ten digits of a number, and only when there are at least seven.
std::optional<QString> matchKey(const QString& phone)
{
    return PhoneNumber::phoneKey(phone);
}

} // namespace

FamilyShare::FamilyShare(QObject* parent) : QObject(parent) {}

FamilyShare& FamilyShare::shared()
{
    static FamilyShare* share = new FamilyShare();
    return *share;
}

void FamilyShare::setEntries(const QList<FamilyEntry>& entries)
{
    m_entries = entries;
    emit changed();
}

QList<BirthdayContact> FamilyShare::birthdayContacts(const QList<RawContact>& contacts,
                                                     const QSet<QString>& existingIDs) const
{
    if (m_entries.isEmpty())
        return {};
    // The first contact of the list holding a number with a given key wins.
    QHash<QString, qsizetype> contactByKey;
    for (qsizetype i = 0; i < contacts.size(); ++i) {
        for (const BirthdayContact::LabeledPhone& phone : contacts.at(i).phones) {
            const QString key = PhoneNumber::lastTen(phone.number);
            if (!contactByKey.contains(key))
                contactByKey.insert(key, i);
        }
    }

    QList<BirthdayContact> people;
    QSet<QString> matched;
    for (const FamilyEntry& entry : m_entries) {
        DateComponents birthday{entry.year, entry.month, entry.day};
        const std::optional<QString> key = matchKey(entry.phone);
        const auto found = key ? contactByKey.constFind(*key) : contactByKey.constEnd();
        if (found != contactByKey.constEnd()) {
            const RawContact& contact = contacts.at(*found);
            if (existingIDs.contains(contact.id) || matched.contains(contact.id))
                continue;
            matched.insert(contact.id);
            people.append(BirthdayContact{contact.id, contact.fullName, contact.givenName, contact.nickname,
                                          birthday, contact.phones, contact.containerID, true});
            continue;
        }
        BirthdayContact person;
        person.id = QStringLiteral("family:") + entry.id;
        person.fullName = entry.name;
        const QStringList words = entry.name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        person.givenName = words.isEmpty() ? entry.name : words.first();
        person.birthday = birthday;
        if (!entry.phone.isEmpty())
            person.phones = {BirthdayContact::LabeledPhone{QStringLiteral("mobile"), entry.phone}};
        person.containerID = QStringLiteral("family");
        person.isLocalBirthday = true;
        people.append(person);
    }
    return people;
}

QFuture<void> FamilyShare::refresh(AppStore& store)
{
    // No list server stands behind this machine yet, so there is nothing new to load; the entries stay as set.
    store.rebuildContacts();
    store.scheduleChanged();
    return QtFuture::makeReadyFuture();
}
