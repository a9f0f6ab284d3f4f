/*
 * Keeps the user's sorting of contacts into person groups beside the membership read from Contacts
 * groups, and answers who is in which group. The constructor loads the stored record through
 * Saved::fromJson. assign changes the record, saves it and rolls back when saving fails, then
 * queues writeBack on a one-thread pool. writeBack runs off the main thread with its own
 * ContactStore; when a card's identifier changes, it hands renameContact back to the object's
 * thread. refreshFromGroups replaces the Contacts-read map, which effectiveGroup, members and
 * unsorted consult after the user's choices.
 */
#include "store/Circles.h"

#include "model/JsonCoding.h"
#include "platform/ContactStore.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"
#include "store/ContactsService.h"

#include <QJsonDocument>
#include <QThread>

// --- Saved -------------------------------------------------------------------------------------------

QJsonObject Circles::Saved::toJson() const
{
    QJsonObject assignedObject;
    for (auto it = assigned.cbegin(); it != assigned.cend(); ++it)
        assignedObject.insert(it.key(), rawValue(it.value()));
    return QJsonObject{
        {QStringLiteral("assigned"), assignedObject},
        {QStringLiteral("skipped"), JsonCoding::encodeStringSet(skipped)},
    };
}

// Decoding is all or nothing: a missing key, a wrong type or one value that names no group makes
// the whole answer nullopt, with error describing the first failure when a pointer is given.
std::optional<Circles::Saved> Circles::Saved::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    QJsonObject assignedObject;
    Saved saved;
    if (!JsonCoding::object(value, object, error, QStringLiteral("Circles.Saved"))
        || !JsonCoding::requiredObject(object, QStringLiteral("assigned"), assignedObject, error)
        || !JsonCoding::requiredStringSet(object, QStringLiteral("skipped"), saved.skipped, error))
        return std::nullopt;
    for (auto it = assignedObject.constBegin(); it != assignedObject.constEnd(); ++it) {
        // A value that is not a string and a string personGroupFromRaw does not recognise both end
        // here, so a record with one such entry among a hundred good ones is rejected whole.
        const std::optional<PersonGroup> group =
            it.value().isString() ? personGroupFromRaw(it.value().toString()) : std::nullopt;
        if (!group) {
            if (error)
                *error = QStringLiteral("key \"assigned\": \"%1\" holds no group").arg(it.key());
            return std::nullopt;
        }
        saved.assigned.insert(it.key(), *group);
    }
    return saved;
}

// --- Circles -----------------------------------------------------------------------------------------

Circles::Circles(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    m_writeBackPool.setMaxThreadCount(1);
    m_writeBackPool.setThreadPriority(QThread::LowPriority);
    // The record is read in the constructor, so assigned and skipped hold the stored choices
    // before any caller can ask.
    load();
}

Circles::~Circles()
{
    waitForWriteBacks();
}

Circles& Circles::shared()
{
    // Built once, on the first call, and never deleted. Only the store provider is set, so user
    // defaults and the contacts service fall back to the shared ones.
    static Circles* circles = [] {
        Dependencies deps;
        deps.store = [] { return &AppStore::shared(); };
        return new Circles(std::move(deps));
    }();
    return *circles;
}

UserDefaults& Circles::userDefaults() const
{
    return m_deps.userDefaults ? *m_deps.userDefaults : UserDefaults::standard();
}

ContactsService* Circles::contactsService() const
{
    return m_deps.contactsService ? m_deps.contactsService() : &ContactsService::shared();
}

void Circles::load()
{
    // A record that does not decode is ignored as a whole; the next save replaces it.
    const std::optional<QByteArray> bytes = userDefaults().data(QString::fromLatin1(key));
    if (!bytes)
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return;
    if (std::optional<Saved> saved = Saved::fromJson(document.object())) {
        m_assigned = std::move(saved->assigned);
        m_skipped = std::move(saved->skipped);
    }
}

