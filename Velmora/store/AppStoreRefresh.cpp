#include "store/AppStore.h"

#include "model/PhoneNumber.h"
#include "model/SortByName.h"
#include "platform/ContinueIn.h"
#include "platform/PrivacyConsents.h"
#include "store/Circles.h"
#include "store/GroupMembership.h"
#include "store/SendMarkers.h"
#include "store/SettingsSync.h"

#include <QHash>
#include <QPromise>
#include <QtConcurrent>
#include <algorithm>
#include <utility>


namespace {

// The person with a birthday the app keeps, for a card that has none.
BirthdayContact withKeptBirthday(const RawContact& raw, const LocalBirthday& kept)
{
    BirthdayContact person = raw.birthdayContact();
    person.birthday = DateComponents{kept.year, kept.month, kept.day};
    person.isLocalBirthday = true;
    return person;
}

// Plain text order: Unicode scalars of the canonically composed texts, one by one.
QList<uint> plainOrderKey(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

} // namespace

// --- Contacts and the birthday list ----------------------------------------------------------------

ContactsService* AppStore::contactsService() const
{
    return m_deps.contactsService ? m_deps.contactsService() : &ContactsService::shared();
}

void AppStore::observeContactsChanges()
{
    ContactsService* service = contactsService();
    if (!service)
        return;
    // Each change starts its own refresh, queued so the notifier is never re-entered; the store as the
    // context drops the call once the store is gone.
    connect(&service->store(), &ContactStore::changed, this, [this] {
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    });
}

QFuture<void> AppStore::refresh()
{
    const bool authorized = readAuthorization();
    if (authorized != m_isAuthorized) {
        m_isAuthorized = authorized;
        emit changed();
    }
    if (!authorized)
        return QtFuture::makeReadyFuture();

    const std::optional<QSet<QString>> enabled = m_settings.enabledContainerIDs;
    QFuture<ContactsService::Fetched> read;
    if (m_deps.readContacts) {
        read = m_deps.readContacts(enabled);
    } else if (ContactsService* service = contactsService()) {
        read = service->fetchInBackground(enabled);
    } else {
        return QtFuture::makeReadyFuture();
    }
    // Refreshes overlap; a read that ends after a newer one has been applied is stale and dropped, so the
    // lists never go back in time.
    const quint64 generation = ++m_refreshGeneration;
    return continueIn(this, read, [this, generation](const ContactsService::Fetched& fetched) {
        if (generation < m_appliedGeneration)
            return;
        m_appliedGeneration = generation;
        applyContactsRead(fetched);
    });
}

void AppStore::applyContactsRead(const ContactsService::Fetched& read)
{
    m_rawContacts = read.contacts;
    m_sources = read.sources;
    emit changed();
    if (GroupMembership* membership = groups())
        membership->refreshFromGroups();
    rebuildContacts();
    m_lastRefresh = now();
    emit changed();
    if (m_deps.reconcileAfterContactsLoad)
        m_deps.reconcileAfterContactsLoad();
    scheduleChanged();
}

QFuture<void> AppStore::requestAccess()
{
    ContactsService* service = contactsService();
    QFuture<bool> asked = service ? service->requestAccess() : QtFuture::makeReadyFuture(false);
    return continueIn(this, asked,
                      [this](bool) {
                          const bool authorized = readAuthorization();
                          if (authorized != m_isAuthorized) {
                              m_isAuthorized = authorized;
                              emit changed();
                          }
                          return refresh();
                      })
        .unwrap();
}

void AppStore::rebuildContacts()
{
    QList<BirthdayContact> people;
    QList<RawContact> missing;
    for (const RawContact& raw : std::as_const(m_rawContacts)) {
        if (raw.birthday) {
            people.append(raw.birthdayContact());
        } else if (const auto local = m_localBirthdays.constFind(raw.id); local != m_localBirthdays.constEnd()) {
            people.append(withKeptBirthday(raw, *local));
        } else if (!raw.phones.isEmpty()) {
            missing.append(raw);
        }
    }

    QSet<QString> listed;
    listed.reserve(people.size());
    for (const BirthdayContact& person : std::as_const(people))
        listed.insert(person.id);
    const FamilyPeopleSource* family = familyPeople();
    const QList<BirthdayContact> familyPeople = family ? family->birthdayContacts(m_rawContacts, listed)
                                                       : QList<BirthdayContact>();
    QSet<QString> familyIDs;
    for (const BirthdayContact& person : familyPeople)
        familyIDs.insert(person.id);
    people += familyPeople;

    // Sort keys are worked out once, against one "now": a comparison whose answer changed while the sort
    // runs (midnight passing) would break the sort.
    const Calendar cal = calendar();
    const QDateTime moment = now();
    struct Keyed {
        qint64 days;
        QList<uint> name;
        qsizetype index;
    };
    QList<Keyed> keys;
    keys.reserve(people.size());
    for (qsizetype i = 0; i < people.size(); ++i)
        keys.append(Keyed{people.at(i).daysUntilBirthday(moment, cal), plainOrderKey(people.at(i).fullName), i});
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.days != b.days)
            return a.days < b.days;
        return a.name < b.name;
    });
    QList<BirthdayContact> sorted;
    sorted.reserve(people.size());
    for (const Keyed& key : std::as_const(keys))
        sorted.append(std::move(people[key.index]));

    missing.removeIf([&familyIDs](const RawContact& raw) { return familyIDs.contains(raw.id); });
    const QLocale locale = cal.locale();
    std::stable_sort(missing.begin(), missing.end(), [&locale](const RawContact& a, const RawContact& b) {
        return localizedCaseInsensitiveLess(a.fullName, b.fullName, locale);
    });

    m_familyIDs = familyIDs;
    emit changed();
    m_contacts = sorted;
    emit changed();
    m_missingBirthdays = missing;
    emit changed();
}

