#pragma once

#include "platform/KeyValueFile.h"

#include <QByteArray>
#include <QFuture>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// The key-value store shared by the user's devices: one JSON file ($DATA/Velmora/cloud/kvs.json for the
// app) that every instance using the same folder reads and writes, each instance acting as one device.
//
// The GUI thread only ever reads the in-memory copy and starts work: every file operation (lock, read,
// parse, merge, write, sync to disk) runs on the store's own worker thread, one at a time. Setters change
// the copy at once and the worker writes them: it locks the file (flock on "<file>.lock" beside it), reads
// it again, lays this instance's changes over it and replaces it atomically, so concurrent writers lose
// nothing. Decisions that must see the file as it is (a claim, a release, a read-modify-write) run on the
// worker under the lock and answer through a future; while another program holds the lock they wait there,
// never on the GUI thread, and nothing is decided without the lock.
//
// A watcher notices writes of other processes or instances and raises changedExternally on the GUI thread
// with the keys whose values differ from what this instance last saw; an instance's own writes never raise
// it. A damaged, missing or older shared file is met with what this device knows (KeyValueFile).
//
// File layout: {"entries": {"<key>": {"<type>": <value>}}, "lastWrite": {"writer": "<id>", "sequence": n},
// "version": n} with the types "number" (double), "data" (base64 text), "string" and "bool"; a file larger
// than maxFileBytes is refused like an unreadable one (logged, set aside at the next write).
class KeyValueStore : public QObject {
    Q_OBJECT
public:
    enum class ChangeReason { serverChange, initialSyncChange, quotaViolationChange, accountChange };
    Q_ENUM(ChangeReason)

    using Value = KeyValueFile::Value;
    using Merge = KeyValueFile::Merge;

    static constexpr qint64 maxFileBytes = KeyValueFile::maxFileBytes;

    struct Options {
        // This device's own copy of the kept keys (send markers and those registered with keep()), in its
        // data folder; empty: none is kept.
        QString keptCopyPath;
        // How long closing waits for the lock to write what is still pending.
        int closeWaitMs = 5000;
    };

    explicit KeyValueStore(QString filePath, QObject* parent = nullptr);
    KeyValueStore(QString filePath, Options options, QObject* parent = nullptr);
    // Closes (see close()).
    ~KeyValueStore() override;

    // The app's instance, on $DATA/Velmora/cloud/kvs.json with its copy in $DATA/Velmora; created on first
    // use and closed when the application quits.
    static KeyValueStore& shared();
    static QString standardFilePath();
    static QString standardKeptCopyPath();

    QString filePath() const { return m_filePath; }

    // The file is read once the store is made, on the worker; until that read has come back the copy holds
    // only this instance's own changes. synchronizeAsync() answers after it.
    bool isLoaded() const { return m_loaded; }

