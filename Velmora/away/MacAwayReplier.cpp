#include "away/MacAwayReplier.h"

#include "away/AwayMode.h"
#include "away/MessagesConnection.h"
#include "model/Clock.h"
#include "platform/ContinueIn.h"
#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "platform/ThisComputer.h"
#include "platform/UserDefaults.h"
#include "sending/MessageSender.h"
#include "store/AppStore.h"

#include "model/JsonCoding.h"
#include "model/TextTrim.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QScopeGuard>
#include <QtDebug>

#include <algorithm>
#include <limits>
#include <utility>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <sqlite3.h>

namespace {

std::optional<QString> columnText(sqlite3_stmt* statement, int column)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column));
}

} // namespace

MacAwayReplier::MacAwayReplier(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (m_deps.databasePath.isEmpty())
        m_deps.databasePath = MessagesDatabase::defaultPath();
    m_messages = std::make_unique<MessagesConnection>(m_deps.databasePath);
}

MacAwayReplier::~MacAwayReplier() = default;

MacAwayReplier& MacAwayReplier::shared()
{
    static MacAwayReplier* replier = [] {
        Dependencies deps;
        deps.isReplying = [] { return AwayMode::shared().wantsMacReplies() && AppStore::shared().settings().macSends(); };
        deps.phoneDevice = []() -> std::optional<QString> {
            MessagesScriptHost& messages = MessagesScriptHost::shared();
            return messages.sendsThroughPhone() ? messages.phone()->chosenDeviceID() : std::nullopt;
        };
        deps.phoneRecord = [](const QString& handle, const QString& text, const QDateTime& notBefore) {
            return PhoneLink::shared().findSentText(handle, text, notBefore);
        };
        auto* created = new MacAwayReplier(std::move(deps));
        // "This computer sends" turned off and on again between two polls still takes a new baseline.
        QObject::connect(&AppStore::shared(), &AppStore::changed, created, &MacAwayReplier::replyingMayHaveChanged,
                         Qt::QueuedConnection);
        return created;
    }();
    return *replier;
}

UserDefaults& MacAwayReplier::userDefaults() const
{
    return m_deps.userDefaults ? *m_deps.userDefaults : UserDefaults::standard();
}

AwayMode& MacAwayReplier::awayMode() const
{
    AwayMode* away = m_deps.awayMode ? m_deps.awayMode() : nullptr;
    return away ? *away : AwayMode::shared();
}

const Clock& MacAwayReplier::clock() const
{
    return m_deps.clock ? *m_deps.clock : Clock::system();
}

bool MacAwayReplier::isReplying() const
{
    return m_deps.isReplying && m_deps.isReplying();
}

void MacAwayReplier::start()
{
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(m_deps.intervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { QTimer::singleShot(0, this, &MacAwayReplier::poll); });
    m_timer->start();
    m_lastError = userDefaults().string(QString::fromLatin1(lastErrorKey));
    m_lastReplyWaits = m_lastError && userDefaults().boolean(QString::fromLatin1(lastErrorWaitsKey)).value_or(false);
    // What the user's other devices changed while this app was not running counts before anything is read;
    // passes wait for it.
    AwayMode& away = awayMode();
    const AwaySettings before = away.settings();
    m_busy = true;
    m_starting = true;
    continueIn(this, away.reloadFromFile(), [this, before] {
        checkAccess();
        // Texts that arrived while the app was not running are answered when Away Mode is answering now, and
        // was all along as far as this computer can tell.
        if (isReplying()) {
            m_answering = isAnswering();
            noteRestartElsewhere(before);
        }
        syncBaseline();
        takeOverCutOffClaims();
        continueIn(this, settleInFlight(), [this] {
            m_starting = false;
            m_busy = false;
            if (std::exchange(m_pollAsked, false))
                poll();
        });
    });
}

// Away Mode turned off and on again (a new trip), or replying handed to the phone and back, on another
// device while this app was not running: the texts that arrived before that are not answered.
void MacAwayReplier::noteRestartElsewhere(const AwaySettings& before)
{
    const AwaySettings& now = awayMode().settings();
    if (!(now.updatedAt > before.updatedAt))
        return;
    if (now.sessionID == before.sessionID && now.enabled == before.enabled && now.sender == before.sender
        && now.thanksEnabled() == before.thanksEnabled())
        return;
    const QString key = QString::fromLatin1(sinceKey);
    const std::optional<qint64> since = userDefaults().integer(key);
    const QDateTime changed = notLaterThanNow(now.updatedAt);
    if (since && *since < changed.toMSecsSinceEpoch())
        userDefaults().setInteger(key, changed.toMSecsSinceEpoch());
}

