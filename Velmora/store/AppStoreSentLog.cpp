#include "store/AppStore.h"

#include "model/DayKey.h"
#include "model/PhoneNumber.h"
#include "platform/ContinueIn.h"
#include "platform/KeyValueStore.h"
#include "platform/PhoneMessage.h"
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

// The store's worker writes it; nothing here waits for the shared file.
void AppStore::writeMarker(const QString& phone, const QDateTime& date)
{
    KeyValueStore& store = kvs();
    store.setNumber(sentMarkerKey(phone, date, calendar()), markerValue(now()));
    store.synchronizeAsync();
}

// The claim is the marker itself with the attempt's moment; it goes only while it is still ours, which the
// store's worker decides under the file's lock. A later claim of the number queues behind the release.
void AppStore::releaseClaim(const SentRecord& attempt)
{
    const QString marker = sentMarkerKey(attempt.phone, attempt.date, calendar());
    const double claim = markerValue(attempt.date);
    m_releasing.insert(marker, claim);
    QFuture<bool> released = kvs().removeIfEqualAsync(marker, claim).onCanceled([] { return false; });
    continueIn(this, released, [this, marker, claim](bool) {
        if (m_releasing.value(marker) == claim)
            m_releasing.remove(marker);
    });
}

bool AppStore::markerHeld(const QString& marker) const
{
    const std::optional<double> held = kvs().number(marker);
    if (!held)
        return kvs().contains(marker);
    const auto releasing = m_releasing.constFind(marker);
    return releasing == m_releasing.constEnd() || *releasing != *held;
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

// Nothing waits for these writes: the attempts in flight were saved before their hand-over, and whatever is
// recorded now reaches the file in order, behind them, on the store's writer.
void AppStore::saveUnlessHeld()
{
    if (m_recordingHolds > 0)
        m_savePending = true;
    else
        saveInBackground();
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
        m_store->saveInBackground();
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
    const std::optional<SentRecord> attempt =
        m_inFlight.contains(key) ? std::optional(m_inFlight.take(key)) : std::nullopt;
    m_sending.remove(key);
    if (attempt) {
        record.device = attempt->device;
        record.phoneMessage = attempt->phoneMessage;
    }
    prependToSentLog(record);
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

SentRecord AppStore::attemptRecord(const QString& key, const DueText& text, const QDateTime& date,
                                  const std::optional<QString>& device)
{
    SentRecord attempt;
    attempt.key = key;
    attempt.contactName = text.contact.fullName;
    attempt.phone = text.phone;
    attempt.message = text.message;
    attempt.date = date;
    attempt.succeeded = false;
    attempt.device = device;
    return attempt;
}

// The texts of a slice that may be begun: not sent, not failed three times, not handed off, not in flight.
// They are put in flight here (in memory), to be saved and then claimed.
AppStore::Begun AppStore::prepareAttempts(const QList<DueText>& texts, const QDateTime& date,
                                          const std::optional<QString>& device)
{
    Begun begun;
    begun.date = date;
    begun.mayGo = QList<bool>(texts.size(), false);
    if (!m_settings.sendingEnabled || texts.isEmpty())
        return begun;
    const QString day = dayKey(date, calendar());
    for (const DueText& text : texts)
        begun.keys.append(sendKey(text.id(), day));
    QSet<QString> sent;
    QHash<QString, int> failures;
    const QSet<QString> wanted(begun.keys.cbegin(), begun.keys.cend());
    for (const SentRecord& record : std::as_const(m_sentLog)) {
        if (!wanted.contains(record.key))
            continue;
        if (record.succeeded)
            sent.insert(record.key);
        else
            ++failures[record.key];
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString& key = begun.keys.at(i);
        if (sent.contains(key) || failures.value(key) >= maxFailuresPerDay || m_handedOff.contains(key)
            || m_inFlight.contains(key))
            continue;
        begun.candidates.append(i);
        begun.markers.append(sentMarkerKey(texts.at(i).phone, day));
        m_inFlight.insert(key, attemptRecord(key, texts.at(i), date, device));
    }
    return begun;
}

// Once the numbers' claims are answered: answers which texts may go. A claim that could not be decided
// (the lock or the file could not be had, the store closing) sends nothing.
QList<bool> AppStore::takeClaims(Begun begun, const QList<int>& claims)
{
    bool dropped = false;
    for (qsizetype j = 0; j < begun.candidates.size(); ++j) {
        const qsizetype i = begun.candidates.at(j);
        // Due here a moment ago, and now held by another device: it sends too.
        const auto claim = KeyValueStore::Claim(claims.value(j, int(KeyValueStore::Claim::unavailable)));
        if (claim == KeyValueStore::Claim::taken)
            noteOtherComputerSends();
        if (claim == KeyValueStore::Claim::claimed) {
            begun.mayGo[i] = true;
            m_sending.insert(begun.keys.at(i));
            continue;
        }
        // Not ours: nothing goes out. Should the file still hold the attempt at a crash, settling finds it
        // never left and leaves the other device's marker alone.
        m_inFlight.remove(begun.keys.at(i));
        dropped = true;
    }
    if (dropped)
        saveUnlessHeld();
    return begun.mayGo;
}

// The attempts reach the state file before their claims reach the shared one: whenever a crash leaves a claim
// of ours, it also leaves its attempt, which the next start settles instead of losing the text.
QFuture<QList<bool>> AppStore::beginSendsAsync(const QList<DueText>& texts, const QDateTime& date,
                                               const std::optional<QString>& device)
{
    Begun begun = prepareAttempts(texts, date, device);
    if (begun.candidates.isEmpty())
        return QtFuture::makeReadyFuture(begun.mayGo);
    auto promise = std::make_shared<QPromise<QList<bool>>>();
    promise->start();
    QFuture<QList<bool>> answer = promise->future();
    const auto answerWith = [promise](const QList<bool>& mayGo) {
        promise->addResult(mayGo);
        promise->finish();
    };
    QFuture<bool> written = saveInBackground().onCanceled([] { return false; });
    continueIn(this, written, [this, begun, answerWith](bool saved) {
        if (!saved) {
            qWarning("AppStore: the state file could not be saved; %lld texts are not sent now",
                     static_cast<long long>(begun.candidates.size()));
            for (const qsizetype i : std::as_const(begun.candidates))
                m_inFlight.remove(begun.keys.at(i));
            answerWith(begun.mayGo);
            return;
        }
        QFuture<QList<KeyValueStore::Claim>> claims =
            kvs().claimIfAbsentAsync(begun.markers, markerValue(begun.date)).onCanceled([] {
                return QList<KeyValueStore::Claim>{};
            });
        continueIn(this, claims, [this, begun, answerWith](const QList<KeyValueStore::Claim>& claimed) {
            QList<int> answers;
            for (const KeyValueStore::Claim claim : claimed)
                answers.append(int(claim));
            answerWith(takeClaims(begun, answers));
        });
    });
    return answer;
}

QFuture<bool> AppStore::beginSendNowAsync(const DueText& text, const QDateTime& date,
                                          const std::optional<QString>& device)
{
    const SentRecord attempt = attemptRecord(sendKey(text.id(), dayKey(date, calendar())), text, date, device);
    m_inFlight.insert(attempt.key, attempt);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> answer = promise->future();
    const auto answerWith = [promise](bool begun) {
        promise->addResult(begun);
        promise->finish();
    };
    QFuture<bool> written = saveInBackground().onCanceled([] { return false; });
    continueIn(this, written, [this, attempt, answerWith](bool saved) {
        if (!saved) {
            m_inFlight.remove(attempt.key);
            answerWith(false);
            return;
        }
        const QString marker = sentMarkerKey(attempt.phone, attempt.date, calendar());
        QFuture<QList<KeyValueStore::Claim>> claims =
            kvs().claimIfAbsentAsync({marker}, markerValue(attempt.date)).onCanceled([] {
                return QList<KeyValueStore::Claim>{};
            });
        continueIn(this, claims, [this, attempt, answerWith](const QList<KeyValueStore::Claim>& claimed) {
            // Taken means the day's text already went out (the page warned about it): the marker stays as it
            // is and the text goes. Undecided: nothing goes.
            if (claimed.value(0, KeyValueStore::Claim::unavailable) == KeyValueStore::Claim::unavailable) {
                m_inFlight.remove(attempt.key);
                saveUnlessHeld();
                answerWith(false);
                return;
            }
            m_sending.insert(attempt.key);
            answerWith(true);
        });
    });
    return answer;
}

QFuture<bool> AppStore::noteHandingOver(const DueText& text, const QDateTime& date)
{
    const auto attempt = m_inFlight.find(sendKey(text.id(), dayKey(date, calendar())));
    if (attempt == m_inFlight.end())
        return QtFuture::makeReadyFuture(false);
    attempt->handingOver = true;
    return saveInBackground().onCanceled([] { return false; });
}

void AppStore::recordOutcome(const DueText& text, const SendOutcome& outcome, const QDateTime& date)
{
    const QString key = sendKey(text.id(), dayKey(date, calendar()));
    if (!m_inFlight.contains(key)) {
        // The phone's report came before the daemon's answer and settled the attempt already.
        for (const SentRecord& record : std::as_const(m_sentLog)) {
            if (record.key == key && record.date == date)
                return;
        }
    }
    switch (outcome.kind) {
    case SendOutcome::Kind::handedOver:
        recordSend(text, true, std::nullopt, date);
        return;
    case SendOutcome::Kind::failed:
        recordSend(text, false, outcome.message, date);
        return;
    case SendOutcome::Kind::notHandedOver:
        abandonSends({text}, date);
        return;
    case SendOutcome::Kind::unknown:
        break;
    }
    // It may have gone out: the attempt (saved before the hand-over) and its claim stay until the phone's
    // record settles it.
    m_sending.remove(key);
    const auto attempt = m_inFlight.find(key);
    if (attempt == m_inFlight.end())
        return;
    attempt->error = outcome.message;
    noteChanged();
    saveUnlessHeld();
}

QString AppStore::phoneMessageID(const PhoneMessage& message)
{
    return QString::number(message.threadID) + QLatin1Char('/') + QString::number(message.uID);
}

QString AppStore::phoneFailedText()
{
    return QStringLiteral("Your phone couldn't send the text.");
}

bool AppStore::notePhoneReport(const QString& deviceID, const PhoneMessage& message)
{
    if (deviceID.isEmpty() || !message.isOneToOne() || !(message.isSent() || message.isFailed()))
        return false;
    const QString id = phoneMessageID(message);
    for (const SentRecord& record : std::as_const(m_sentLog)) {
        if (record.device == deviceID && record.phoneMessage == id)
            return false; // settled an attempt already (the phone reports a text again after a reconnect)
    }
    const QString number = PhoneNumber::lastTen(message.addresses.first());
    const QDateTime at = message.moment();
    const auto belongs = [&](const SentRecord& attempt) {
        return attempt.device == deviceID && !attempt.phoneMessage && attempt.message == message.body
            && PhoneNumber::lastTen(attempt.phone) == number && at >= attempt.date.addSecs(-phoneClockLeewaySeconds);
    };
    const Settlement settlement{message.isSent() ? HandOver::wentOut : HandOver::failed, id};

    // An attempt whose answer has not come (or never came, or whose app ended before it was recorded).
    for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it) {
        if (belongs(it.value())) {
            const QString key = it.key();
            settle(key, settlement);
            kvs().synchronizeAsync();
            saveUnlessHeld();
            noteChanged();
            if (settlement.result == HandOver::failed)
                scheduleChanged(); // the retry rule may make it due again
            return true;
        }
    }
    // A text handed over and recorded, waiting for the phone's word: the newest one it can belong to.
    for (SentRecord& record : m_sentLog) {
        if (!record.succeeded || !belongs(record) || record.date > at.addSecs(phoneClockLeewaySeconds))
            continue;
        record.phoneMessage = id;
        if (message.isFailed()) {
            record.succeeded = false;
            record.error = phoneFailedText();
            // The number is free again for the retry, here and on the other devices.
            releaseClaim(record);
        }
        saveUnlessHeld();
        noteChanged();
        if (message.isFailed())
            scheduleChanged();
        return true;
    }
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
        m_sending.remove(attempt.key());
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
            return SentToday{true, record.date, record.awaitsPhone()};
    }
    if (!number)
        return std::nullopt;
    const QString marker = sentMarkerKey(*number, day);
    if (!markerHeld(marker))
        return std::nullopt;
    // A claim in flight on this computer is not a text that went out.
    for (const SentRecord& attempt : m_inFlight) {
        if (attempt.key.endsWith(suffix) && PhoneNumber::lastTen(attempt.phone) == lastTen)
            return std::nullopt;
    }
    const std::optional<double> seconds = kvs().number(marker);
    const QDateTime at = seconds ? QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000.0), QTimeZone::utc())
                                 : QDateTime();
    return SentToday{false, at, false};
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

