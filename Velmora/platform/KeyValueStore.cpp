/*
 * Runs the store in two halves: the GUI thread keeps m_local, the copy every getter reads, and
 * records each setter as a numbered pending change, while a worker thread does all file work
 * through KeyValueFile under m_fileMutex. Each worker job hands its view of the file back as a
 * Report. applyReports takes these in order on the GUI thread: it replaces m_known, drops pending
 * changes the file now holds (matched by generation), gathers other devices' keys for
 * changedExternally and only then answers the operation's future. Flushes, decisions, synchronize
 * and keep are all queued jobs; close queues one last write and then waits for the thread to end.
 */
#include "platform/KeyValueStore.h"

#include "platform/PrivateFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>
#include <QtDebug>

#include <cmath>

namespace {
// How long the file must stay quiet before it is read again, so that a burst of writes by another device
// becomes one read and one notification.
constexpr int kSettleMilliseconds = 40;

using Outcome = KeyValueFile::Outcome;
} // namespace

// The worker thread's side: the watcher and its settle timer live there, and every job runs there.
class KeyValueStore::Worker : public QObject {
public:
    explicit Worker(KeyValueStore& store) : m_store(store) {}

    // Runs as the first job on the worker thread, so the timer and watcher are created there and
    // deliver their signals there; a folder that cannot be made is only logged.
    void start()
    {
        const QString folder = QFileInfo(m_store.m_filePath).absolutePath();
        if (!PrivateFile::makeFolder(folder))
            qWarning("KeyValueStore: cannot create %s", qPrintable(folder));
        m_settle = new QTimer(this);
        m_settle->setSingleShot(true);
        m_settle->setInterval(kSettleMilliseconds);
        // Each timeout becomes one read of the file, reported to the GUI thread.
        connect(m_settle, &QTimer::timeout, this, [this] { m_store.readAndReport(); });
        m_watcher = new QFileSystemWatcher(this);
        // The folder is watched as well as the file: the file's first appearance and each atomic
        // replace show up on the folder, not on a file the watcher already follows.
        m_watcher->addPath(folder);
        watchFile();
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { noticed(); });
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { noticed(); });
    }

    // Runs in the closing job on the worker thread, the thread that made these objects; afterwards
    // no notice or timeout reaches readAndReport.
    void stop()
    {
        delete m_watcher;
        m_watcher = nullptr;
        delete m_settle;
        m_settle = nullptr;
    }

private:
    void noticed()
    {
        watchFile();
        // start() restarts a running timer, so notices 10 ms apart keep pushing the read back
        // until 40 ms pass with none.
        m_settle->start();
    }

    // An atomic replace gives the file a new inode, which the watcher loses; follow the path again.
    void watchFile()
    {
        // Only an existing file can be added; a missing one is picked up by a later folder notice.
        if (!m_watcher->files().contains(m_store.m_filePath) && QFileInfo::exists(m_store.m_filePath))
            m_watcher->addPath(m_store.m_filePath);
    }

    KeyValueStore& m_store;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_settle = nullptr;
};

KeyValueStore::KeyValueStore(QString filePath, QObject* parent)
    : KeyValueStore(std::move(filePath), Options{}, parent)
{
}

KeyValueStore::KeyValueStore(QString filePath, Options options, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_options(std::move(options))
    , m_file(std::make_unique<KeyValueFile>(m_filePath, m_options.keptCopyPath))
{
    m_thread.setObjectName(QStringLiteral("KeyValueStore"));
    m_worker = new Worker(*this);
    // The worker is made here but lives on m_thread from now on; every job posted to it runs
    // there, one after another.
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    // The first job starts the watcher and reads the file once; isLoaded turns true when that
    // report is applied on the GUI thread.
    post([this] {
        m_worker->start();
        readAndReport();
    });
}

KeyValueStore::~KeyValueStore()
{
    close();
}

void KeyValueStore::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // Set before the last job is queued, so jobs already waiting return at once and a flush
    // waiting for the lock gives up, leaving its changes to this job.
    m_closing = true;
    const int waitMs = m_options.closeWaitMs;
    post([this, waitMs] {
        {
            QMutexLocker locker(&m_fileMutex);
            // The deadline starts when this job runs, after every job queued before it, not when
            // close() is called.
            const QDeadlineTimer deadline(waitMs);
            QMap<QString, quint64> generations;
            // Nothing reports this write, because the thread ends right after it; m_pending keeps
            // its entries in memory.
            const Changes own = pendingToWrite(&generations);
            KeyValueFile::View view;
            if (!own.isEmpty()
                && m_file->write(own, {}, [&deadline] { return deadline.hasExpired(); }, &view) != Outcome::done)
                qWarning("KeyValueStore: closing without writing %lld changes to %s",
                         static_cast<long long>(own.size()), qPrintable(m_filePath));
        }
        m_worker->stop();
        // Ends the worker's event loop, which lets m_thread.wait() below return.
        QThread::currentThread()->quit();
    });
    // Quitting: waits for the last write, at most closeWaitMs for the lock.
    m_thread.wait();
    // Deleted only after the thread has finished, so no job can still be using it; from here on,
    // post refuses work.
    delete m_worker;
    m_worker = nullptr;
}