QDateTime MacAwayReplier::notLaterThanNow(const QDateTime& moment) const
{
    const QDateTime now = clock().now();
    if (moment <= now)
        return moment;
    // Stamped by a clock that was ahead: as far back as the last look, so nothing since is left out.
    const qint64 back = m_lastLookAt.isValid() ? std::max<qint64>(m_lastLook.elapsed(), 0) : m_deps.intervalMs;
    return now.addMSecs(-back);
}

// The clock moved back since the last look (corrected, or stepped by hand): the moment from which texts are
// new moves back with it, so texts dated by the corrected clock are not taken for old ones.
void MacAwayReplier::followClockChanges()
{
    const QDateTime now = clock().now();
    if (m_lastLookAt.isValid()) {
        const qint64 back = m_lastLookAt.msecsTo(now) - m_lastLook.elapsed();
        const QString key = QString::fromLatin1(sinceKey);
        const std::optional<qint64> since = userDefaults().integer(key);
        if (back < -clockToleranceMilliseconds && since)
            userDefaults().setInteger(key, *since + back);
    }
    m_lastLookAt = now;
    m_lastLook.start();
}

bool MacAwayReplier::isAnswering() const
{
    AwayMode& away = awayMode();
    return away.isActive() || away.isMyBirthday(clock().now());
}

void MacAwayReplier::poll()
{
    if (m_busy) {
        m_pollAsked = m_pollAsked || m_starting; // the start's own look comes first
        return;
    }
    if (!isReplying()) {
        // Forgets the position, so texts that arrive while replying is off are never answered.
        syncBaseline();
        return;
    }
    const Access access = probe();
    if (access != Access::busy)
        setAccess(access == Access::granted);
    if (access != Access::granted)
        return;

    // What the user's other devices changed counts before deciding (the watcher may not have settled yet).
    m_busy = true;
    continueIn(this, awayMode().reloadFromFile(), [this] { beginPass(); });
}

void MacAwayReplier::beginPass()
{
    m_busy = false;
    if (!isReplying())
        return; // the reload turned replying off and forgot the position
    followClockChanges();
    // Replies a start could not check (the database unreadable then) are checked as soon as it can be read.
    m_busy = true;
    continueIn(this, settleInFlight(), [this] {
        m_busy = false;
        readNewTexts();
    });
}

void MacAwayReplier::readNewTexts()
{
    if (!isReplying())
        return;
    const QString key = QString::fromLatin1(lastRowKey);
    const std::optional<qint64> stored = userDefaults().integer(key);
    const std::optional<QString> identity = databaseIdentity();
    if (!stored || !identity) {
        if (!stored)
            syncBaseline();
        return;
    }
    const std::optional<QString> storedIdentity = userDefaults().string(QString::fromLatin1(databaseKey));
    if (!storedIdentity || *storedIdentity == QLatin1String(noDatabase)) {
        // A position kept before databases were told apart, or before there was one, belongs to the one there
        // now.
        userDefaults().setString(QString::fromLatin1(databaseKey), *identity);
    } else if (!sameDatabase(*storedIdentity, *identity)) {
        // Another database (a restored backup, an imported history): its texts are not new.
        takeBaseline();
        return;
    }

    // Texts read once the first day or the birthday has begun are answered (a pass runs every 20 seconds);
    // the changes that start answering at once (Focus, settings, another device) took a baseline already.
    m_answering = isAnswering();
    m_pass = Pass{*stored, newFrom(), std::nullopt, {}};
    m_pass.sinceStored.start();
    m_busy = true;
    runSlice();
}

void MacAwayReplier::endPass()
{
    storePassRow(true);
    m_busy = false;
    emit passEnded();
}

// Writes the row of the last decided text when it is due (or now); under a WriteBatch it joins that write.
void MacAwayReplier::storePassRow(bool now)
{
    if (!m_pass.unwritten || (!now && m_pass.sinceStored.elapsed() < storeRowEveryMilliseconds))
        return;
    userDefaults().setInteger(QString::fromLatin1(lastRowKey), *m_pass.unwritten);
    m_pass.unwritten.reset();
    m_pass.sinceStored.restart();
}

