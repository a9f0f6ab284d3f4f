#include "store/AppStore.h"

#include "model/DayKey.h"
#include "platform/KeyValueStore.h"
#include "store/AppStoreKeys.h"
#include "store/SendMarkers.h"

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
    if (m_changeHolds > 0)
        m_changePending = true;
    else
        emit changed();
}

AppStore::ChangeHold::ChangeHold(AppStore& store) : m_store(&store)
{
    ++m_store->m_changeHolds;
}

AppStore::ChangeHold::~ChangeHold()
{
    if (--m_store->m_changeHolds == 0 && std::exchange(m_store->m_changePending, false))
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
        save();
        return;
    }
    writeMarker(text.phone, date);
    m_handedOff.remove(key);
    save();
    scheduleChanged();
}

bool AppStore::beginSend(const DueText& text, const QDateTime& date)
{
    if (!m_settings.sendingEnabled)
        return false;
    const QString key = sendKey(text.id(), dayKey(date, calendar()));
    if (m_handedOff.contains(key) || m_inFlight.contains(key))
        return false;
    int failures = 0;
    for (const SentRecord& record : std::as_const(m_sentLog)) {
        if (record.key != key)
            continue;
        if (record.succeeded)
            return false;
        ++failures;
    }
    if (failures >= maxFailuresPerDay)
        return false;

    const QString marker = sentMarkerKey(text.phone, date, calendar());
    if (kvs().claimIfAbsent(marker, markerValue(date)) != KeyValueStore::Claim::claimed)
        return false;

    SentRecord attempt;
    attempt.key = key;
    attempt.contactName = text.contact.fullName;
    attempt.phone = text.phone;
    attempt.message = text.message;
    attempt.date = date;
    attempt.succeeded = false;
    m_inFlight.insert(key, attempt);
    if (save())
        return true;
    // Without the attempt on disk a crash after the hand-over could text the person again.
    qWarning("AppStore: the state file could not be saved; %s is not sent now", qPrintable(key));
    m_inFlight.remove(key);
    releaseClaim(attempt);
    return false;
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
