// Away Mode's records in the user defaults and the key-value store, the takeover of other devices' copies
// and the steps that follow every change of the settings.
#include "away/AwayMode.h"

#include "model/Clock.h"
#include "model/JsonCoding.h"
#include "platform/KeyValueStore.h"
#include "platform/ThisComputer.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

std::optional<QJsonObject> jsonObject(const QByteArray& data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray AwayMode::ReplyLog::encoded() const
{
    QJsonArray list;
    for (const AwayReply& entry : entries)
        list.append(entry.toJson());
    return compact(QJsonObject{{QStringLiteral("session"), session}, {QStringLiteral("entries"), list}});
}

std::optional<AwayMode::ReplyLog> AwayMode::ReplyLog::decode(const QByteArray& data)
{
    const std::optional<QJsonObject> object = jsonObject(data);
    if (!object)
        return std::nullopt;
    ReplyLog log;
    if (!JsonCoding::requiredString(*object, QStringLiteral("session"), log.session, nullptr))
        return std::nullopt;
    const QJsonValue entries = object->value(QStringLiteral("entries"));
    if (!entries.isArray())
        return std::nullopt;
    for (const QJsonValue& value : entries.toArray()) {
        std::optional<AwayReply> entry = AwayReply::fromJson(value);
        if (!entry)
            return std::nullopt;
        log.entries.append(std::move(*entry));
    }
    return log;
}

QByteArray AwayMode::FocusState::encoded() const
{
    return compact(QJsonObject{{QStringLiteral("on"), on}, {QStringLiteral("at"), JsonCoding::encodeDate(at)}});
}

std::optional<AwayMode::FocusState> AwayMode::FocusState::decode(const QByteArray& data)
{
    const std::optional<QJsonObject> object = jsonObject(data);
    FocusState state;
    if (!object || !JsonCoding::requiredBool(*object, QStringLiteral("on"), state.on, nullptr)
        || !JsonCoding::requiredDate(*object, QStringLiteral("at"), state.at, nullptr))
        return std::nullopt;
    return state;
}

bool AwayMode::noteAnsweredElsewhereToo(const QList<AwayReply>& shared)
{
    if (m_twoComputersAnswer)
        return false;
    QString me;
    for (const AwayReply& entry : shared) {
        if (entry.holder.isEmpty())
            continue;
        const auto mine = std::find_if(m_replies.cbegin(), m_replies.cend(),
                                       [&entry](const AwayReply& reply) { return reply.key == entry.key; });
        if (mine == m_replies.cend() || mine->holder.isEmpty() || mine->holder == entry.holder)
            continue;
        if (me.isEmpty())
            me = ThisComputer::id(defaults());
        if (mine->holder == me) {
            m_twoComputersAnswer = true;
            return true;
        }
    }
    return false;
}

bool AwayMode::appendNewEntries(QList<AwayReply>& list, const QList<AwayReply>& entries)
{
    QSet<QString> keys;
    for (const AwayReply& reply : list)
        keys.insert(reply.key);
    bool appended = false;
    for (const AwayReply& entry : entries) {
        if (keys.contains(entry.key))
            continue;
        keys.insert(entry.key);
        list.append(entry);
        appended = true;
    }
    return appended;
}

std::optional<AwayMode::ReplyLog> AwayMode::loadReplyLog() const
{
    const QString key = QString::fromLatin1(logKey);
    const std::optional<QByteArray> localData = defaults().data(key);
    const std::optional<QByteArray> cloudData = kvs().data(key);
    const std::optional<ReplyLog> local = localData ? ReplyLog::decode(*localData) : std::nullopt;
    const std::optional<ReplyLog> cloud = cloudData ? ReplyLog::decode(*cloudData) : std::nullopt;
    if (!local && !cloud)
        return std::nullopt;
    ReplyLog taken = local ? *local : *cloud;
    if (local && cloud && local->session == cloud->session)
        appendNewEntries(taken.entries, cloud->entries);
    if (taken.session != m_settings.sessionID)
        return ReplyLog{m_settings.sessionID, {}};
    return taken;
}

void AwayMode::writeBoth(const QString& key, const QByteArray& data)
{
    defaults().setData(key, data);
    kvs().setData(key, data);
    kvs().synchronize();
}

void AwayMode::saveSettings()
{
    writeBoth(QString::fromLatin1(settingsKey), m_settings.encoded());
}

void AwayMode::saveReplyLog()
{
    writeBoth(QString::fromLatin1(logKey), ReplyLog{m_settings.sessionID, m_replies}.encoded());
}

void AwayMode::decideTogether(const std::function<void()>& decisions, const QString& holder)
{
    if (m_deciding > 0) {
        decisions();
        return;
    }
    const QString key = QString::fromLatin1(logKey);
    bool merged = false;
    bool told = false;
    const auto run = [&] {
        ++m_deciding;
        m_recorded = false;
        m_holder = holder;
        decisions();
        m_holder.clear();
        if (m_recorded || merged)
            defaults().setData(key, ReplyLog{m_settings.sessionID, m_replies}.encoded());
        --m_deciding;
    };
    {
        // What the decisions write here (the log, the replier's row and replies in flight) reaches this
        // device's file in one write, after the shared log: a device that ends in between has its replies
        // on record where every device looks, and finds them there at its next start.
        const UserDefaults::WriteBatch oneWrite(defaults());
        const KeyValueStore::Update update = kvs().update(
            key, [&](const std::optional<KeyValueStore::Value>& current) -> std::optional<KeyValueStore::Value> {
                // Another device's replies of this trip count before deciding; a log of another trip is replaced.
                if (current && std::holds_alternative<QByteArray>(*current)) {
                    const std::optional<ReplyLog> shared = ReplyLog::decode(std::get<QByteArray>(*current));
                    if (shared && shared->session == m_settings.sessionID) {
                        told = noteAnsweredElsewhereToo(shared->entries);
                        merged = appendNewEntries(m_replies, shared->entries);
                    }
                }
                run();
                if (!m_recorded)
                    return std::nullopt;
                return ReplyLog{m_settings.sessionID, m_replies}.encoded();
            });
        if (update == KeyValueStore::Update::unavailable) {
            run();
            if (m_recorded)
                kvs().setData(key, ReplyLog{m_settings.sessionID, m_replies}.encoded()); // written when the file can be
        }
    }
    if (merged || m_recorded || told)
        emit changed();
}

void AwayMode::setFocus(bool on)
{
    const bool changedState = on != m_focusOn;
    m_focusOn = on;
    const QDateTime at = now();
    // Set on again while on (the filter runs again), the Focus has been on since it came on.
    if (changedState || !m_focusAt.isValid())
        m_focusAt = at;
    emit changed();
    writeBoth(QString::fromLatin1(focusKey), FocusState{on, at}.encoded());
    // The replier notes when answering stops and takes its baseline when it starts again, so texts that
    // arrived while the Focus was off are not answered by the poll below.
    if (changedState && m_deps.syncBaseline)
        m_deps.syncBaseline();
    if (on && m_deps.poll)
        m_deps.poll();
}

void AwayMode::reloadFromCloud(Reload how)
{
    if (how == Reload::readFileFirst)
        kvs().synchronize();
    bool changedAnything = false;
    bool takenOverSettings = false;
    bool takenOverFocus = false;

    const QString settingsName = QString::fromLatin1(settingsKey);
    if (const std::optional<QByteArray> data = kvs().data(settingsName)) {
        const std::optional<AwaySettings> received = AwaySettings::decode(*data);
        if (received && received->updatedAt > m_settings.updatedAt) {
            const QString previousTrip = m_settings.sessionID;
            m_applying = true;
            setSettings(*received);
            m_applying = false;
            defaults().setData(settingsName, *data);
            m_groupCache.reset();
            changedAnything = true;
            // Replies of the trip this device knew say nothing about the trip taken over: those people are
            // owed a reply again. Entries another device already gave in the new trip arrive below.
            if (received->sessionID != previousTrip && !m_replies.isEmpty()) {
                m_replies.clear();
                defaults().setData(QString::fromLatin1(logKey), ReplyLog{m_settings.sessionID, {}}.encoded());
            }
            takenOverSettings = true;
        }
    }

    const QString focusName = QString::fromLatin1(focusKey);
    if (const std::optional<QByteArray> data = kvs().data(focusName)) {
        if (const std::optional<FocusState> cloud = FocusState::decode(*data)) {
            const std::optional<QByteArray> localData = defaults().data(focusName);
            const std::optional<FocusState> local = localData ? FocusState::decode(*localData) : std::nullopt;
            if (!local || cloud->at > local->at) {
                takenOverFocus = cloud->on != m_focusOn;
                m_focusOn = cloud->on;
                m_focusAt = cloud->at;
                defaults().setData(focusName, *data);
                changedAnything = true;
            }
        }
    }

    const QString logName = QString::fromLatin1(logKey);
    if (const std::optional<QByteArray> data = kvs().data(logName)) {
        const std::optional<ReplyLog> cloud = ReplyLog::decode(*data);
        if (cloud && cloud->session == m_settings.sessionID && noteAnsweredElsewhereToo(cloud->entries))
            changedAnything = true;
        if (cloud && cloud->session == m_settings.sessionID && appendNewEntries(m_replies, cloud->entries)) {
            defaults().setData(logName, ReplyLog{m_settings.sessionID, m_replies}.encoded());
            changedAnything = true;
        }
    }

    if (changedAnything)
        emit changed();
    // Replying may have started or stopped here with what another device changed: the Messages replier
    // takes its baseline first, so texts that arrived meanwhile are not answered late.
    if ((takenOverSettings || takenOverFocus) && m_deps.syncBaseline)
        m_deps.syncBaseline();
}

void AwayMode::settingsDidChange(const AwaySettings& old)
{
    if (m_applying)
        return;
    m_applying = true;
    const Calendar cal = calendar();
    const bool turnedOn = m_settings.enabled && !old.enabled;
    if (turnedOn || m_settings.firstDay(cal) != old.firstDay(cal))
        m_settings.sessionID = AwaySettings::newSessionID();
    if (m_settings.lastDay(cal) < m_settings.firstDay(cal) || m_settings.end < m_settings.start) {
        m_settings.end = m_settings.start;
        m_settings.endZone = m_settings.startZone;
    }
    if (m_settings.skipGroupID != old.skipGroupID)
        m_groupCache.reset();
    m_settings.updatedAt = now();
    m_applying = false;

    if (m_settings.sessionID != old.sessionID) {
        m_replies.clear();
        saveReplyLog();
    }
    saveSettings();
    emit changed();
    if (m_settings.enabled != old.enabled || m_settings.start != old.start || m_settings.end != old.end
        || m_settings.workMailRaw != old.workMailRaw) {
        if (m_deps.scheduleReminders)
            m_deps.scheduleReminders();
    }
    if (m_deps.syncBaseline)
        m_deps.syncBaseline();
}
