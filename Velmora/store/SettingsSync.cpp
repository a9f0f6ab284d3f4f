#include "store/SettingsSync.h"

#include "model/AppSettings.h"
#include "model/JsonCoding.h"
#include "model/PhoneNumber.h"
#include "model/Clock.h"
#include "platform/ContinueIn.h"
#include "platform/KeyValueStore.h"
#include "store/AppStore.h"
#include "store/SendMarkers.h"

#include <QJsonDocument>

#include <utility>

// --- Payload -----------------------------------------------------------------------------------------

bool SettingsSync::Payload::sameContent(const Payload& other) const
{
    return defaultTime == other.defaultTime && defaultMessage == other.defaultMessage
        && sendingEnabled == other.sendingEnabled
        && includeNewContactsByDefault == other.includeNewContactsByDefault && people == other.people;
}

QJsonObject SettingsSync::Payload::toJson() const
{
    QJsonObject peopleObject;
    for (auto it = people.cbegin(); it != people.cend(); ++it)
        peopleObject.insert(it.key(), it.value().toJson());
    return QJsonObject{
        {QStringLiteral("updatedAt"), JsonCoding::encodeDate(updatedAt)},
        {QStringLiteral("defaultTime"), defaultTime.toJson()},
        {QStringLiteral("defaultMessage"), defaultMessage},
        {QStringLiteral("sendingEnabled"), sendingEnabled},
        {QStringLiteral("includeNewContactsByDefault"), includeNewContactsByDefault},
        {QStringLiteral("people"), peopleObject},
    };
}

std::optional<SettingsSync::Payload> SettingsSync::Payload::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    QJsonObject peopleObject;
    Payload payload;
    if (!JsonCoding::object(value, object, error, QStringLiteral("SettingsSync.Payload"))
        || !JsonCoding::requiredDate(object, QStringLiteral("updatedAt"), payload.updatedAt, error)
        || !JsonCoding::requiredRecord(object, QStringLiteral("defaultTime"), payload.defaultTime, error)
        || !JsonCoding::requiredString(object, QStringLiteral("defaultMessage"), payload.defaultMessage, error)
        || !JsonCoding::requiredBool(object, QStringLiteral("sendingEnabled"), payload.sendingEnabled, error)
        || !JsonCoding::requiredBool(object, QStringLiteral("includeNewContactsByDefault"),
                                     payload.includeNewContactsByDefault, error)
        || !JsonCoding::requiredObject(object, QStringLiteral("people"), peopleObject, error))
        return std::nullopt;
    for (auto it = peopleObject.constBegin(); it != peopleObject.constEnd(); ++it) {
        QString inner;
        std::optional<ContactOverride> person = ContactOverride::fromJson(it.value(), &inner);
        if (!person) {
            if (error)
                *error = QStringLiteral("key \"people\": \"%1\": %2").arg(it.key(), inner);
            return std::nullopt;
        }
        payload.people.insert(it.key(), std::move(*person));
    }
    return payload;
}

// --- SettingsSync ------------------------------------------------------------------------------------