QString KeyValueStore::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Velmora/cloud/kvs.json");
}

QString KeyValueStore::standardKeptCopyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Velmora/kvs-copy.json");
}

KeyValueStore& KeyValueStore::shared()
{
    // Made once, on first use, and never deleted; when no QCoreApplication exists at that moment,
    // nothing closes it at quit.
    static KeyValueStore* const instance = [] {
        Options options;
        options.keptCopyPath = standardKeptCopyPath();
        auto* store = new KeyValueStore(standardFilePath(), options);
        if (QCoreApplication* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, store, &KeyValueStore::close);
        return store;
    }();
    return *instance;
}

// --- The copy (GUI thread) ------------------------------------------------------------------------------

bool KeyValueStore::contains(const QString& key) const
{
    return m_local.contains(key);
}

template <typename T>
std::optional<T> KeyValueStore::valueOf(const QString& key) const
{
    const auto it = m_local.constFind(key);
    // A key holding another type answers nothing, just like a missing one: number() on a key
    // holding a string gives nullopt.
    if (it == m_local.constEnd() || !std::holds_alternative<T>(*it))
        return std::nullopt;
    return std::get<T>(*it);
}

std::optional<QByteArray> KeyValueStore::data(const QString& key) const { return valueOf<QByteArray>(key); }
std::optional<double> KeyValueStore::number(const QString& key) const { return valueOf<double>(key); }
std::optional<QString> KeyValueStore::string(const QString& key) const { return valueOf<QString>(key); }
std::optional<bool> KeyValueStore::boolean(const QString& key) const { return valueOf<bool>(key); }

void KeyValueStore::setData(const QString& key, const QByteArray& value) { change(key, Value(value)); }
void KeyValueStore::setString(const QString& key, const QString& value) { change(key, Value(value)); }
void KeyValueStore::setBool(const QString& key, bool value) { change(key, Value(value)); }
void KeyValueStore::remove(const QString& key) { change(key, std::nullopt); }

void KeyValueStore::setNumber(const QString& key, double value)
{
    // JSON, the file's format, has no way to write NaN or infinity.
    if (!std::isfinite(value)) {
        qWarning("KeyValueStore: %s: a number that is not finite cannot be stored", qPrintable(key));
        return;
    }
    change(key, Value(value));
}

QVariantMap KeyValueStore::snapshot() const
{
    QVariantMap map;
    for (auto it = m_local.begin(); it != m_local.end(); ++it)
        map.insert(it.key(), std::visit([](const auto& value) { return QVariant::fromValue(value); }, it.value()));
    return map;
}

void KeyValueStore::change(const QString& key, std::optional<Value> value)
{
    const auto current = m_local.constFind(key);
    const bool present = current != m_local.constEnd();
    // Nothing to do when the copy already shows the result: setting k to 3 while m_local holds 3
    // (this device's value or another's), or removing an absent key, makes no pending change and
    // no write.
    if (value ? (present && *current == *value) : !present)
        return;
    {
        const QMutexLocker locker(&m_pendingMutex);
        // Generations only grow. A later change to the same key replaces the earlier one here with
        // a higher number, which is how a report of an older write knows not to drop it.
        m_pending.insert(key, Pending{value, m_nextGeneration++});
    }
    if (value)
        m_local.insert(key, *value);
    else
        m_local.remove(key);
    scheduleFlush();
}

