#include "store/ContactsService.h"

#include "model/SortByName.h"
#include "model/TextTrim.h"
#include "platform/PrivacyConsents.h"

#include <QDebug>
#include <QHash>
#include <QMutexLocker>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

std::optional<DateComponents> monthDayAndYear(const std::optional<DateComponents>& date)
{
    if (!date || !date->month || !date->day)
        return std::nullopt;
    return DateComponents{date->year, date->month, date->day};
}

} // namespace

ContactsService::ContactsService(QString contactsRootPath, PrivacyConsents& consents, QObject* parent)
    : QObject(parent)
    , m_store(std::move(contactsRootPath))
    , m_consents(consents)
{
}

ContactsService& ContactsService::shared()
{
    static ContactsService* const instance =
        new ContactsService(ContactStore::standardRootPath(), PrivacyConsents::shared());
    return *instance;
}

bool ContactsService::hasAccess() const
{
    return m_consents.contactsStatus() == ContactsAuthorization::authorized;
}

QFuture<bool> ContactsService::requestAccess()
{
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    // The consents may ask through a dialog, so the request runs in their thread.
    PrivacyConsents* consents = &m_consents;
    QMetaObject::invokeMethod(
        consents,
        [promise, consents] {
            promise->addResult(consents->requestContactsAccess());
            promise->finish();
        },
        Qt::AutoConnection);
    return future;
}

QList<RawContact> ContactsService::fetchAll(const std::optional<QSet<QString>>& enabledContainerIDs)
{
    QList<RawContact> result;
    if (!hasAccess())
        return result;

    // A failed listing reads nothing and empties the statistics.
    QList<PlatformContainer> kept = m_store.containers();
    if (enabledContainerIDs) {
        kept.removeIf([&enabledContainerIDs](const PlatformContainer& container) {
            return !enabledContainerIDs->contains(container.identifier);
        });
    }

    // A person with cards in several accounts (cards linked by their UID) is one person, seen from the first
    // account that has a card; the later cards fill in what that card lacks.
    struct Person {
        const PlatformContact* card;
        qsizetype account;
        QList<const PlatformContact*> linked;
    };
    QList<QList<ContactStore::CardFileContent>> read(kept.size()); // keeps the cards alive
    QList<Counts> counts(kept.size());
    QList<Person> people;
    QHash<QString, qsizetype> personByID; // index + 1 into people
    for (qsizetype account = 0; account < kept.size(); ++account) {
        const PlatformContainer& container = kept.at(account);
        QString error;
        if (auto files = m_store.readAccount(container.identifier, &error)) {
            read[account] = std::move(*files);
            for (const ContactStore::CardFileContent& file : std::as_const(read[account])) {
                for (const PlatformContact& contact : file->contacts) {
                    // Every card counts in its own account.
                    counts[account].contacts += 1;
                    qsizetype& index = personByID[contact.identifier];
                    if (index == 0) {
                        people.append(Person{&contact, account, {}});
                        index = people.size();
                    } else {
                        people[index - 1].linked.append(&contact);
                    }
                }
            }
        }
        if (!error.isEmpty())
            qWarning().noquote() << QStringLiteral("Quellory: failed reading contacts in ") + container.name
                                        + QStringLiteral(": ") + error;
    }

    result.reserve(people.size());
    for (const Person& person : std::as_const(people)) {
        makeRawContact(person.linked.isEmpty() ? *person.card : PlatformContact::unified(*person.card, person.linked),
                       kept.at(person.account), counts[person.account], result);
    }

    QMap<QString, Counts> stats;
    for (qsizetype account = 0; account < kept.size(); ++account)
        stats.insert(kept.at(account).identifier, counts.at(account));
    {
        QMutexLocker lock(&m_statsMutex);
        m_lastStats = stats;
    }
    QMetaObject::invokeMethod(this, &ContactsService::lastStatsChanged, Qt::AutoConnection);
    return result;
}

void ContactsService::makeRawContact(const PlatformContact& contact, const PlatformContainer& container,
                                     Counts& counts, QList<RawContact>& result)
{
    RawContact raw;
    raw.birthday = monthDayAndYear(contact.birthday);
    if (raw.birthday)
        counts.birthdays += 1;

    for (const QString* name : {&contact.givenName, &contact.middleName, &contact.familyName}) {
        if (name->isEmpty())
            continue;
        if (!raw.fullName.isEmpty())
            raw.fullName += u' ';
        raw.fullName += *name;
    }

    raw.phones.reserve(contact.phoneNumbers.size());
    for (const PlatformContact::LabeledValue& phone : contact.phoneNumbers) {
        raw.phones.append({phone.label ? PlatformContact::localizedLabel(*phone.label) : QStringLiteral("phone"),
                           phone.value});
    }

    const QString anniversaryLabel = PlatformContact::anniversaryLabel();
    for (const PlatformContact::LabeledDate& date : contact.dates) {
        if (date.label == anniversaryLabel) {
            raw.anniversary = monthDayAndYear(date.value);
            break; // only the first anniversary counts, even one without a day
        }
    }

    if (raw.fullName.isEmpty())
        raw.fullName = contact.organizationName;
    if (raw.fullName.isEmpty())
        return;

    raw.id = contact.identifier;
    raw.givenName = contact.givenName;
    raw.nickname = contact.nickname;
    raw.containerID = container.identifier;
    result.append(std::move(raw));
}

ContactSource ContactsService::makeSource(const PlatformContainer& container)
{
    QString fallbackName;
    QString kind;
    switch (container.type) {
    case PlatformContainer::Type::local:
        fallbackName = QStringLiteral("On My Device");
        kind = QStringLiteral("On this device");
        break;
    case PlatformContainer::Type::exchange:
        fallbackName = QStringLiteral("Exchange");
        kind = QStringLiteral("Exchange / Outlook");
        break;
    case PlatformContainer::Type::cardDAV:
        fallbackName = QStringLiteral("iCloud");
        kind = QStringLiteral("Synced account");
        break;
    case PlatformContainer::Type::unassigned:
        fallbackName = QStringLiteral("Contacts");
        kind = QStringLiteral("Account");
        break;
    }
    QString name = trimSpacesAndTabs(container.name);
    if (name.isEmpty() || name == u"Card")
        name = fallbackName;
    return ContactSource{container.identifier, name, kind};
}

QList<ContactSource> ContactsService::sources() const
{
    QList<ContactSource> result;
    if (!hasAccess())
        return result;
    QString error;
    const QList<PlatformContainer> containers = m_store.containers(&error);
    if (!error.isEmpty())
        return result;
    for (const PlatformContainer& container : containers)
        result.append(makeSource(container));
    sortByName(result);
    return result;
}

QFuture<ContactsService::Fetched>
ContactsService::fetchInBackground(const std::optional<QSet<QString>>& enabledContainerIDs)
{
    return QtConcurrent::run([this, enabledContainerIDs] {
        Fetched fetched;
        fetched.contacts = fetchAll(enabledContainerIDs);
        fetched.sources = sources();
        return fetched;
    });
}

std::optional<QString> ContactsService::setBirthday(const DateComponents& birthday, const QString& contactID)
{
    return m_store.setBirthday(contactID, DateComponents{birthday.year, birthday.month, birthday.day});
}

QMap<QString, ContactsService::Counts> ContactsService::lastStats() const
{
    QMutexLocker lock(&m_statsMutex);
    return m_lastStats;
}
