#pragma once

#include "platform/JsonFileCache.h"
#include "platform/PrivateFile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <variant>

class QFileSystemWatcher;
class QTimer;

// The key-value store shared by the user's devices: one JSON file ($DATA/Velmora/cloud/kvs.json for the
// app) that every instance using the same folder reads and writes, each instance acting as one device.
//
// Every change is written at once: lock the file (flock on "<file>.lock" beside it, kept open), read it again,
// lay this instance's changed keys over it and replace it atomically, so concurrent writers lose nothing.
// The lock file holds nothing and is never synced; only the data file is. Something else at the lock's path
// (a FIFO, a link, a folder) is never opened blocking: it is set aside and a lock file of our own takes its
// place. A watcher notices
// writes of other processes or instances and raises changedExternally with the keys whose values differ
// from what this instance last saw; an instance's own writes never raise it. Bursts are merged into one
// signal. Main thread only.
//
// File layout: {"entries": {"<key>": {"<type>": <value>}}, "lastWrite": {"writer": "<id>", "sequence": n}}
// with the types "number" (double), "data" (base64 text), "string" and "bool". The file is parsed again only
// when its bytes changed; a file larger than maxFileBytes is refused like an unreadable one (logged, set
// aside at the next write).
class KeyValueStore : public QObject {
    Q_OBJECT
public:
    enum class ChangeReason { serverChange, initialSyncChange, quotaViolationChange, accountChange };
    Q_ENUM(ChangeReason)

    using Value = std::variant<double, QByteArray, QString, bool>;

    // Many times what the app keeps there (settings and a week of send markers).
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;

    explicit KeyValueStore(QString filePath, QObject* parent = nullptr);
    ~KeyValueStore() override;

    // The app's instance, on $DATA/Velmora/cloud/kvs.json; created on first use.
    static KeyValueStore& shared();
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

    bool contains(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;

    // Setters and remove change the local copy at once and write the file; a write that fails (lock not
    // obtained, disk error) keeps the change pending and retries on the next write or synchronize().
    // A number that is not finite cannot be stored and is ignored.
    void setData(const QString& key, const QByteArray& value);
    void setNumber(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void remove(const QString& key);

    // Compare-and-set for keys that must be owned by one device at a time (the send claims). Under the file's
    // lock it reads the shared file again; the value is written only when no device holds the key there.
    // Several keys are claimed under one lock and written in one go; the answers follow the keys' order.
    enum class Claim { claimed, taken, unavailable };
    QList<Claim> claimIfAbsent(const QStringList& keys, const Value& value);
    Claim claimIfAbsent(const QString& key, const Value& value) { return claimIfAbsent(QStringList{key}, value).first(); }
    // Under the lock, removes the key only while it still holds this value (a claim nobody took over).
    // False when the key held something else or the file could not be written.
    bool removeIfEqual(const QString& key, const Value& value);

    // Read-modify-write of one key that several devices change (a list each adds to). Under the file's lock,
    // change gets the key's value as the shared file holds it now (this device's unwritten change to it
    // counts first) and answers the value to write, or nothing to leave the key as it is.
    //   written:     the value is in the file
    //   unchanged:   change answered nothing
    //   pending:     change answered a value that could not be written; it stays pending like a setter's
    //   unavailable: the lock or the file could not be had; change was not called
    enum class Update { written, unchanged, pending, unavailable };
    using Change = std::function<std::optional<Value>(const std::optional<Value>& current)>;
    Update update(const QString& key, const Change& change);

    // Every entry: double, QByteArray, QString or bool values.
    QVariantMap snapshot() const;

    // Writes pending changes and reads the shared file again. False when the file could not be read or
    // written; the local copy then stays as it was.
    bool synchronize();

signals:
    void changedExternally(const QStringList& changedKeys, KeyValueStore::ChangeReason reason);

private:
    using Entries = QMap<QString, Value>;
    struct FileState {
        Entries entries;
        QString writer;
        qint64 sequence = -1;
    };
    template <typename T>
    std::optional<T> valueOf(const QString& key) const;
    void change(const QString& key, std::optional<Value> value);
    bool flush();
    // Takes the file's lock (waiting a while for another writer); false when it cannot be had.
    bool lock();
    void unlock();
    class Locked;
    bool writeLocked();
    PrivateFile::Status readFile();
    void takeOver(const Entries& fileEntries);
    void adopt(const Entries& fileEntries);
    void layPendingOverKnown();
    void noteExternal(const Entries& before, const Entries& after);
    void salvageMarkers();
    Entries withSalvaged(Entries entries) const;
    void onWatcherEvent();
    void settle();
    void watchFile();

    QString m_filePath;
    int m_lockFd = -1; // the lock file, kept open; flock'd only while writing
    JsonFileCache m_file;
    PrivateFile::Status m_fileStatus = PrivateFile::Status::missing; // the file as last read or written:
    QJsonObject m_fileEntries;                                          // its "entries" as stored
    FileState m_fileState;                                              // and decoded
    QString m_writerId;
    qint64 m_sequence = 0;
    Entries m_known;                            // the file's entries as this instance last read or wrote them
    QMap<QString, std::optional<Value>> m_pending; // own changes not yet written (nullopt = removed)
    Entries m_local;                            // m_known with m_pending laid over it
    QSet<QString> m_externalKeys;               // external changes noticed, not yet announced
    Entries m_salvaged;                         // send markers made out in unreadable versions of the file
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_settleTimer = nullptr;
};
