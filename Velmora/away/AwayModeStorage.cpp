// Away Mode's records in the user defaults and the key-value store, the takeover of other devices' copies
// and the steps that follow every change of the settings.
#include "away/AwayMode.h"

#include "model/Clock.h"
#include "model/JsonCoding.h"
#include "platform/ContinueIn.h"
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
    kvs().setData(key, data); // the store's worker writes it
}

void AwayMode::saveSettings()
{
    writeBoth(QString::fromLatin1(settingsKey), m_settings.encoded());
}

void AwayMode::saveReplyLog()
{
    writeBoth(QString::fromLatin1(logKey), ReplyLog{m_settings.sessionID, m_replies}.encoded());
}

QFuture<QList<AwayMode::Decided>> AwayMode::decideTogether(Batch batch)
{
    // What the worker needs to claim the replies, and what it found; the worker fills it in under the lock
    // before the answer reaches this thread.
    struct Claims {
        QString session;
        QList<AwayReply> known;      // this device's log of the trip
        QList<AwayReply> candidates; // the replies to record, in the order decided
        QList<AwayReply> others;     // the trip's entries as the shared file held them
        QList<bool> claimed;         // per candidate: nobody had answered that person yet
    };
    auto claims = std::make_shared<Claims>();
    QList<Decided> decided;
    QList<qsizetype> candidateOf; // per text decided: its candidate, or -1
    const qsizetype thanksBefore = m_thanksPending.size();
    const qsizetype before = m_replies.size();
    qsizetype replies = 0;
    m_holder = batch.holder;
    for (const Text& text : batch.texts) {
        if (!decided.isEmpty() && batch.more && !batch.more(decided.size(), replies))
            break;
        const qsizetype recorded = m_replies.size();
        const Decision decision = decideNow(text.sender, text.text, text.now, true);
        const bool claim = m_replies.size() > recorded;
        candidateOf.append(claim ? recorded - before : -1);
        decided.append(Decided{decision, claim ? m_replies.last().key : QString()});
        if (decision.isReply())
            ++replies;
    }
    m_holder.clear();
    // The replies are recorded here only once the shared log holds them.
    claims->candidates = m_replies.mid(before);
    m_replies.resize(before);
    claims->known = m_replies;
    claims->session = m_settings.sessionID;
    const QStringList thanks = m_thanksPending.mid(thanksBefore);

    auto finish = [this, claims, decided, candidateOf, thanks, record = std::move(batch.record)](
                      std::optional<KeyValueStore::Update> outcome) mutable {
        const bool sameTrip = claims->session == m_settings.sessionID;
        const bool made = outcome == KeyValueStore::Update::written || outcome == KeyValueStore::Update::unchanged;
        const UserDefaults::WriteBatch oneWrite(defaults());
        bool told = false;
        bool logChanged = false;
        if (made && sameTrip) {
            told = noteAnsweredElsewhereToo(claims->others);
            logChanged = appendNewEntries(m_replies, claims->others);
        }
        for (qsizetype i = 0; i < decided.size(); ++i) {
            const qsizetype c = candidateOf.at(i);
            if (c < 0)
                continue;
            if (!made) {
                decided[i] = Decided{};
            } else if (claims->claimed.value(c)) {
                if (sameTrip)
                    logChanged = appendNewEntries(m_replies, {claims->candidates.at(c)}) || logChanged;
            } else {
                decided[i] = Decided{Decision::skip(QStringLiteral("Already got your reply this trip")), {}};
            }
        }
        saveThanks(thanks);
        if (logChanged)
            defaults().setData(QString::fromLatin1(logKey), ReplyLog{m_settings.sessionID, m_replies}.encoded());
        if (record)
            record(decided);
        if (logChanged || told)
            emit changed();
        return decided;
    };
    if (claims->candidates.isEmpty()) // skips and thank-yous: nothing to claim in the shared log
        return QtFuture::makeReadyFuture(finish(KeyValueStore::Update::unchanged));

    const QFuture<KeyValueStore::Updated> update = kvs().updateAsync(
        QString::fromLatin1(logKey), [claims](const std::optional<KeyValueStore::Value>& current) -> std::optional<KeyValueStore::Value> {
            // Another device's replies of this trip count; a log of another trip is replaced.
            claims->others.clear();
            if (current && std::holds_alternative<QByteArray>(*current)) {
                const std::optional<ReplyLog> shared = ReplyLog::decode(std::get<QByteArray>(*current));
                if (shared && shared->session == claims->session)
                    claims->others = shared->entries;
            }
            QList<AwayReply> log = claims->others;
            appendNewEntries(log, claims->known);
            claims->claimed.clear();
            bool any = false;
            for (const AwayReply& candidate : claims->candidates) {
                const bool claimed = appendNewEntries(log, {candidate});
                claims->claimed.append(claimed);
                any = any || claimed;
            }
            if (!any)
                return std::nullopt;
            return ReplyLog{claims->session, log}.encoded();
        });
    return continueIn(this, update, [finish](const KeyValueStore::Updated& updated) mutable {
        return finish(updated.outcome);
    });
}

QFuture<std::optional<AwayMode::Decision>> AwayMode::decideAndRecord(const QString& sender,
                                                                     const std::optional<QString>& text,
                                                                     const QDateTime& now)
{
    return continueIn(this, decideTogether(Batch{{Text{sender, text, now}}, {}, {}, {}}),
                      [](const QList<Decided>& decided) {
                          return decided.isEmpty() ? std::nullopt : decided.first().decision;
                      });
}

void AwayMode::saveThanks(const QStringList& entries)
{
    if (entries.isEmpty())
        return;
    const QString key = QString::fromLatin1(thanksKey);
    const QStringList stored = defaults().stringList(key).value_or(QStringList());
    QSet<QString> log(stored.begin(), stored.end());
    for (const QString& entry : entries) {
        m_thanksPending.removeOne(entry);
        // Only this year's thank-yous are kept: an entry starts with its year.
        log = thanksLogEntries(log, entry.section(QLatin1Char('|'), 0, 0).toLongLong());
        log.insert(entry);
    }
    QStringList list(log.begin(), log.end());
    list.sort();
    defaults().setStringList(key, list);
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

QFuture<void> AwayMode::reloadFromFile()
{
    return continueIn(this, kvs().synchronizeAsync(), [this](bool) { reloadFromCloud(); });
}

void AwayMode::reloadFromCloud()
{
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