// A slice reads at most sliceRows texts and stops deciding after its time or sliceReplies replies;
// its newest row and its replies reach the defaults file in one write before any of them is sent.
void MacAwayReplier::runSlice()
{
    if (!isReplying()) {
        m_pass.unwritten.reset(); // the position is forgotten anyway
        endPass();
        syncBaseline();
        return;
    }
    const std::optional<Slice> slice = fetch(m_pass.after, sliceRows, m_pass.notBefore);
    if (!slice) {
        endPass(); // busy or unreadable: the same rows are read at the next pass
        return;
    }
    const QList<Incoming>* texts = &slice->texts;
    if (texts->isEmpty() && slice->more) {
        // No text to answer among these rows: on to the next slice (the stored row moves only to a text's).
        m_pass.after = slice->lastRow;
        QTimer::singleShot(1, this, &MacAwayReplier::runSlice);
        return;
    }
    if (texts->isEmpty()) {
        // A database that was made anew numbers its rows from the start again: without a new baseline
        // nothing in it would ever be newer than the stored row.
        const std::optional<qint64> newest = maxRowID();
        endPass();
        if (newest && *newest < m_pass.after)
            takeBaseline();
        return;
    }

    AwayMode& away = awayMode();
    const bool answering = away.isActive() || away.isMyBirthday(clock().now());
    if (!answering) {
        // Passed over unanswered: read once, never answered later.
        m_pass.unwritten = texts->last().rowID;
        storePassRow(false);
        m_pass.after = std::max(texts->last().rowID, slice->lastRow);
        nextSlice(slice->more);
        return;
    }

    // One reading of the clock for the slice: reading it per text (a zone conversion each) cost more than
    // deciding.
    const QDateTime now = clock().now();
    AwayMode::Batch batch;
    batch.texts.reserve(texts->size());
    for (const Incoming& incoming : *texts)
        batch.texts.append({incoming.handle, incoming.text, now});
    batch.holder = ThisComputer::id(userDefaults());
    auto spent = std::make_shared<QElapsedTimer>();
    spent->start();
    batch.more = [this, spent](qsizetype, qsizetype replies) {
        return spent->elapsed() < m_deps.sliceTime.count() && replies < sliceReplies;
    };
    // The decisions, the stored row and the replies in flight are written before anything is sent: a text is
    // read at most once, and a reply cut off by the end of the app goes out at the next start.
    auto replies = std::make_shared<QList<Reply>>();
    auto undecided = std::make_shared<std::optional<qsizetype>>();
    const quint64 baselines = m_baselines;
    batch.record = [this, texts = *texts, replies, undecided, baselines](const QList<AwayMode::Decided>& decided) {
        // Earlier slices' replies were handed over and taken off; what is still listed could not be checked
        // yet and stays.
        QList<InFlight> inFlight;
        const std::optional<QString> device = phoneDevice();
        QSet<QString> claims;
        for (qsizetype i = 0; i < decided.size(); ++i) {
            const std::optional<AwayMode::Decision>& decision = decided.at(i).decision;
            if (!decision) {
                // The shared log could not be had: this text and those after it are read again next time
                // (a thank-you already decided among them is not given twice).
                if (!*undecided)
                    *undecided = i;
                continue;
            }
            if (!decision->isReply())
                continue;
            replies->append({decision->text, texts.at(i).handle});
            inFlight.append({texts.at(i).handle, decision->text, clock().now(), device});
            // An away reply is recorded in the trip's log (a thank-you in a log of its own).
            if (!decided.at(i).recorded.isEmpty())
                claims.insert(decided.at(i).recorded);
        }
        // A reply's text is stored as read in the same write as the reply in flight.
        // A baseline taken while the decisions waited for the lock is newer than any of these rows.
        const qsizetype read = undecided->value_or(decided.size());
        if (read > 0 && baselines == m_baselines)
            m_pass.unwritten = texts.at(read - 1).rowID;
        storePassRow(!replies->isEmpty());
        if (!replies->isEmpty()) {
            storeInFlight(storedInFlight() + inFlight);
            storeClaims(storedClaims() | claims);
        }
    };
    continueIn(this, away.decideTogether(std::move(batch)),
               [this, slice = *slice, replies, undecided](const QList<AwayMode::Decided>& decided) {
                   if (*undecided) {
                       send(*replies);
                       endPass(); // the next pass reads them again
                       return;
                   }
                   // All of the slice decided: the rows after its last text were covered too.
                   const qsizetype used = decided.size();
                   m_pass.after = std::max(m_pass.after, used < slice.texts.size()
                                                             ? slice.texts.at(used - 1).rowID
                                                             : std::max(slice.texts.last().rowID, slice.lastRow));
                   send(*replies);
                   nextSlice(used < slice.texts.size() || slice.more);
               });
}