void KeyValueStore::layPendingOverKnown()
{
    // Rebuilt from scratch each time, so a key another device removed disappears unless this
    // device has an unwritten change to it.
    m_local = m_known;
    // Read without the lock: only this thread changes the pending map (a non-const access could detach it).
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it->value)
            m_local.insert(it.key(), *it->value);
        else
            m_local.remove(it.key());
    }
}

void KeyValueStore::post(std::function<void()> job)
{
    if (!m_worker) {
        qWarning("KeyValueStore: %s is closed; the change stays in memory", qPrintable(m_filePath));
        return;
    }
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
}

// One write job at a time waits in the queue; it takes every change made until it starts.
void KeyValueStore::scheduleFlush()
{
    // exchange returns the flag's previous value, so only the call that turns it on posts a job.
    if (m_flushQueued.exchange(true))
        return;
    post([this] {
        // Cleared before the pending map is copied, so a change made while this job writes posts
        // another flush.
        m_flushQueued = false;
        if (m_closing)
            return; // closing writes what is pending
        const QMutexLocker locker(&m_fileMutex);
        // No decide and no answer: the outcome is seen only through the report, and a failed write
        // leaves the changes pending.
        writePending({}, [this] { return m_closing.load(); }, {});
    });
}

// Takes the reports of the worker in order: the copy, then the answers of the operations they end.
void KeyValueStore::applyReports()
{
    QList<Report> reports;
    {
        const QMutexLocker locker(&m_reportMutex);
        reports.swap(m_reports);
        // Reset under the same mutex report() uses, so a report appended after this swap queues a
        // fresh applyReports.
        m_applyQueued = false;
    }
    if (reports.isEmpty())
        return;
    QList<std::function<void()>> finishers;
    {
        const QMutexLocker locker(&m_pendingMutex);
        for (Report& report : reports) {
            // The first read is where this instance starts from, not a change; keys this device changed
            // itself and has not written are left out: its own value wins.
            if (m_loaded) {
                for (const QString& key : std::as_const(report.changedByOthers))
                    if (!m_pending.contains(key))
                        m_externalKeys.insert(key);
            }
            for (auto it = report.written.begin(); it != report.written.end(); ++it) {
                const auto pending = m_pending.find(it.key());
                // A pending change is dropped only when the file holds that generation or a newer
                // one. For example, set k (generation 3), a write takes 3, then set k again (5):
                // the report says k:3, so 5 stays pending.
                if (pending != m_pending.end() && pending->generation <= it.value())
                    m_pending.erase(pending);
            }
            m_loaded = true;
            m_known = std::move(report.entries);
            if (report.finish)
                finishers.append(std::move(report.finish));
        }
    }
    // Done before the finishers run, so an answered future already sees the file's result through
    // the getters.
    layPendingOverKnown();
    if (!m_externalKeys.isEmpty() && !m_announceQueued) {
        m_announceQueued = true;
        // Queued, so the signal's receivers never run inside applyReports, and several reports in
        // a row give one announcement.
        QMetaObject::invokeMethod(this, &KeyValueStore::announce, Qt::QueuedConnection);
    }
    for (const auto& finish : std::as_const(finishers))
        finish();
}

// Announced as a step of its own, never from inside an operation of the store.
void KeyValueStore::announce()
{
    m_announceQueued = false;
    if (m_externalKeys.isEmpty())
        return;
    QStringList keys(m_externalKeys.cbegin(), m_externalKeys.cend());
    keys.sort();
    m_externalKeys.clear();
    // Every announcement gives serverChange, whatever the cause.
    emit changedExternally(keys, ChangeReason::serverChange);
}

// --- The worker's side (holding m_fileMutex) -----------------------------------------------------------

KeyValueStore::Changes KeyValueStore::pendingToWrite(QMap<QString, quint64>* generations) const
{
    const QMutexLocker locker(&m_pendingMutex);
    Changes changes;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        // Written by an earlier job whose report the GUI thread has not taken yet.
        if (it->generation <= m_writtenThrough)
            continue;
        changes.insert(it.key(), it->value);
        // The generations go back with the write, so that on success exactly these changes, and no
        // later ones, are dropped.
        generations->insert(it.key(), it->generation);
    }
    return changes;
}

