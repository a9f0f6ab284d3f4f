#include "store/AppStore.h"

#include "model/DayKey.h"
#include "platform/KeyValueStore.h"
#include "store/AppStoreKeys.h"
#include "store/SendMarkers.h"

#include <QHash>
#include <QSet>
#include <QtDebug>
#include <utility>

namespace {

// Markers hold the moment of the send in seconds since 1970.
double markerValue(const QDateTime& moment)
{
    return static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace


// --- Sent log ------------------------------------------------------------------------------------

void AppStore::writeMarker(const QString& phone, const QDateTime& date)
{
    KeyValueStore& store = kvs();
    store.setNumber(sentMarkerKey(phone, date, calendar()), markerValue(now()));
    store.synchronize();
}

// The claim is the marker itself with the attempt's moment; it goes only while it is still ours.
void AppStore::releaseClaim(const SentRecord& attempt)
{
    kvs().removeIfEqual(sentMarkerKey(attempt.phone, attempt.date, calendar()), markerValue(attempt.date));
}

void AppStore::prependToSentLog(const SentRecord& record)
{
    m_sentLog.prepend(record);
    if (m_sentLog.size() > sentLogLimit)
        m_sentLog.resize(sentLogLimit);
}

void AppStore::noteChanged()
{
    if (m_recordingHolds > 0)
        m_changePending = true;
    else
        emit changed();
}

void AppStore::saveUnlessHeld()
{
    if (m_recordingHolds > 0)
        m_savePending = true;
    else
        save();
}

AppStore::RecordingHold::RecordingHold(AppStore& store) : m_store(&store)
{
    ++m_store->m_recordingHolds;
}

AppStore::RecordingHold::~RecordingHold()
{
    if (--m_store->m_recordingHolds > 0)
        return;
    if (m_store->m_savePending)
        m_store->save();
    if (std::exchange(m_store->m_changePending, false))
        emit m_store->changed();
}

void AppStore::recordSend(const DueText& text, bool succeeded, const std::optional<QString>& error,
                          const QDateTime& date)
{
    const QString key = sendKey(text.id(), dayKey(date, calendar()));
    SentRecord record;
    record.key = key;
    record.contactName = text.contact.fullName;
    record.phone = text.phone;
    record.message = text.message;
    record.date = date;
    record.succeeded = succeeded;
    record.error = succeeded ? std::nullopt : error;
    prependToSentLog(record);
    const std::optional<SentRecord> attempt =
        m_inFlight.contains(key) ? std::optional(m_inFlight.take(key)) : std::nullopt;
    noteChanged();

    if (!succeeded) {
        // The number is free again, for this device's retries and for the other devices.
        if (attempt)
            releaseClaim(*attempt);
        saveUnlessHeld();
        return;
    }
    // A pass's claim, written under the lock before the hand-over, already is the day's marker.
    if (!attempt)
        writeMarker(text.phone, date);
    m_handedOff.remove(key);
    saveUnlessHeld();
    scheduleChanged();
}

QList<bool> AppStore::beginSends(const QList<DueText>& texts, const QDateTime& date)
{
    QList<bool> mayGo(texts.size(), false);
    if (!m_settings.sendingEnabled || texts.isEmpty())
        return mayGo;
    const QString day = dayKey(date, calendar());
    QStringList keys;
    for (const DueText& text : texts)
        keys.append(sendKey(text.id(), day));
    QSet<QString> sent;
    QHash<QString, int> failures;
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    for (const SentRecord& record : std::as_const(m_sentLog)) {
        if (!wanted.contains(record.key))
            continue;
        if (record.succeeded)
            sent.insert(record.key);
        else
            ++failures[record.key];
    }

    QList<qsizetype> candidates;
    QStringList markers;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString& key = keys.at(i);
        if (sent.contains(key) || failures.value(key) >= maxFailuresPerDay || m_handedOff.contains(key)
            || m_inFlight.contains(key))
            continue;
        candidates.append(i);
        markers.append(sentMarkerKey(texts.at(i).phone, day));
    }
    if (candidates.isEmpty())
        return mayGo;

    const QList<KeyValueStore::Claim> claims = kvs().claimIfAbsent(markers, markerValue(date));
    QList<SentRecord> attempts;
    for (qsizetype j = 0; j < candidates.size(); ++j) {
        if (claims.at(j) != KeyValueStore::Claim::claimed)
            continue;
        const qsizetype i = candidates.at(j);
        const DueText& text = texts.at(i);
        SentRecord attempt;
        attempt.key = keys.at(i);
        attempt.contactName = text.contact.fullName;
        attempt.phone = text.phone;
        attempt.message = text.message;
        attempt.date = date;
        attempt.succeeded = false;
        m_inFlight.insert(attempt.key, attempt);
        attempts.append(attempt);
        mayGo[i] = true;
    }
    if (attempts.isEmpty() || save())
        return mayGo;
    // Without the attempts on disk a crash after the hand-over could text these people again.
    qWarning("AppStore: the state file could not be saved; %lld texts are not sent now",
             static_cast<long long>(attempts.size()));
    for (const SentRecord& attempt : std::as_const(attempts)) {
        m_inFlight.remove(attempt.key);
        releaseClaim(attempt);
    }
    return QList<bool>(texts.size(), false);
}

void AppStore::settleInFlight(const std::function<HandOver(const SentRecord& attempt)>& check)
{
    if (m_inFlight.isEmpty())
        return;
    const QMap<QString, SentRecord> open = m_inFlight;
    for (auto it = open.constBegin(); it != open.constEnd(); ++it) {
        switch (check(it.value())) {
        case HandOver::wentOut: {
            SentRecord record = it.value();
            record.succeeded = true;
            record.error.reset();
            prependToSentLog(record);
            kvs().setNumber(sentMarkerKey(record.phone, record.date, calendar()), markerValue(now()));
            m_handedOff.remove(it.key());
            m_inFlight.remove(it.key());
            break;
        }
        case HandOver::notSent:
            releaseClaim(it.value());
            m_inFlight.remove(it.key());
            break;
        case HandOver::unknown:
            break;
        }
    }
    kvs().synchronize();
    save();
    noteChanged();
}

int AppStore::confirmHandedOff(const QDateTime& date)
{
    const QString day = dayKey(date, calendar());
    int confirmed = 0;
    for (const SentRecord& handed : std::as_const(m_handedOff)) {
        if (!handed.key.endsWith(day))
            continue;
        SentRecord record = handed;
        record.date = date;
        record.succeeded = true;
        record.error.reset();
        m_sentLog.prepend(record);
        writeMarker(record.phone, date);
        ++confirmed;
    }
    m_handedOff.clear();
    emit changed();
    save();
    scheduleChanged();
    return confirmed;
}