bool Circles::save()
{
    const QByteArray bytes =
        QJsonDocument(Saved{m_assigned, m_skipped}.toJson()).toJson(QJsonDocument::Compact);
    return userDefaults().setData(QString::fromLatin1(key), bytes);
}

void Circles::setAssigned(const QMap<QString, PersonGroup>& assigned)
{
    m_assigned = assigned;
    emit changed();
}

void Circles::setSkipped(const QSet<QString>& skipped)
{
    m_skipped = skipped;
    emit changed();
}

std::optional<PersonGroup> Circles::effectiveGroup(const QString& contactID) const
{
    // The user's choice is checked first, so a contact assigned to Work but listed in the Contacts
    // Family group answers Work.
    if (const auto it = m_assigned.constFind(contactID); it != m_assigned.cend())
        return it.value();
    if (const auto it = m_fromGroups.constFind(contactID); it != m_fromGroups.cend())
        return it.value();
    return std::nullopt;
}

void Circles::refreshFromGroups()
{
    ContactsService* service = contactsService();
    if (!service || !service->hasAccess())
        return;
    const ContactStore& store = service->store();

    // Errors count as nothing listed: no accounts, no groups, no members.
    QMap<QString, PersonGroup> found;
    for (const PlatformContainer& container : store.containers()) {
        for (const PlatformGroup& group : store.groups(container.identifier)) {
            // Only groups whose name maps to a person group count; their members are listed, while
            // other groups are passed over.
            const std::optional<PersonGroup> circle = personGroupFromGroupName(group.name);
            if (!circle)
                continue;
            const std::optional<QList<PlatformContact>> members = store.contactsInGroup(group.identifier);
            if (!members)
                continue;
            for (const PlatformContact& member : *members) {
                // The first group met keeps the contact: if account A is listed before B, a
                // contact in A's Family and B's Work ends up in Family.
                if (!found.contains(member.identifier))
                    found.insert(member.identifier, *circle);
            }
        }
    }
    m_fromGroups = std::move(found);
    emit changed();
}

QSet<QString> Circles::members(PersonGroup group) const
{
    QSet<QString> result;
    // Groups read from Contacts go in first. The pass over assigned then adds the user's picks and
    // removes anyone assigned elsewhere. skipped is not consulted, so a skipped contact still
    // listed in a matching Contacts group stays a member.
    for (auto it = m_fromGroups.cbegin(); it != m_fromGroups.cend(); ++it) {
        if (it.value() == group)
            result.insert(it.key());
    }
    for (auto it = m_assigned.cbegin(); it != m_assigned.cend(); ++it) {
        if (it.value() == group)
            result.insert(it.key());
        else
            result.remove(it.key());
    }
    return result;
}

QList<RawContact> Circles::unsorted(const QList<RawContact>& contacts) const
{
    QList<RawContact> result;
    for (const RawContact& contact : contacts) {
        if (contact.phones.isEmpty() || m_assigned.contains(contact.id) || m_fromGroups.contains(contact.id)
            || m_skipped.contains(contact.id))
            continue;
        result.append(contact);
    }
    return result;
}