QFuture<std::optional<QString>> AppStore::setBirthday(qint64 month, qint64 day, std::optional<qint64> year,
                                                      const QString& contactID)
{
    const DateComponents birthday{year, month, day};
    ContactsService* service = contactsService();
    const std::optional<QString> failure =
        service ? service->setBirthday(birthday, contactID) : std::optional<QString>(QString());
    std::optional<QString> answer;
    if (!failure) {
        m_localBirthdays.remove(contactID);
    } else {
        m_localBirthdays.insert(contactID, LocalBirthday{month, day, year});
        answer = QStringLiteral("Couldn't update the contact card (") + *failure
            + QStringLiteral("), so the birthday was saved in Quellory only.");
    }
    emit changed();
    save();
    return continueIn(this, refresh(), [answer] { return answer; });
}

std::optional<BirthdayContact> AppStore::contact(const QString& contactID) const
{
    for (const BirthdayContact& person : m_contacts) {
        if (person.id == contactID)
            return person;
    }
    return std::nullopt;
}

void AppStore::setSourceEnabled(const QString& containerID, bool enabled)
{
    QSet<QString> all;
    for (const ContactSource& source : std::as_const(m_sources))
        all.insert(source.id);
    AppSettings settings = m_settings;
    if (all.isEmpty()) {
        // No listing to compare with (none read yet, or it failed): the set is stored as given, never taken
        // for "every account". Every account is read already when there is no set, and which others to keep
        // when one goes is unknown, so that stays until a listing is at hand.
        if (!settings.enabledContainerIDs)
            return;
        if (enabled)
            settings.enabledContainerIDs->insert(containerID);
        else
            settings.enabledContainerIDs->remove(containerID);
    } else {
        QSet<QString> chosen = m_settings.enabledContainerIDs.value_or(all);
        if (enabled)
            chosen.insert(containerID);
        else
            chosen.remove(containerID);
        // "Every account" only when every account now listed is in the set; equal counts alone could hide a
        // switched-off account behind the identifier of one that has gone.
        const bool holdsEvery = std::all_of(all.cbegin(), all.cend(), [&chosen](const QString& id) {
            return chosen.contains(id);
        });
        settings.enabledContainerIDs = holdsEvery ? std::nullopt : std::optional<QSet<QString>>(chosen);
    }
    setSettings(settings);
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void AppStore::renameContact(const QString& from, const QString& to)
{
    if (from == to)
        return;
    bool moved = false;
    if (const auto found = m_overrides.constFind(from); found != m_overrides.cend()) {
        m_overrides.insert(to, *found);
        m_overrides.remove(from);
        moved = true;
    }
    if (const auto found = m_localBirthdays.constFind(from); found != m_localBirthdays.cend()) {
        m_localBirthdays.insert(to, *found);
        m_localBirthdays.remove(from);
        moved = true;
    }
    if (!moved)
        return;
    emit changed();
    save();
    // The person is read again under the new identifier; until then the lists keep the old one.
    refresh();
}