void MacAwayReplier::nextSlice(bool more)
{
    if (more)
        QTimer::singleShot(1, this, &MacAwayReplier::runSlice); // input and timers get their turn first
    else
        endPass();
}

void MacAwayReplier::send(const QList<Reply>& replies)
{
    for (const Reply& reply : replies) {
        const QFuture<SendOutcome> outcome =
            m_deps.send ? m_deps.send(reply.text, reply.handle) : MessageSender::sendAsync(reply.text, reply.handle);
        m_underWay.append({reply, outcome});
        continueIn(this, outcome, [this](const SendOutcome&) {
            // Once every reply under way has answered, all of them in one write: until then a reply handed over
            // is still listed in flight, which at worst has the next start find it in the outbox (or on the
            // phone) and drop it there.
            const bool allAnswered = std::all_of(m_underWay.cbegin(), m_underWay.cend(),
                                                 [](const UnderWay& entry) { return entry.outcome.isFinished(); });
            if (allAnswered && !std::exchange(m_settleQueued, true))
                QMetaObject::invokeMethod(this, &MacAwayReplier::repliesDone, Qt::QueuedConnection);
        });
    }
}

// Settles every reply whose outcome has come, in the order they were handed over, in one write.
void MacAwayReplier::repliesDone()
{
    m_settleQueued = false;
    QList<QPair<Reply, SendOutcome>> done;
    for (auto it = m_underWay.begin(); it != m_underWay.end();) {
        if (!it->outcome.isFinished() || it->outcome.isCanceled() || it->outcome.resultCount() == 0) {
            ++it;
            continue;
        }
        done.append({it->reply, it->outcome.result()});
        it = m_underWay.erase(it);
    }
    if (done.isEmpty())
        return; // settled with an earlier one
    const UserDefaults::WriteBatch oneWrite(userDefaults());
    QList<InFlight> unsettled = storedInFlight();
    const qsizetype before = unsettled.size();
    for (const auto& [reply, outcome] : std::as_const(done)) {
        // What the user is told is what became of it: a reply waiting for the phone does wait.
        setLastError(outcome.wasHandedOver() ? std::nullopt : std::optional<QString>(outcome.message),
                     !outcome.isAttempt());
        if (!outcome.isAttempt())
            continue;
        // Handed over, the reply leaves the list: nothing may send it again, whatever becomes of the
        // sent texts later (a conversation deleted, a backup restored). A failed one counts as given too, and
        // one that may have gone out is never risked twice.
        const auto same = [&reply](const InFlight& entry) {
            return entry.handle == reply.handle && entry.text == reply.text;
        };
        if (const auto it = std::find_if(unsettled.begin(), unsettled.end(), same); it != unsettled.end())
            unsettled.erase(it);
    }
    if (unsettled.size() != before)
        storeInFlight(unsettled);
    storeLastError();
}

bool MacAwayReplier::isUnderWay(const QString& handle, const QString& text) const
{
    return std::any_of(m_underWay.begin(), m_underWay.end(), [&](const UnderWay& entry) {
        return entry.reply.handle == handle && entry.reply.text == text;
    });
}

QList<MacAwayReplier::InFlight> MacAwayReplier::storedInFlight() const
{
    QList<InFlight> entries;
    const std::optional<QByteArray> data = userDefaults().data(QString::fromLatin1(inFlightKey));
    if (!data)
        return entries;
    for (const QJsonValue& value : QJsonDocument::fromJson(*data).array()) {
        const QJsonObject object = value.toObject();
        QDateTime date;
        QString handle;
        QString text;
        if (JsonCoding::requiredString(object, QStringLiteral("handle"), handle, nullptr)
            && JsonCoding::requiredString(object, QStringLiteral("text"), text, nullptr)
            && JsonCoding::requiredDate(object, QStringLiteral("date"), date, nullptr)) {
            const QJsonValue device = object.value(QStringLiteral("device"));
            entries.append({handle, text, date, device.isString() ? std::optional(device.toString()) : std::nullopt});
        }
    }
    return entries;
}