void AppStore::setWaitingForPhone(const std::optional<QString>& why)
{
    if (m_waitingForPhone == why)
        return;
    m_waitingForPhone = why;
    noteChanged();
}

QList<SentRecord> AppStore::openAttempts() const
{
    QList<SentRecord> open;
    for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it) {
        if (!m_sending.contains(it.key()))
            open.append(it.value());
    }
    return open;
}

void AppStore::settle(const QString& key, const Settlement& settlement)
{
    const auto found = m_inFlight.constFind(key);
    if (found == m_inFlight.constEnd())
        return;
    SentRecord record = found.value();
    record.handingOver = false;
    switch (settlement.result) {
    case HandOver::wentOut:
        record.succeeded = true;
        record.error.reset();
        record.phoneMessage = settlement.phoneMessage;
        prependToSentLog(record);
        // The claim is the day's marker; one lost along the way is written again.
        if (!kvs().contains(sentMarkerKey(record.phone, record.date, calendar())))
            kvs().setNumber(sentMarkerKey(record.phone, record.date, calendar()), markerValue(now()));
        m_handedOff.remove(key);
        break;
    case HandOver::failed:
        record.succeeded = false;
        record.error = phoneFailedText();
        record.phoneMessage = settlement.phoneMessage;
        prependToSentLog(record);
        releaseClaim(record);
        break;
    case HandOver::notSent:
        releaseClaim(record);
        break;
    case HandOver::unknown:
        return;
    }
    m_inFlight.remove(key);
    m_sending.remove(key);
}

void AppStore::settleInFlight(const std::function<Settlement(const SentRecord& attempt)>& check)
{
    if (m_inFlight.isEmpty())
        return;
    // A send this process still waits for is not settled from outside: its own outcome will.
    for (const SentRecord& attempt : openAttempts())
        settle(attempt.key, check(attempt));
    kvs().synchronizeAsync();
    saveInBackground();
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