    bool contains(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    // Every entry: double, QByteArray, QString or bool values.
    QVariantMap snapshot() const;

    // Setters and remove change the copy at once; the worker writes them. A write that fails (a disk error)
    // keeps the change pending and retries on the next write or synchronize. A number that is not finite
    // cannot be stored and is ignored.
    void setData(const QString& key, const QByteArray& value);
    void setNumber(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void remove(const QString& key);

    // Compare-and-set for keys that must be owned by one device at a time (the send claims). Under the file's
    // lock, against the shared file as it is, the value is written only where no device holds the key.
    // Several keys are claimed in one write; the answers follow the keys' order (a key repeated is taken).
    // unavailable: the lock or the file could not be had, or the write failed; nothing was claimed.
    enum class Claim { claimed, taken, unavailable };
    QFuture<QList<Claim>> claimIfAbsentAsync(const QStringList& keys, const Value& value);
    // Under the lock, removes the key only while it still holds this value (a claim nobody took over).
    // False when the key held something else or the file could not be written.
    QFuture<bool> removeIfEqualAsync(const QString& key, const Value& value);

    // Read-modify-write of one key that several devices change (a list each adds to). Under the file's lock,
    // on the worker thread, change gets the key's value as the shared file holds it now (this device's
    // unwritten change to it counts first) and answers the value to write, or nothing to leave the key as it
    // is. change runs on the worker: it may use only what it was given and what it owns.
    //   written:     the value is in the file
    //   unchanged:   change answered nothing, or the value the key already holds
    //   unavailable: the lock or the file could not be had, or the write failed: change's answer is not in
    //                the file and nothing stays pending
    enum class Update { written, unchanged, unavailable };
    using Change = std::function<std::optional<Value>(const std::optional<Value>& current)>;
    struct Updated {
        Update outcome = Update::unavailable;
        std::optional<Value> value; // the key's value in the file afterwards (none when unavailable)
    };
    QFuture<Updated> updateAsync(const QString& key, Change change);

    // Writes pending changes and reads the shared file again, taking over other devices' changes (announced
    // as usual). True when the file could be read and everything pending written.
    QFuture<bool> synchronizeAsync();

    // Keeps the keys beginning with prefix in this device's copy as well, merged back by merge whenever the
    // shared file loses them (send markers are kept from the start).
    void keep(const QString& prefix, Merge merge);

    // Stops taking work: decisions not yet made are abandoned (their futures canceled, never decided without
    // the lock), and what is pending is written, waiting at most Options::closeWaitMs for the lock. Later
    // changes stay in memory. Called at quit; safe to call twice.
    void close();

signals:
    void changedExternally(const QStringList& changedKeys, KeyValueStore::ChangeReason reason);

private:
    using Entries = KeyValueFile::Entries;
    using Changes = KeyValueFile::Changes;
    struct Pending {
        std::optional<Value> value;
        quint64 generation = 0;
    };
    // One look at the file by the worker, applied on the GUI thread in the order taken.
    struct Report {
        Entries entries;
        QStringList changedByOthers;
        QMap<QString, quint64> written; // pending changes now in the file, by generation
        std::function<void()> finish;   // answers the operation's future once the copy shows the report
    };
    class Worker;

    template <typename T>
    std::optional<T> valueOf(const QString& key) const;
    void change(const QString& key, std::optional<Value> value);
    void post(std::function<void()> job);
    void scheduleFlush();
    // On the worker, holding m_fileMutex:
    Changes pendingToWrite(QMap<QString, quint64>* generations) const;
    void report(const KeyValueFile::View& view, const QMap<QString, quint64>& written, std::function<void()> finish = {});
    void readAndReport(std::function<void()> finish = {});
    enum class Write { ifPending, repair };
    KeyValueFile::Outcome writePending(const KeyValueFile::Decide& decide, const KeyValueFile::GiveUp& giveUp,
                                       std::function<void(KeyValueFile::Outcome)> answer, Write write = Write::ifPending);
    // On the GUI thread.
    void applyReports();
    void announce();
    void layPendingOverKnown();

    QString m_filePath;
    Options m_options;

    // The worker's side. m_fileMutex serializes the worker's jobs with closing.
    QMutex m_fileMutex;
    std::unique_ptr<KeyValueFile> m_file;
    quint64 m_writtenThrough = 0; // every pending change up to this generation is in the file
    QThread m_thread;
    Worker* m_worker = nullptr;
    std::atomic<bool> m_flushQueued{false};
    std::atomic<bool> m_closing{false};
    bool m_closed = false;

    // Shared: the worker copies the pending changes, the GUI thread alone changes them.
    mutable QMutex m_pendingMutex;
    QMap<QString, Pending> m_pending;
    QMutex m_reportMutex;
    QList<Report> m_reports;
    bool m_applyQueued = false; // guarded by m_reportMutex

    // The GUI thread's side.
    quint64 m_nextGeneration = 1;
    bool m_loaded = false;
    Entries m_known; // the file's entries as the worker last reported them
    Entries m_local; // m_known with m_pending laid over it
    QSet<QString> m_externalKeys; // changes by others not yet announced
    bool m_announceQueued = false;
};