void MacAwayReplier::storeInFlight(const QList<InFlight>& entries)
{
    const QString key = QString::fromLatin1(inFlightKey);
    if (entries.isEmpty()) {
        if (userDefaults().contains(key))
            userDefaults().remove(key);
        return;
    }
    QJsonArray list;
    for (const InFlight& entry : entries) {
        QJsonObject object{{QStringLiteral("handle"), entry.handle},
                           {QStringLiteral("text"), entry.text},
                           {QStringLiteral("date"), JsonCoding::encodeDate(entry.date)}};
        if (entry.device)
            object.insert(QStringLiteral("device"), *entry.device);
        list.append(object);
    }
    userDefaults().setData(key, QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QSet<QString> MacAwayReplier::storedClaims() const
{
    QSet<QString> keys;
    const std::optional<QByteArray> data = userDefaults().data(QString::fromLatin1(claimsKey));
    const QJsonObject object = data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    if (object.value(QStringLiteral("session")).toString() != awayMode().settings().sessionID)
        return keys;
    for (const QJsonValue& key : object.value(QStringLiteral("keys")).toArray())
        keys.insert(key.toString());
    return keys;
}

void MacAwayReplier::storeClaims(const QSet<QString>& keys)
{
    QStringList sorted(keys.begin(), keys.end());
    sorted.sort();
    const QJsonObject object{{QStringLiteral("session"), awayMode().settings().sessionID},
                             {QStringLiteral("keys"), QJsonArray::fromStringList(sorted)}};
    userDefaults().setData(QString::fromLatin1(claimsKey), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void MacAwayReplier::takeOverCutOffClaims()
{
    AwayMode& away = awayMode();
    const QString me = ThisComputer::id(userDefaults());
    QSet<QString> claims = storedClaims();
    QList<InFlight> inFlight = storedInFlight();
    const QString message = trimWhitespaceAndNewlines(away.settings().message);
    bool found = false;
    for (const AwayReply& reply : away.replies()) {
        if (reply.holder != me || claims.contains(reply.key))
            continue;
        // Whether it went out before the end is told by the outbox (and the phone texts leave through now), as
        // for any reply in flight.
        claims.insert(reply.key);
        inFlight.append({reply.label, message, reply.date, phoneDevice()});
        found = true;
    }
    if (!found)
        return;
    const UserDefaults::WriteBatch oneWrite(userDefaults());
    storeInFlight(inFlight);
    storeClaims(claims);
}

void MacAwayReplier::storeLastError()
{
    const QString key = QString::fromLatin1(lastErrorKey);
    const QString waitsKey = QString::fromLatin1(lastErrorWaitsKey);
    if (m_lastError) {
        userDefaults().setString(key, *m_lastError);
        userDefaults().setBool(waitsKey, m_lastReplyWaits);
        return;
    }
    for (const QString& stale : {key, waitsKey}) {
        if (userDefaults().contains(stale))
            userDefaults().remove(stale);
    }
}

namespace {

// Messages may keep a number in its own form; an address in any case.
bool sameHandle(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    if (a.contains(QLatin1Char('@')) || b.contains(QLatin1Char('@')))
        return a.compare(b, Qt::CaseInsensitive) == 0;
    const QString key = AwayMode::phoneKey(a);
    return key.size() >= 7 && key == AwayMode::phoneKey(b);
}

} // namespace

QFuture<void> MacAwayReplier::settleInFlight()
{
    QList<InFlight> entries = storedInFlight();
    // One under way has its outcome still to come.
    entries.removeIf([this](const InFlight& entry) { return isUnderWay(entry.handle, entry.text); });
    if (entries.isEmpty())
        return QtFuture::makeReadyFuture();
    // The outbox is read on a worker: a database another program keeps busy may hold the read for seconds.
    const MessagesDatabase database(m_deps.databasePath);
    QFuture<QList<std::optional<bool>>> outbox = QtConcurrent::run([database, entries] {
        QList<std::optional<bool>> wentOut;
        for (const InFlight& entry : entries) {
            QString error;
            const auto rows = database.outgoingSince(entry.date.addSecs(-60), &error);
            if (!rows) {
                qWarning().noquote() << "Can't tell whether an interrupted away reply went out:" << error;
                wentOut.append(std::nullopt);
                continue;
            }
            wentOut.append(std::any_of(rows->begin(), rows->end(), [&entry](const MessagesDatabase::Row& row) {
                return row.text == entry.text && sameHandle(row.handle, entry.handle);
            }));
        }
        return wentOut;
    });
    auto settled = std::make_shared<QPromise<void>>();
    settled->start();
    continueIn(this, outbox, [this, entries, settled](const QList<std::optional<bool>>& inOutbox) {
        // Handed to the phone, a reply gets its row here only once the phone reports it sent: one not in the
        // outbox may be on the phone all the same, which its own record tells.
        auto verdicts = std::make_shared<QList<Verdict>>();
        QList<QFuture<PhoneLink::SentLookup>> lookups;
        QList<qsizetype> asked;
        const std::optional<QString> phone = phoneDevice();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const InFlight& entry = entries.at(i);
            if (!inOutbox.at(i)) {
                verdicts->append(Verdict::cantTell);
            } else if (*inOutbox.at(i)) {
                verdicts->append(Verdict::out);
            } else if (!entry.device) {
                verdicts->append(Verdict::notOut);
            } else {
                // Another phone (or none) chosen since: nothing can tell what the first one did with it.
                verdicts->append(Verdict::cantTell);
                if (entry.device != phone || !m_deps.phoneRecord)
                    continue;
                asked.append(i);
                lookups.append(m_deps.phoneRecord(entry.handle, entry.text,
                                                  entry.date.addSecs(-AppStore::phoneClockLeewaySeconds)));
            }
        }
        if (lookups.isEmpty()) {
            settle(entries, *verdicts);
            settled->finish();
            return;
        }
        continueIn(this, QtFuture::whenAll(lookups.begin(), lookups.end()),
                   [this, entries, verdicts, asked, settled](const QList<QFuture<PhoneLink::SentLookup>>& answers) {
                       using Result = PhoneLink::SentLookup::Result;
                       for (qsizetype k = 0; k < answers.size(); ++k) {
                           const QFuture<PhoneLink::SentLookup>& answer = answers.at(k);
                           if (answer.isCanceled() || answer.resultCount() == 0)
                               continue;
                           // A failed send counts as given, as it does when it fails while the app runs.
                           const Result result = answer.result().result;
                           (*verdicts)[asked.at(k)] = result == Result::sent || result == Result::failed ? Verdict::out
                               : result == Result::notSent                                             ? Verdict::notOut
                                                                                                       : Verdict::cantTell;
                       }
                       settle(entries, *verdicts);
                       settled->finish();
                   });
    });
    return settled->future();
}

void MacAwayReplier::settle(const QList<InFlight>& entries, const QList<Verdict>& verdicts)
{
    // Replies not out go only while this computer answers: after the trip (or with replying handed
    // elsewhere) an away reply is no longer owed.
    const bool owed = isReplying() && isAnswering();
    QList<InFlight> settled;
    QList<Reply> notSent;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const InFlight& entry = entries.at(i);
        // Can't tell yet: it stays for the next look. Sent meanwhile by another look: its outcome decides.
        if (verdicts.at(i) == Verdict::cantTell || isUnderWay(entry.handle, entry.text))
            continue;
        if (verdicts.at(i) == Verdict::out || !owed) {
            settled.append(entry);
            continue;
        }
        // What did not go out goes now, once. It leaves the list only once handed over, so an interruption
        // in between settles it against the outbox again.
        notSent.append({entry.text, entry.handle});
    }
    if (!settled.isEmpty()) {
        // The list as it is now: replies a slice added meanwhile stay.
        QList<InFlight> kept = storedInFlight();
        for (const InFlight& entry : std::as_const(settled))
            kept.removeOne(entry);
        storeInFlight(kept);
    }
    send(notSent);
}

std::optional<QString> MacAwayReplier::phoneDevice() const
{
    return m_deps.phoneDevice ? m_deps.phoneDevice() : std::nullopt;
}

MacAwayReplier::Access MacAwayReplier::probe() const
{
    const auto held = m_messages->hold();
    sqlite3* db = m_messages->get();
    if (!db)
        return m_messages->busy() ? Access::busy : Access::denied;
    const int rc = sqlite3_exec(db, probeSql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return Access::granted;
    m_messages->failed(rc);
    return MessagesConnection::isBusy(rc) ? Access::busy : Access::denied;
}

void MacAwayReplier::checkAccess()
{
    const Access access = probe();
    if (access != Access::busy)
        setAccess(access == Access::granted);
}

void MacAwayReplier::setAccess(bool granted)
{
    if (granted != m_hasMessagesAccess) {
        m_hasMessagesAccess = granted;
        emit changed();
    }
}

void MacAwayReplier::setLastError(const std::optional<QString>& error, bool waits)
{
    waits = waits && error;
    if (error != m_lastError || waits != m_lastReplyWaits) {
        m_lastError = error;
        m_lastReplyWaits = waits;
        emit changed();
    }
}

std::optional<qint64> MacAwayReplier::maxRowID() const
{
    const auto held = m_messages->hold();
    sqlite3_stmt* query = m_messages->statement(maxRowSql);
    if (!query)
        return std::nullopt;
    // Reset at once: a statement left on its row would keep this connection reading an old snapshot.
    const auto reset = qScopeGuard([query] { sqlite3_reset(query); });
    const int rc = sqlite3_step(query);
    if (rc != SQLITE_ROW) {
        m_messages->failed(rc);
        return std::nullopt;
    }
    return sqlite3_column_int64(query, 0); // NULL (an empty table) reads as 0
}

std::optional<QList<MacAwayReplier::Incoming>> MacAwayReplier::fetchNew(qint64 after) const
{
    const std::optional<Slice> slice = fetch(after, std::nullopt, std::numeric_limits<qint64>::min());
    return slice ? std::optional(slice->texts) : std::nullopt;
}

qint64 MacAwayReplier::newFrom() const
{
    QDateTime from;
    if (const std::optional<qint64> since = userDefaults().integer(QString::fromLatin1(sinceKey)))
        from = notLaterThanNow(QDateTime::fromMSecsSinceEpoch(*since, Qt::UTC));
    // Texts that arrived before the trip's first day, the Focus or the birthday began were not for answering.
    const QDateTime answering = awayMode().answeringSince();
    if (answering.isValid() && (!from.isValid() || answering > from))
        from = notLaterThanNow(answering);
    return from.isValid() ? MessagesDatabase::toMessagesDate(from) : std::numeric_limits<qint64>::min();
}

std::optional<MacAwayReplier::Slice> MacAwayReplier::fetch(qint64 after, std::optional<int> limit, qint64 notBefore) const
{
    const auto held = m_messages->hold();
    Slice slice;
    slice.lastRow = after;
    qint64 upTo = std::numeric_limits<qint64>::max();
    if (limit) {
        sqlite3_stmt* end = m_messages->statement(sliceEndSql);
        if (!end)
            return std::nullopt;
        const auto reset = qScopeGuard([end] { sqlite3_reset(end); });
        sqlite3_bind_int64(end, 1, after);
        sqlite3_bind_int64(end, 2, *limit - 1);
        const int rc = sqlite3_step(end);
        if (rc == SQLITE_ROW) {
            upTo = sqlite3_column_int64(end, 0);
            slice.more = true;
        } else if (rc != SQLITE_DONE) {
            m_messages->failed(rc);
            return std::nullopt;
        }
    }
    sqlite3_stmt* query = m_messages->statement(limit ? newTextsSliceSql : newTextsSql);
    if (!query)
        return std::nullopt;
    const auto reset = qScopeGuard([query] { sqlite3_reset(query); });
    sqlite3_bind_int64(query, 1, after);
    if (limit) {
        sqlite3_bind_int64(query, 2, upTo);
        sqlite3_bind_int64(query, 3, notBefore);
    }
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        slice.lastRow = sqlite3_column_int64(query, 0);
        const std::optional<QString> handle = columnText(query, 1);
        if (!handle)
            continue; // no sender to answer
        slice.texts.append({slice.lastRow, *handle, columnText(query, 2)});
    }
    // Rows cut short by a lock are read again in full next time rather than half now.
    if (rc != SQLITE_DONE) {
        m_messages->failed(rc);
        return std::nullopt;
    }
    if (slice.more)
        slice.lastRow = upTo;
    return slice;
}

std::optional<QString> MacAwayReplier::databaseIdentity()
{
    const auto held = m_messages->hold();
    sqlite3_stmt* query = m_messages->statement(firstRowSql);
    if (!query)
        return std::nullopt;
    const auto reset = qScopeGuard([query] { sqlite3_reset(query); });
    const int rc = sqlite3_step(query);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        m_messages->failed(rc);
        return std::nullopt;
    }
    const QString first = rc == SQLITE_ROW ? QStringLiteral("%1:%2").arg(sqlite3_column_int64(query, 0)).arg(sqlite3_column_int64(query, 1))
                                           : QStringLiteral("-");
    return QStringLiteral("%1:%2").arg(m_messages->inode()).arg(first);
}

// Another file at the path, or a first message that is older than the one seen before or not the same, is
// another database. A first message that is newer only means the oldest ones were deleted. The first
// database to appear where there was none is the one the position was waiting for.
bool MacAwayReplier::sameDatabase(const QString& stored, const QString& current)
{
    if (stored == QLatin1String(noDatabase))
        return true;
    const QStringList was = stored.split(QLatin1Char(':'));
    const QStringList now = current.split(QLatin1Char(':'));
    if (was.isEmpty() || now.isEmpty() || was.first() != now.first())
        return false;
    if (was.size() != 3 || now.size() != 3)
        return true; // empty then or now: the rows tell nothing
    const qint64 wasFirst = was.at(1).toLongLong();
    const qint64 nowFirst = now.at(1).toLongLong();
    return nowFirst > wasFirst || (nowFirst == wasFirst && was.at(2) == now.at(2));
}

void MacAwayReplier::takeBaseline()
{
    std::optional<QString> identity;
    std::optional<qint64> newest;
    if (MessagesDatabase::lookAt(m_deps.databasePath).status == MessagesDatabase::Files::Status::missing) {
        // No database yet: the first one made here holds only news (the phone's first text is its row 1).
        identity = QString::fromLatin1(noDatabase);
        newest = 0;
    } else {
        identity = databaseIdentity();
        newest = identity ? maxRowID() : std::nullopt;
    }
    if (!newest)
        return; // the next pass tries again
    const QDateTime now = clock().now();
    ++m_baselines;
    if (m_busy) {
        // A pass under way goes on from the baseline, and its older position is never stored over it.
        m_pass.after = std::max(m_pass.after, *newest);
        m_pass.notBefore = MessagesDatabase::toMessagesDate(now);
        m_pass.unwritten.reset();
    }
    const UserDefaults::WriteBatch oneWrite(userDefaults());
    userDefaults().setInteger(QString::fromLatin1(lastRowKey), *newest);
    userDefaults().setString(QString::fromLatin1(databaseKey), *identity);
    userDefaults().setInteger(QString::fromLatin1(sinceKey), now.toMSecsSinceEpoch());
}

void MacAwayReplier::syncBaseline()
{
    const QString key = QString::fromLatin1(lastRowKey);
    const bool replying = isReplying();
    m_replying = replying;
    if (!replying) {
        // Forgetting the position means texts that arrive while replying is off are never answered.
        m_answering = false;
        if (userDefaults().contains(key) || userDefaults().contains(QString::fromLatin1(databaseKey))
            || userDefaults().contains(QString::fromLatin1(sinceKey))) {
            const UserDefaults::WriteBatch oneWrite(userDefaults());
            userDefaults().remove(key);
            userDefaults().remove(QString::fromLatin1(databaseKey));
            userDefaults().remove(QString::fromLatin1(sinceKey));
        }
        return;
    }
    // Answering starts (the Focus came on, the first day began, Away Mode was turned on elsewhere): what
    // arrived before is not answered.
    const bool answering = isAnswering();
    const bool started = m_answering == false && answering;
    m_answering = answering;
    // Only a row number counts as a position: anything else under the key would hold the replier back for
    // good, so it is replaced by a fresh baseline.
    if (userDefaults().integer(key) && !started)
        return;
    takeBaseline();
}

void MacAwayReplier::replyingMayHaveChanged()
{
    if (m_replying != isReplying())
        syncBaseline();
}

void MacAwayReplier::openFullDiskAccessSettings()
{
    const QUrl url(QString::fromLatin1(fullDiskAccessURL));
    if (url.isValid() && m_deps.openURL)
        m_deps.openURL(url);
}
