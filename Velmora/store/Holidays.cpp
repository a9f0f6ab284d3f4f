/*
 * Keeps the user's per-holiday settings, loads them from the user defaults on construction and
 * keeps them in step with the shared key-value store by one time stamp. Every setter goes through
 * update, which edits the holiday's effective setting, stamps it with now, writes the compact JSON
 * payload to both stores, emits changed and then tells the app store. pull takes the shared
 * payload only when its stamp is strictly later than the held one, and copies its bytes into the
 * user defaults. Each dependency is resolved on every use, so injected services replace the shared
 * ones.
 */
#include "store/Holidays.h"

#include "model/JsonCoding.h"
#include "model/SortByName.h"
#include "model/Clock.h"
#include "platform/ContinueIn.h"
#include "platform/KeyValueStore.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"
#include "store/Circles.h"
#include "store/GroupMembership.h"
#include "store/SendMarkers.h"

#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>
#include <algorithm>

// --- Payload -----------------------------------------------------------------------------------------

QJsonObject Holidays::Payload::toJson() const
{
    // Keyed by holiday identifier, each value encoded by HolidaySetting::toJson.
    QJsonObject settingsObject;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        settingsObject.insert(it.key(), it.value().toJson());
    return QJsonObject{
        {QStringLiteral("settings"), settingsObject},
        {QStringLiteral("updatedAt"), JsonCoding::encodeDate(updatedAt)},
    };
}

std::optional<Holidays::Payload> Holidays::Payload::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    QJsonObject settingsObject;
    Payload payload;
    // Stops at the first missing or malformed field; the JsonCoding helper fills in the error.
    if (!JsonCoding::object(value, object, error, QStringLiteral("Holidays.Payload"))
        || !JsonCoding::requiredObject(object, QStringLiteral("settings"), settingsObject, error)
        || !JsonCoding::requiredDate(object, QStringLiteral("updatedAt"), payload.updatedAt, error))
        return std::nullopt;
    for (auto it = settingsObject.constBegin(); it != settingsObject.constEnd(); ++it) {
        QString inner;
        std::optional<HolidaySetting> setting = HolidaySetting::fromJson(it.value(), &inner);
        // One bad entry rejects the whole payload, and the error names that entry, e.g. key
        // "settings": "anniversary": followed by the inner message.
        if (!setting) {
            if (error)
                *error = QStringLiteral("key \"settings\": \"%1\": %2").arg(it.key(), inner);
            return std::nullopt;
        }
        payload.settings.insert(it.key(), std::move(*setting));
    }
    return payload;
}

namespace {

std::optional<Holidays::Payload> decodePayload(const std::optional<QByteArray>& bytes)
{
    // Absent bytes and bytes that do not parse to a JSON object both end as nullopt, like an
    // undecodable payload.
    const std::optional<QJsonObject> object = bytes ? JsonCoding::objectFromBytes(*bytes) : std::nullopt;
    if (!object)
        return std::nullopt;
    return Holidays::Payload::fromJson(*object);
}

} // namespace

// --- Holidays ----------------------------------------------------------------------------------------

