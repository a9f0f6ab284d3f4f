#include "store/AppStore.h"

#include "model/DayKey.h"
#include "model/PhoneNumber.h"
#include "platform/KeyValueStore.h"
#include "store/AppStoreKeys.h"
#include "store/SendMarkers.h"

#include <QHash>
#include <QSet>
#include <QTimeZone>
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
    // A claim written under the lock before the hand-over already is the day's marker.
    if (!attempt || !kvs().contains(sentMarkerKey(text.phone, date, calendar())))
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
        // Due here a moment ago, and now held by another device: it sends too.
        if (claims.at(j) == KeyValueStore::Claim::taken)
            noteOtherComputerSends();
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

bool AppStore::beginSendNow(const DueText& text, const QDateTime& date)
{
    SentRecord attempt;
    attempt.key = sendKey(text.id(), dayKey(date, calendar()));
    attempt.contactName = text.contact.fullName;
    attempt.phone = text.phone;
    attempt.message = text.message;
    attempt.date = date;
    attempt.succeeded = false;
    // Taken means the day's text already went out (the page warned about it): the marker stays as it is.
    kvs().claimIfAbsent(sentMarkerKey(text.phone, date, calendar()), markerValue(date));
    m_inFlight.insert(attempt.key, attempt);
    if (save())
        return true;
    m_inFlight.remove(attempt.key);
    releaseClaim(attempt);
    return false;
}

void AppStore::abandonSends(const QList<DueText>& texts, const QDateTime& date)
{
    const QString day = dayKey(date, calendar());
    bool any = false;
    for (const DueText& text : texts) {
        const auto attempt = m_inFlight.constFind(sendKey(text.id(), day));
        if (attempt == m_inFlight.constEnd())
            continue;
        releaseClaim(*attempt);
        m_inFlight.erase(attempt);
        any = true;
    }
    if (any)
        saveUnlessHeld();
}

std::optional<AppStore::SentToday> AppStore::sentToday(const BirthdayContact& contact, const QDateTime& date) const
{
    const std::optional<QString> number = phone(contact);
    const QString day = dayKey(date, calendar());
    const QString key = sendKey(contact.id, day);
    const QString suffix = QLatin1Char('|') + day;
    const QString lastTen = number ? PhoneNumber::lastTen(*number) : QString();
    for (const SentRecord& record : m_sentLog) {
        if (!record.succeeded || !record.key.endsWith(suffix))
            continue;
        if (record.key == key || (number && PhoneNumber::lastTen(record.phone) == lastTen))
            return SentToday{true, record.date};
    }
    if (!number)
        return std::nullopt;
    const QString marker = sentMarkerKey(*number, day);
    if (!kvs().contains(marker))
        return std::nullopt;
    // A claim in flight on this computer is not a text that went out.
    for (const SentRecord& attempt : m_inFlight) {
        if (attempt.key.endsWith(suffix) && PhoneNumber::lastTen(attempt.phone) == lastTen)
            return std::nullopt;
    }
    const std::optional<double> seconds = kvs().number(marker);
    const QDateTime at = seconds ? QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000.0), QTimeZone::utc())
                                 : QDateTime();
    return SentToday{false, at};
}

namespace {
// Tells the user's other sending computers, which may have claimed first and seen nothing, the day two
// computers sent.
const QString twoComputersKey = QStringLiteral("sending.twoComputers");
} // namespace

void AppStore::noteOtherComputerSends()
{
    if (m_otherComputerSends || !m_settings.macSends())
        return;
    m_otherComputerSends = true;
    kvs().setString(twoComputersKey, dayKey(now(), calendar()));
    noteChanged();
}

// A folder synced by a file-sync tool has no shared lock: both computers claim and send, and the other's
// marker for a number this computer texted today arrives later, with the other computer's time.
void AppStore::checkMarkersFromElsewhere(const QStringList& keys)
{
    if (!m_settings.macSends())
        return;
    const QString day = dayKey(now(), calendar());
    for (const QString& key : keys) {
        if (key == twoComputersKey && kvs().string(key) == day) {
            noteOtherComputerSends();
            return;
        }
        if (!key.startsWith(QLatin1String("sent.")) || !key.endsWith(QLatin1Char('.') + day))
            continue;
        const std::optional<double> held = kvs().number(key);
        if (!held)
            continue;
        for (const SentRecord& record : std::as_const(m_sentLog)) {
            if (record.succeeded && sentMarkerKey(record.phone, record.date, calendar()) == key
                && qAbs(markerValue(record.date) - *held) > 1.0) {
                noteOtherComputerSends();
                return;
            }
        }
    }
}

void AppStore::setSendingBlocked(bool blocked)
{
    if (m_sendingBlocked == blocked)
        return;
    m_sendingBlocked = blocked;
    noteChanged();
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
