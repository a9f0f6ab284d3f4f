#pragma once

#include "platform/FileLock.h"
#include "platform/FolderHandle.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

// The shared key-value file as one device sees it, and everything done to it on disk: reading, locking,
// merging this device's changes into what others wrote, replacing it atomically, and this device's own copy
// of the keys that must survive the shared file being damaged.
//
// A shared folder breaks files in ways this device cannot prevent: a sync tool leaves a torn copy, someone
// deletes the file, a backup or a sync conflict brings back an older one. So this device keeps, in its own
// data folder, the kept keys (send markers and whatever else is registered) as it last read them, with the
// file's version; whenever the shared file is damaged, missing or older than one already seen, what it lost
// is merged back: everything this device knew, the kept keys by their merge rule, and every whole entry still
// in a torn file.
//
// Does file input and output: used on the key-value store's worker thread only, one caller at a time.
class KeyValueFile {
public:
    using Value = std::variant<double, QByteArray, QString, bool>;
    using Entries = QMap<QString, Value>;
    using Changes = QMap<QString, std::optional<Value>>; // nullopt: remove the key
    // The value to hold for a kept key, from the shared file's (absent when it lost the key) and this
    // device's copy. Runs on the worker thread.
    using Merge = std::function<Value(const std::optional<Value>& inFile, const Value& kept)>;
    // Under the lock: the changes to write, chosen against the file's entries as they are and this device's
    // own changes going out with them. Runs on the worker thread.
    using Decide = std::function<Changes(const Entries& file, const Changes& own)>;
    // Asked while waiting for the lock: true to stop waiting.
    using GiveUp = std::function<bool()>;

    // Many times what the app keeps there (settings and a week of send markers).
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;

    // keptCopyPath empty: no copy is kept (only the last read is merged back, for as long as this runs).
    KeyValueFile(QString path, QString keptCopyPath);
    ~KeyValueFile();
    KeyValueFile(const KeyValueFile&) = delete;
    KeyValueFile& operator=(const KeyValueFile&) = delete;

    struct View {
        Entries entries;            // the file's entries, with what it lost merged back
        QStringList changedByOthers; // keys whose values differ from the previous view (the first: every key)
        bool readable = true;       // the file could be read, or is not there yet
        bool needsRepair = false;   // the file lost something this device still knows
    };

    // The file as it is now; reads without the lock (writers replace it whole).
    View read();

    enum class Outcome { done, failed, abandoned };
    // Takes the lock (waiting until it is free, or until giveUp says so), reads the file, lays own and then
    // what decide chooses over it and replaces the file when that changes anything or the file needs
    // repair. done: the file holds every change; failed: the lock or the file could not be had, or the
    // write failed (nothing was written, decide's answer included); abandoned: given up while waiting,
    // decide was not called. view is the file as read under the lock, or as written.
    Outcome write(const Changes& own, const Decide& decide, const GiveUp& giveUp, View* view);

    // Keeps the keys beginning with prefix in this device's copy, merged back by merge. Send markers
    // ("sent." and "headsup.") are kept from the start: the file's value wins, else the kept one.
    void keep(const QString& prefix, Merge merge);

    QString path() const { return m_path; }

private:
    enum class State { ok, missing, damaged };
    struct Seen {
        QString writer;
        qint64 sequence = -1;
        qint64 version = 0;
        bool operator==(const Seen&) const = default;
    };
    struct Parsed {
        State state = State::missing;
        QJsonObject raw;       // the file's "entries" as stored
        Entries entries;       // those that decode, or every whole entry of a damaged file
        Seen seen;
    };
    enum class Lock { held, failed, abandoned };

    const Parsed& parse();
    Entries mergedBack(Entries base) const;
    bool isKept(const QString& key) const;
    void loadKeptCopy();
    void saveKeptCopy(const Entries& entries);
    Lock lock(const GiveUp& giveUp);
    void unlock();

    QString m_path;
    QString m_keptCopyPath;
    QString m_writerId;
    qint64 m_sequence = 0;   // this device's last write
    std::optional<FileLock> m_lock;       // its file kept open; locked only while writing
    FolderHandle::Identity m_lockFolder;  // the folder m_lock is in
    FolderHandle::Identity m_read;        // the file last read: the one a set-aside may move

    bool m_bytesKnown = false;
    QByteArray m_bytes;      // the file as last read or written, to parse only what changed
    QString m_problem;       // why it could not be read
    Parsed m_parsed;

    Entries m_known;          // the last view: everything this device knows the file to hold
    Seen m_lastSeen;          // the last good file read or written
    bool m_seenAny = false;
    qint64 m_highestVersion = 0;

    bool m_keptLoaded = false;
    QList<QPair<QString, Merge>> m_kept; // prefixes kept, with their merge rules
    Entries m_keptCopy;                   // the copy as on disk
    qint64 m_keptVersion = 0;
};