void KeyValueStore::report(const KeyValueFile::View& view, const QMap<QString, quint64>& written,
                           std::function<void()> finish)
{
    const QMutexLocker locker(&m_reportMutex);
    m_reports.append(Report{view.entries, view.changedByOthers, written, std::move(finish)});
    // One applyReports is queued per batch; it takes every report appended before it runs.
    if (m_applyQueued)
        return;
    m_applyQueued = true;
    QMetaObject::invokeMethod(this, [this] { applyReports(); }, Qt::QueuedConnection);
}

// Writes what is pending (and what decide chooses) under the lock; answer, when given, runs on the GUI
// thread once the copy shows the result. Answers the outcome; abandoned reports nothing.
Outcome KeyValueStore::writePending(const KeyValueFile::Decide& decide, const KeyValueFile::GiveUp& giveUp,
                                    std::function<void(Outcome)> answer, Write write)
{
    QMap<QString, quint64> generations;
    const Changes own = pendingToWrite(&generations);
    // With nothing pending, no decide and no repair, this answers done without touching the file.
    if (own.isEmpty() && !decide && write == Write::ifPending)
        return Outcome::done;
    KeyValueFile::View view;
    const Outcome outcome = m_file->write(own, decide, giveUp, &view);
    // Abandoned reports nothing, and the answer never runs.
    if (outcome == Outcome::abandoned)
        return outcome;
    if (outcome == Outcome::done && !generations.isEmpty())
        m_writtenThrough = std::max(m_writtenThrough, *std::max_element(generations.cbegin(), generations.cend()));
    std::function<void()> finish;
    if (answer)
        finish = [answer = std::move(answer), outcome] { answer(outcome); };
    // A failed write still reports its view, but with no generations, so nothing leaves m_pending
    // and the next write tries again.
    report(view, outcome == Outcome::done ? generations : QMap<QString, quint64>(), std::move(finish));
    return outcome;
}

// Reads the file (no lock: writers replace it whole) and, when it lost what this device knows, writes that
// back under the lock.
void KeyValueStore::readAndReport(std::function<void()> finish)
{
    const QMutexLocker locker(&m_fileMutex);
    const KeyValueFile::View view = m_file->read();
    report(view, {}, std::move(finish));
    // Write::repair makes the write go ahead even with nothing pending, so what the file lost is
    // put back.
    if (view.needsRepair && !m_closing)
        writePending({}, [this] { return m_closing.load(); }, {}, Write::repair);
}

// --- Operations under the lock -------------------------------------------------------------------------

namespace {
// The decisions' common frame: the job runs on the worker; its answer arrives on the GUI thread after the
// copy shows what it wrote. A job not run (the store closed) or given up leaves its future canceled.
template <typename T>
struct Decision {
    // Shared, so the copies held by the posted job and by the answer all drive one promise.
    std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
    Decision() { promise->start(); }
    void answer(T value) const
    {
        promise->addResult(std::move(value));
        promise->finish();
    }
};
} // namespace

QFuture<QList<KeyValueStore::Claim>> KeyValueStore::claimIfAbsentAsync(const QStringList& keys, const Value& value)
{
    const Decision<QList<Claim>> decision;
    post([this, decision, keys, value] {
        if (m_closing)
            return;
        // Shared between decide, which fills it, and the answer, which reads it later; every key
        // starts as unavailable.
        auto result = std::make_shared<QList<Claim>>(keys.size(), Claim::unavailable);
        const QMutexLocker locker(&m_fileMutex);
        writePending(
            [keys, value, result](const Entries& file, const Changes& own) {
                Changes claims;
                for (qsizetype i = 0; i < keys.size(); ++i) {
                    const QString& key = keys.at(i);
                    // This device's own unwritten value is no other device's claim.
                    if ((file.contains(key) && !own.contains(key)) || claims.contains(key)) {
                        (*result)[i] = Claim::taken;
                        continue;
                    }
                    // A key for which this device has an unwritten value gets the claim value,
                    // because decide's changes are laid over own.
                    claims.insert(key, value);
                    (*result)[i] = Claim::claimed;
                }
                return claims;
            },
            [this] { return m_closing.load(); },
            [decision, result](Outcome outcome) {
                if (outcome != Outcome::done)
                    std::replace(result->begin(), result->end(), Claim::claimed, Claim::unavailable);
                decision.answer(*result);
            });
    });
    return decision.promise->future();
}