SettingsSync::SettingsSync(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

SettingsSync& SettingsSync::shared()
{
    static SettingsSync* sync = new SettingsSync(Dependencies{});
    return *sync;
}

std::optional<QString> SettingsSync::phoneKey(const BirthdayContact& contact)
{
    const std::optional<QString> phone = contact.preferredPhone();
    if (!phone)
        return std::nullopt;
    return PhoneNumber::phoneKey(*phone);
}

AppStore& SettingsSync::store() const
{
    AppStore* store = m_deps.store ? m_deps.store() : nullptr;
    return store ? *store : AppStore::shared();
}

KeyValueStore& SettingsSync::kvs() const
{
    return m_deps.keyValueStore ? *m_deps.keyValueStore : SendMarkers::cloudKVS();
}

QDateTime SettingsSync::now() const
{
    return (m_deps.clock ? *m_deps.clock : Clock::system()).now();
}

void SettingsSync::markStarted()
{
    m_started = true;
}

void SettingsSync::start()
{
    if (m_starting)
        return;
    m_starting = true;
    observeChanges();
    // The first pull decides against what the devices share, so it waits until the store has written what
    // was pending and read the shared file again: on the store's worker, however long another program
    // holds the file's lock.
    continueIn(this, kvs().synchronizeAsync(), [this](bool) { finishStart(); });
}

void SettingsSync::finishStart()
{
    m_starting = false;
    markStarted();
    const bool pushAsked = std::exchange(m_pushHeld, false);
    if (std::exchange(m_reconcileHeld, false)) {
        // Contacts came in meanwhile: the shared payload meets them as the start's pull followed by the
        // refresh's reconcile would have (this device's choices for people it does not name are added).
        if (std::optional<Payload> remote = sharedPayload(); remote && (!m_last || m_last->updatedAt < remote->updatedAt))
            m_last = std::move(remote);
        reconcileAfterContactsLoad();
    } else {
        pull();
    }
    if (pushAsked)
        pushIfChanged();
}

std::optional<SettingsSync::Payload> SettingsSync::sharedPayload() const
{
    const std::optional<QByteArray> bytes = kvs().data(QString::fromLatin1(key));
    const std::optional<QJsonObject> object = bytes ? JsonCoding::objectFromBytes(*bytes) : std::nullopt;
    if (!object)
        return std::nullopt;
    return Payload::fromJson(*object);
}

void SettingsSync::observeChanges()
{
    if (m_observing)
        return;
    m_observing = true;
    // Queued: the pull runs as its own step on the main thread, after the store has finished announcing.
    connect(&kvs(), &KeyValueStore::changedExternally, this, [this] { pull(); }, Qt::QueuedConnection);
}

void SettingsSync::pushIfChanged()
{
    if (m_starting) {
        m_pushHeld = true;
        return;
    }
    if (!m_started || m_applying)
        return;
    const AppStore& appStore = store();

    // Start from the last payload, so people this device does not know keep their entries.
    QMap<QString, ContactOverride> people = m_last ? m_last->people : QMap<QString, ContactOverride>{};
    for (const BirthdayContact& contact : appStore.contacts()) {
        const std::optional<QString> phone = phoneKey(contact);
        if (!phone)
            continue;
        const auto own = appStore.overrides().constFind(contact.id);
        if (own != appStore.overrides().cend() && !own->isEmpty())
            people.insert(*phone, *own);
        else
            people.remove(*phone);
    }

    const AppSettings& settings = appStore.settings();
    const Payload payload{now(), settings.defaultTime, settings.defaultMessage, settings.sendingEnabled,
                          settings.includeNewContactsByDefault, std::move(people)};
    if (m_last && m_last->sameContent(payload))
        return;
    push(payload);
}

void SettingsSync::push(const Payload& payload)
{
    m_last = payload;
    const QByteArray bytes = QJsonDocument(payload.toJson()).toJson(QJsonDocument::Compact);
    // The store's worker writes it, waiting there for the shared file's lock.
    kvs().setData(QString::fromLatin1(key), bytes);
}

void SettingsSync::pull()
{
    // The start's own pull comes once the shared file has been read.
    if (m_starting)
        return;
    const std::optional<Payload> remote = sharedPayload();
    if (!remote) {
        // Nothing usable is shared: seed the store from this device, once.
        if (!m_last)
            pushIfChanged();
        return;
    }
    if (m_last && m_last->updatedAt >= remote->updatedAt)
        return;
    m_last = remote;
    apply(*remote);
}

void SettingsSync::apply(const Payload& payload)
{
    AppStore& appStore = store();
    m_applying = true;
    // Settings and overrides arrive together: no send pass may see the one without the other (a payload
    // that turns sending on and a person off must not text that person in between).
    AppStore::ScheduleHold hold(appStore);

    const AppSettings& current = appStore.settings();
    if (current.defaultTime != payload.defaultTime || current.defaultMessage != payload.defaultMessage
        || current.sendingEnabled != payload.sendingEnabled
        || current.includeNewContactsByDefault != payload.includeNewContactsByDefault) {
        AppSettings settings = current;
        settings.defaultTime = payload.defaultTime;
        settings.defaultMessage = payload.defaultMessage;
        settings.sendingEnabled = payload.sendingEnabled;
        settings.includeNewContactsByDefault = payload.includeNewContactsByDefault;
        appStore.setSettings(settings);
    }

    QMap<QString, ContactOverride> overrides = appStore.overrides();
    for (const BirthdayContact& contact : appStore.contacts()) {
        const std::optional<QString> phone = phoneKey(contact);
        if (!phone)
            continue;
        const auto synced = payload.people.constFind(*phone);
        if (synced != payload.people.cend())
            overrides.insert(contact.id, *synced);
        else
            overrides.remove(contact.id);
    }
    if (overrides != appStore.overrides())
        appStore.setOverrides(overrides);

    hold.release();
    m_applying = false;
}

void SettingsSync::reconcileAfterContactsLoad()
{
    if (m_starting) {
        m_reconcileHeld = true;
        return;
    }
    if (!m_started)
        return;
    if (!m_last) {
        pushIfChanged();
        return;
    }
    const AppStore& appStore = store();
    Payload merged = *m_last;
    bool changed = false;
    for (const BirthdayContact& contact : appStore.contacts()) {
        const std::optional<QString> phone = phoneKey(contact);
        if (!phone || merged.people.contains(*phone))
            continue; // the synced choice wins over this device's
        const auto own = appStore.overrides().constFind(contact.id);
        if (own != appStore.overrides().cend() && !own->isEmpty()) {
            merged.people.insert(*phone, *own);
            changed = true;
        }
    }
    if (changed) {
        merged.updatedAt = now();
        push(merged);
    }
    apply(merged);
}
