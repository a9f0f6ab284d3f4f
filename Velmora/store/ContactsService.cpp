/*
 * Reads the Contacts store into RawContact records, one per person, and keeps the last read so
 * that a repeat read converts only the people whose cards changed. fetchAll lists and filters the
 * accounts and reads each account's files. It then either patches the kept read with update or
 * makes a new one with build; both go through convert and makeRawContact, which also tally
 * contacts and birthdays per account. The read mutex keeps reads one at a time, because each
 * starts from the previous LastRead, and the stats are copied out under their own mutex for
 * readers on other threads.
 */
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
    // A date missing its month or day gives no date at all. The year passes through as it is, so a
    // birthday with month and day but no year still counts.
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
    // Shared ownership keeps the promise alive inside the lambda after this function returns,
    // until the consents' thread has finished it.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    // The consents may ask through a dialog, so the request runs in their thread.
    PrivacyConsents* consents = &m_consents;
    // AutoConnection runs the lambda at once when called on the consents' thread, and queues it
    // there otherwise.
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
    if (!hasAccess())
        return {};
    // The lock covers the whole read, m_lastRead included, since each read is patched onto the one
    // before.
    QMutexLocker readLock(&m_readMutex);

    // A failed listing reads nothing and empties the statistics.
    QList<PlatformContainer> kept = m_store.containers();
    if (enabledContainerIDs) {
        kept.removeIf([&enabledContainerIDs](const PlatformContainer& container) {
            return !enabledContainerIDs->contains(container.identifier);
        });
    }
    QList<QList<ContactCardCache::File>> files(kept.size());
    for (qsizetype account = 0; account < kept.size(); ++account) {
        QString error;
        // An account whose read fails keeps an empty file list, so it adds no people and zero
        // counts; the warning is still logged.
        if (auto read = m_store.readAccount(kept.at(account).identifier, &error))
            files[account] = std::move(*read);
        if (!error.isEmpty())
            qWarning().noquote() << QStringLiteral("Quellory: failed reading contacts in ") + kept.at(account).name
                                        + QStringLiteral(": ") + error;
    }

    auto sameAccount = [](const PlatformContainer& a, const PlatformContainer& b) { return a.identifier == b.identifier; };
    // The kept read is reused only when the same accounts come in the same order. The || stops
    // before update otherwise, so update never indexes a different account list, and whatever
    // update changed before answering false is discarded by the rebuild.
    if (!m_lastRead || !std::equal(kept.begin(), kept.end(), m_lastRead->accounts.begin(), m_lastRead->accounts.end(), sameAccount)
        || !update(*m_lastRead, files))
        m_lastRead = build(kept, files);

    QMap<QString, Counts> stats;
    // counts[i] belongs to kept[i], because build and update index accounts in the same order as
    // kept.
    for (qsizetype account = 0; account < kept.size(); ++account)
        stats.insert(kept.at(account).identifier, m_lastRead->counts.at(account));
    {
        QMutexLocker lock(&m_statsMutex);
        // The map is swapped in under its own mutex, so lastStats on another thread sees either
        // the old map or the new one, never a mix.
        m_lastStats = stats;
    }
    // When fetchAll runs on another thread, as under fetchInBackground, the signal is queued to
    // the service's thread.
    QMetaObject::invokeMethod(this, &ContactsService::lastStatsChanged, Qt::AutoConnection);
    return m_lastRead->result;
}

ContactsService::LastRead ContactsService::build(const QList<PlatformContainer>& accounts,
                                                 const QList<QList<ContactCardCache::File>>& files)
{
    LastRead read;
    read.accounts = accounts;
    read.files = files;
    read.counts.resize(accounts.size());
    // A person with cards in several accounts (cards linked by their UID) is one person, seen from the first
    // account that has a card; the later cards fill in what that card lacks.
    for (qsizetype account = 0; account < accounts.size(); ++account) {
        for (const ContactCardCache::File& file : files.at(account)) {
            // Person stores pointers into file.content, and those cards stay reachable through
            // read.files.
            for (const PlatformContact& contact : file.content->contacts) {
                // Every card counts in its own account.
                read.counts[account].contacts += 1;
                // operator[] inserts a zero for a new identifier, so a grown map tells a first
                // sighting. With two accounts holding a card with the same identifier, the first
                // card makes a Person, and the second is appended to that Person's linked list.
                const qsizetype known = read.personByID.size();
                qsizetype& index = read.personByID[contact.identifier];
                if (read.personByID.size() != known) {
                    index = read.people.size();
                    read.people.append(Person{&contact, account, {}, -1, false});
                } else {
                    read.people[index].linked.append(&contact);
                }
            }
        }
    }
    // People are converted in the order of their first card, so result follows account, file and
    // card order; people without a name leave no entry.
    read.result.reserve(read.people.size());
    for (Person& person : read.people)
        convert(read, person, read.result);
    return read;
}