Holidays::Holidays(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_updatedAt(distantPast())
{
    // On failure m_settings stays empty and m_updatedAt stays at the distant past, so a later
    // shared payload with any real stamp is taken by pull.
    load();
}

Holidays& Holidays::shared()
{
    // Built on the first call and never deleted; the providers fetch the store and the groups when
    // used, so those may be created later.
    static Holidays* holidays = [] {
        Dependencies deps;
        deps.store = [] { return &AppStore::shared(); };
        deps.groups = []() -> GroupMembership* { return &Circles::shared(); };
        return new Holidays(std::move(deps));
    }();
    return *holidays;
}

QDateTime Holidays::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

UserDefaults& Holidays::userDefaults() const
{
    return m_deps.userDefaults ? *m_deps.userDefaults : UserDefaults::standard();
}

KeyValueStore& Holidays::kvs() const
{
    return m_deps.keyValueStore ? *m_deps.keyValueStore : SendMarkers::cloudKVS();
}

QDateTime Holidays::now() const
{
    return (m_deps.clock ? *m_deps.clock : Clock::system()).now();
}

void Holidays::load()
{
    // An undecodable payload is ignored as a whole: the defaults stand.
    if (std::optional<Payload> payload = decodePayload(userDefaults().data(QString::fromLatin1(key)))) {
        m_settings = std::move(payload->settings);
        m_updatedAt = payload->updatedAt;
    }
}

HolidaySetting Holidays::defaultSetting(const Holiday& holiday)
{
    return HolidaySetting{false, holiday.defaultMessage, SendTime{10, 0},
                          QSet<PersonGroup>(holiday.defaultGroups.cbegin(), holiday.defaultGroups.cend())};
}

HolidaySetting Holidays::setting(const Holiday& holiday) const
{
    // With no stored entry the default is returned; the default is built on every call either way.
    return m_settings.value(holiday.id, defaultSetting(holiday));
}

std::optional<HolidaySetting> Holidays::storedSetting(const QString& holidayID) const
{
    const auto it = m_settings.constFind(holidayID);
    if (it == m_settings.cend())
        return std::nullopt;
    return it.value();
}

QList<RawContact> Holidays::recipients(const Holiday& holiday, const QList<RawContact>& contacts) const
{
    QList<RawContact> result;
    // Anniversaries are recognised by identifier alone and ignore the setting's groups.
    if (holiday.id == Holiday::anniversary().id) {
        for (const RawContact& contact : contacts) {
            if (contact.anniversary && !contact.phones.isEmpty())
                result.append(contact);
        }
    } else {
        QSet<QString> members;
        // Without a groups provider members stays empty, so no contact receives a group holiday.
        if (GroupMembership* groups = m_deps.groups ? m_deps.groups() : nullptr) {
            // Uses the effective setting, so a holiday never changed still reaches its default
            // groups.
            for (PersonGroup group : setting(holiday).groups)
                members.unite(groups->members(group));
        }
        for (const RawContact& contact : contacts) {
            if (!contact.phones.isEmpty() && members.contains(contact.id))
                result.append(contact);
        }
    }
    const QLocale locale;
    // Stable, so contacts whose names compare equal keep the input order.
    std::stable_sort(result.begin(), result.end(), [&locale](const RawContact& a, const RawContact& b) {
        return localizedCaseInsensitiveLess(a.fullName, b.fullName, locale);
    });
    return result;
}

void Holidays::startSync()
{
    // Connects only once; later calls just synchronize and pull again.
    if (!m_observing) {
        m_observing = true;
        // Whatever changed, pull: the payload decides by its own time stamp. Queued, so the pull runs after
        // the store has finished announcing.
        connect(&kvs(), &KeyValueStore::changedExternally, this, [this] { pull(); }, Qt::QueuedConnection);
    }
    // Once the store has read the shared file: what it held then is no change to be announced.
    continueIn(this, kvs().synchronizeAsync(), [this](bool) { pull(); });
}

void Holidays::pull()
{
    const std::optional<QByteArray> bytes = kvs().data(QString::fromLatin1(key));
    const std::optional<Payload> payload = decodePayload(bytes);
    // Equal stamps are skipped: after update the held stamp equals the one just shared, so reading
    // that payload back causes no second changed signal.
    if (!payload || !(payload->updatedAt > m_updatedAt))
        return;
    m_settings = payload->settings;
    m_updatedAt = payload->updatedAt;
    // The exact shared bytes are stored, so the next load decodes the same payload.
    userDefaults().setData(QString::fromLatin1(key), *bytes);
    emit changed();
    announce();
}

void Holidays::update(const Holiday& holiday, const std::function<void(HolidaySetting&)>& change)
{
    // Starts from the effective setting, so the first change also stores the default values of the
    // other fields.
    HolidaySetting value = setting(holiday);
    change(value);
    m_settings.insert(holiday.id, value);
    // This device's clock decides the payload's order against other devices in pull.
    m_updatedAt = now();
    emit changed();

    const QByteArray bytes =
        QJsonDocument(Payload{m_settings, m_updatedAt}.toJson()).toJson(QJsonDocument::Compact);
    userDefaults().setData(QString::fromLatin1(key), bytes);
    // The store's worker writes it, waiting there for the shared file's lock.
    kvs().setData(QString::fromLatin1(key), bytes);
    announce();
}

void Holidays::setEnabled(bool enabled, const Holiday& holiday)
{
    update(holiday, [enabled](HolidaySetting& value) { value.enabled = enabled; });
}

void Holidays::toggleGroup(PersonGroup group, const Holiday& holiday)
{
    update(holiday, [group](HolidaySetting& value) {
        // remove returns false when the group is absent; it is then added, so each call flips
        // membership.
        if (!value.groups.remove(group))
            value.groups.insert(group);
    });
}

void Holidays::setMessage(const QString& message, const Holiday& holiday)
{
    update(holiday, [&message](HolidaySetting& value) { value.message = message; });
}

void Holidays::resetMessage(const Holiday& holiday)
{
    update(holiday, [&holiday](HolidaySetting& value) { value.message = holiday.defaultMessage; });
}

void Holidays::announce()
{
    // Without a store provider the change stays unannounced.
    if (AppStore* store = m_deps.store ? m_deps.store() : nullptr) {
        store->announceChange();
        store->scheduleChanged();
    }
}