QFuture<bool> KeyValueStore::removeIfEqualAsync(const QString& key, const Value& value)
{
    const Decision<bool> decision;
    post([this, decision, key, value] {
        if (m_closing)
            return;
        auto removed = std::make_shared<bool>(false);
        const QMutexLocker locker(&m_fileMutex);
        writePending(
            [key, value, removed](const Entries& file, const Changes& own) {
                // This device's own unwritten value counts before the file's.
                const auto pending = own.constFind(key);
                // A pending removal gives nullopt here, so a key this device removed but has not
                // yet written is never removed again.
                const std::optional<Value> held = pending != own.constEnd() ? *pending
                    : file.contains(key)                                    ? std::optional<Value>(file.value(key))
                                                                            : std::nullopt;
                *removed = held && *held == value;
                return *removed ? Changes{{key, std::nullopt}} : Changes{};
            },
            [this] { return m_closing.load(); },
            [decision, removed](Outcome outcome) { decision.answer(outcome == Outcome::done && *removed); });
    });
    return decision.promise->future();
}

QFuture<KeyValueStore::Updated> KeyValueStore::updateAsync(const QString& key, Change change)
{
    const Decision<Updated> decision;
    post([this, decision, key, change = std::move(change)] {
        if (m_closing)
            return;
        auto updated = std::make_shared<Updated>(Updated{Update::unchanged, std::nullopt});
        const QMutexLocker locker(&m_fileMutex);
        writePending(
            [key, &change, updated](const Entries& file, const Changes& own) {
                std::optional<Value> current;
                if (const auto pending = own.constFind(key); pending != own.constEnd())
                    current = *pending;
                else if (file.contains(key))
                    current = file.value(key);
                // Recorded before change runs, so an unchanged answer carries the key's value as
                // found.
                updated->value = current;
                const std::optional<Value> next = change(current);
                // Nothing to write when change answers nothing or the same value; updated stays
                // unchanged, holding current.
                if (!next || (current && *current == *next))
                    return Changes{};
                *updated = {Update::written, next};
                return Changes{{key, next}};
            },
            [this] { return m_closing.load(); },
            [decision, updated](Outcome outcome) {
                // Any outcome but done answers Updated{}: unavailable, with no value.
                decision.answer(outcome == Outcome::done ? *updated : Updated{});
            });
    });
    return decision.promise->future();
}

QFuture<bool> KeyValueStore::synchronizeAsync()
{
    const Decision<bool> decision;
    post([this, decision] {
        if (m_closing)
            return;
        const QMutexLocker locker(&m_fileMutex);
        QMap<QString, quint64> generations;
        // Pending is checked first, so that with nothing to write the lock is never taken and only
        // the read below runs.
        const bool anyPending = !pendingToWrite(&generations).isEmpty();
        const Outcome written = anyPending ? writePending({}, [this] { return m_closing.load(); }, {}) : Outcome::done;
        // Abandoned only when close began during the wait; no answer is given.
        if (written == Outcome::abandoned)
            return;
        // Read again after the write, so the answer comes with the file as it now stands, other
        // devices' changes included.
        const KeyValueFile::View view = m_file->read();
        // A failed write answers false even when the file reads well, and an unreadable file
        // answers false even after a good write.
        const bool fine = written == Outcome::done && view.readable;
        report(view, {}, [decision, fine] { decision.answer(fine); });
        if (view.needsRepair && !m_closing)
            writePending({}, [this] { return m_closing.load(); }, {}, Write::repair);
    });
    return decision.promise->future();
}

void KeyValueStore::keep(const QString& prefix, Merge merge)
{
    post([this, prefix, merge = std::move(merge)] {
        {
            // Released before readAndReport, which takes this mutex itself; QMutex is not
            // recursive, so still holding it there would deadlock.
            const QMutexLocker locker(&m_fileMutex);
            m_file->keep(prefix, merge);
        }
        // What the file lost of these keys comes back now.
        readAndReport();
    });
}