void ContactsService::convert(LastRead& read, Person& person, QList<RawContact>& into)
{
    Counts& counts = read.counts[person.account];
    const qint64 birthdaysBefore = counts.birthdays;
    const qsizetype sizeBefore = into.size();
    // Only a person with linked cards is unified; the others convert straight from their single
    // card.
    makeRawContact(person.linked.isEmpty() ? *person.card : PlatformContact::unified(*person.card, person.linked),
                   read.accounts.at(person.account), counts, into);
    // Both fields are read off what makeRawContact did. A grown birthday count marks the birthday
    // as counted even when the person is then dropped for having no name and resultIndex becomes
    // -1.
    person.countedBirthday = counts.birthdays != birthdaysBefore;
    person.resultIndex = into.size() != sizeBefore ? into.size() - 1 : -1;
}

bool ContactsService::update(LastRead& read, const QList<QList<ContactCardCache::File>>& files)
{
    // Beyond a few changed files a fresh build costs about the same.
    constexpr qsizetype mostChanges = 64;
    struct Change {
        qsizetype account;
        qsizetype file;
    };
    QList<Change> changes;
    for (qsizetype account = 0; account < files.size(); ++account) {
        const QList<ContactCardCache::File>& before = read.files.at(account);
        const QList<ContactCardCache::File>& now = files.at(account);
        if (before.size() != now.size())
            return false;
        for (qsizetype i = 0; i < now.size(); ++i) {
            // Equal content handles mean the file is unchanged, so only files with differing
            // content are collected.
            if (before.at(i).content == now.at(i).content)
                continue;
            // A different name at the same position means another file sits there, which only a
            // rebuild can place.
            if (before.at(i).name != now.at(i).name || changes.size() == mostChanges)
                return false;
            changes.append({account, i});
        }
    }
    // A changed file must hold the same people in the same order: then each card only takes the place of
    // its earlier self, and the people keep their order.
    for (const Change& change : std::as_const(changes)) {
        const auto& before = read.files.at(change.account).at(change.file).content->contacts;
        const auto& now = files.at(change.account).at(change.file).content->contacts;
        if (before.size() != now.size())
            return false;
        for (qsizetype i = 0; i < now.size(); ++i) {
            if (before.at(i).identifier != now.at(i).identifier)
                return false;
        }
    }
    QList<qsizetype> touched;
    for (const Change& change : std::as_const(changes)) {
        const auto& before = read.files.at(change.account).at(change.file).content->contacts;
        const auto& now = files.at(change.account).at(change.file).content->contacts;
        for (qsizetype i = 0; i < now.size(); ++i) {
            // A card identifier the last read never met cannot be matched to a person, so the read
            // is rebuilt.
            const qsizetype index = read.personByID.value(now.at(i).identifier, -1);
            if (index < 0)
                return false;
            Person& person = read.people[index];
            // The old card is either the person's main card or one of the linked ones. If it is
            // neither, the person was built differently and a rebuild is needed.
            if (person.card == &before.at(i)) {
                person.card = &now.at(i);
            } else {
                const qsizetype at = person.linked.indexOf(&before.at(i));
                if (at < 0)
                    return false;
                person.linked[at] = &now.at(i);
            }
            // A person with cards in several changed files is converted only once.
            if (!touched.contains(index))
                touched.append(index);
        }
    }
    for (const qsizetype index : std::as_const(touched)) {
        Person& person = read.people[index];
        // The old birthday is taken off before convert counts the new one, so a card that gains a
        // birthday raises the count by one and one that keeps it leaves the count as it was.
        // Contact counts need no change, because each changed file holds the same cards.
        if (person.countedBirthday)
            read.counts[person.account].birthdays -= 1;
        const qsizetype wasAt = person.resultIndex;
        QList<RawContact> converted;
        convert(read, person, converted);
        // Gaining or losing every name moves the person into or out of the list: built afresh then.
        if ((wasAt < 0) != converted.isEmpty())
            return false;
        // convert set resultIndex for the scratch list, where it would be 0, so the person's place
        // in result is put back.
        person.resultIndex = wasAt;
        if (wasAt >= 0)
            read.result[wasAt] = converted.front();
    }
    // The new files replace the old ones only after every step has succeeded; they hold the
    // content the patched pointers now reach.
    read.files = files;
    return true;
}

void ContactsService::makeRawContact(const PlatformContact& contact, const PlatformContainer& container,
                                     Counts& counts, QList<RawContact>& result)
{
    RawContact raw;
    raw.birthday = monthDayAndYear(contact.birthday);
    if (raw.birthday)
        counts.birthdays += 1;

    // Non-empty parts are joined by single spaces: given Ana, an empty middle name and family Ruiz
    // give "Ana Ruiz".
    for (const QString* name : {&contact.givenName, &contact.middleName, &contact.familyName}) {
        if (name->isEmpty())
            continue;
        if (!raw.fullName.isEmpty())
            raw.fullName += u' ';
        raw.fullName += *name;
    }

    raw.phones.reserve(contact.phoneNumbers.size());
    for (const PlatformContact::LabeledValue& phone : contact.phoneNumbers) {
        // A phone without a label gets the plain label "phone".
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

    // With no given, middle or family name, the organization name stands in. When that is empty
    // too the person is dropped, after the birthday was already counted.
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
    // A trimmed name that is empty or exactly "Card" takes the type's fallback name.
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
    // A listing error answers an empty list rather than a partial one.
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
    // The task holds this and a copy of the enabled set, so the service must outlive the future.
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
    // The stats are copied out under the mutex, so the caller's map stays unaffected by later
    // reads.
    QMutexLocker lock(&m_statsMutex);
    return m_lastStats;
}