bool Circles::assign(std::optional<PersonGroup> group, const RawContact& contact)
{
    const QMap<QString, PersonGroup> previousAssigned = m_assigned;
    const QSet<QString> previousSkipped = m_skipped;
    // Clearing the skip first means that choosing a group for a skipped contact ends its skip,
    // while choosing none moves the contact from assigned to skipped.
    m_skipped.remove(contact.id);
    if (group) {
        m_assigned.insert(contact.id, *group);
    } else {
        m_assigned.remove(contact.id);
        m_skipped.insert(contact.id);
    }
    // A choice kept only in memory would be gone at the next start while Contacts already had it: take
    // it back and let the caller say so.
    if (!save()) {
        m_assigned = previousAssigned;
        m_skipped = previousSkipped;
        return false;
    }
    emit changed();

    // Without Contacts access the write-back could not reach the card; the choice stays in the app.
    ContactsService* service = contactsService();
    if (service && service->hasAccess()) {
        // The task gets the root path and copies of the contact's fields, not the service's store,
        // and opens a store of its own without watching.
        const QString rootPath = service->store().rootPath();
        m_writeBackPool.start([this, rootPath, id = contact.id, containerID = contact.containerID, group] {
            ContactStore store(rootPath, /*watch=*/false);
            const QString now = writeBack(store, id, containerID, group);
            // A changed identifier is handed back as a queued call, so the maps are only changed
            // on this object's thread.
            if (now != id)
                QMetaObject::invokeMethod(this, [this, id, now] { renameContact(id, now); }, Qt::QueuedConnection);
        });
    }

    if (AppStore* store = m_deps.store ? m_deps.store() : nullptr) {
        store->announceChange();
        store->scheduleChanged();
    }
    return true;
}

void Circles::waitForWriteBacks()
{
    m_writeBackPool.waitForDone();
}

QString Circles::writeBack(ContactStore& store, const QString& contactID, const QString& containerID,
                           std::optional<PersonGroup> target)
{
    if (!store.contact(contactID))
        return contactID;

    const QList<PlatformGroup> groups = store.groups(containerID);
    bool usesCategories = false;
    for (const PlatformGroup& group : groups) {
        const std::optional<PersonGroup> circle = personGroupFromGroupName(group.name);
        usesCategories = usesCategories || (circle && ContactStore::isCategoryGroup(group.identifier));
        // With a target, only the other person-group groups lose the contact; with none, every one
        // of them does.
        if (circle && (!target || *circle != *target))
            store.removeMember(contactID, group.identifier);
    }
    if (!target)
        return contactID;

    // Finds the first group whose name maps to the target. The pointer points into the list passed
    // in, so that list must stay alive while it is used.
    const auto firstOfTarget = [target](const QList<PlatformGroup>& list) -> const PlatformGroup* {
        for (const PlatformGroup& group : list) {
            if (personGroupFromGroupName(group.name) == target)
                return &group;
        }
        return nullptr;
    };
    QString member = contactID;
    if (const PlatformGroup* existing = firstOfTarget(groups)) {
        // addMember may write a new identifier into member, and the caller compares that answer
        // with the old identifier to detect a rename.
        store.addMember(contactID, existing->identifier, &member);
        return member;
    }
    // An account whose cards say their groups in CATEGORIES gets the new one said the same way.
    if (usesCategories) {
        store.addMember(contactID, ContactStore::categoryGroupIdentifier(containerID, title(*target)));
        return contactID;
    }
    if (store.addGroup(title(*target), containerID))
        return contactID;
    QString error;
    // The groups are listed again to find the one just made by name; a listing error ends here
    // with the identifier unchanged.
    const QList<PlatformGroup> again = store.groups(containerID, &error);
    if (!error.isEmpty())
        return contactID;
    if (const PlatformGroup* created = firstOfTarget(again))
        store.addMember(contactID, created->identifier, &member);
    return member;
}

void Circles::renameContact(const QString& from, const QString& to)
{
    if (const auto group = m_assigned.constFind(from); group != m_assigned.cend()) {
        m_assigned.insert(to, *group);
        m_assigned.remove(from);
    }
    if (m_skipped.remove(from))
        m_skipped.insert(to);
    if (const auto group = m_fromGroups.constFind(from); group != m_fromGroups.cend()) {
        m_fromGroups.insert(to, *group);
        m_fromGroups.remove(from);
    }
    // The moved choices are saved, and the central store is told about the rename, so both keep
    // referring to the same card.
    save();
    emit changed();
    if (AppStore* store = m_deps.store ? m_deps.store() : nullptr)
        store->renameContact(from, to);
}
