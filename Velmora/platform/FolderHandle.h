#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>

// A folder opened once and then used through its descriptor: whatever is below it is opened relative to it
// (openat), so a folder renamed, removed or swapped for a link after it was opened can no longer redirect
// a read or a write. The one place where the app opens, reads, replaces, lists and sets aside files, with
// one rule for each:
//  - open: without blocking (a FIFO or a device there never stops the caller) and, below a folder, without
//    following a link; what was opened is then looked at, and only a regular file is a file;
//  - walk: each level of a folder below this one is opened relative to the one above, never through a link,
//    and later calls use the descriptor, never the path again;
//  - replace: a temporary file beside the target (created exclusively, never through a link) is written,
//    synced, renamed over the target, and the folder synced, so a reader or a crash sees the old file or
//    the new one, never half of one;
//  - set aside: a damaged or foreign file is renamed to "<name>.bad-<UTC stamp>", never over anything, and
//    only when it is still the file that was looked at: nothing of the user's is ever deleted.
//
// Handles are cheap to copy (copies share the descriptor) and safe to use from any thread. Calls may wait
// on a slow or hung file system (fsync, a network mount): callers keep them off the GUI thread where that
// matters.
class FolderHandle {
public:
    enum class State {
        open,
        missing, // the folder, or a level on the way to it, is not there
        covered, // something else stands where a folder should be: a link, a file, a FIFO
        failed,  // it could not be opened (access, an I/O error, a mount that does not answer)
    };

    // Who may read what is made: the owner only (personal data); whoever the folder lets in (its umask and
    // default ACL: a folder relatives under other accounts share); or, for a file replaced, the mode the
    // old file had (owner only for a new one).
    enum class Access { ownerOnly, asFolderAllows, keepOrOwnerOnly };

    // A link at a file's own name is refused (the rule), or followed to a regular file where the user's
    // own tools link files (calendars, address books, the app's own settings).
    enum class Links { follow, refuse };

    // What a file name stands for: "the same file" is the same inode on the same device.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        bool isValid() const { return inode != 0; }
        friend bool operator==(const Identity&, const Identity&) = default;
        static Identity of(const struct stat& info) { return {info.st_dev, info.st_ino}; }
    };

    enum class Status { ok, missing, unreadable };
    struct Read {
        Status status = Status::missing;
        QByteArray bytes;      // empty unless status is ok
        QString problem;       // why the file is unreadable, for a log line
        bool tooLarge = false;
        Identity identity;     // of what stood at the name (also when unreadable): what setAside may move
        struct stat info {};   // of what was read, when status is ok
    };

    enum class Kind { missing, file, folder, link, other };
    struct Entry {
        QString name;
        Kind kind = Kind::other;
    };

    // Owns one open descriptor; closes it when it goes.
    class Descriptor {
    public:
        Descriptor() = default;
        explicit Descriptor(int fd) : m_fd(fd) {}
        Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
        Descriptor& operator=(Descriptor&& other) noexcept;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor();
        int get() const { return m_fd; }
        bool isValid() const { return m_fd >= 0; }
        void reset();
        int release(); // the descriptor, no longer closed by this object

    private:
        int m_fd = -1;
    };

    // A file opened by openFile: the descriptor (of a regular file) when status is ok.
    struct Opened {
        Status status = Status::missing;
        Descriptor descriptor;
        QString problem;
        Identity identity; // of what stood at the name, also when it was refused
        struct stat info {};
    };

    FolderHandle() = default; // no folder: missing

    // The folder at path. Links on the way are followed: the path names the user's own place (a data folder,
    // a share they chose), not something a relative can plant.
    static FolderHandle open(const QString& path);
    // The same, making the folder and the missing ones above it first; folders that exist keep their mode.
    static FolderHandle make(const QString& path, Access access);

    // The folder relative (a/b/c) below this one, each level opened from the one above it, never through a
    // link. With make, missing levels are made. ".." and "." are never walked.
    FolderHandle folder(const QString& relative) const;
    FolderHandle makeFolder(const QString& relative, Access access) const;

    State state() const { return m_state; }
    bool isOpen() const { return m_state == State::open; }
    // Why the folder is not open, naming the level that stopped the walk.
    QString problem() const { return m_problem; }
    // The path the folder was reached by, for messages; never used to reach it again.
    QString path() const { return m_path; }
    int descriptor() const { return m_fd ? m_fd->get() : -1; }
    Identity identity() const;

    // The regular file name in this folder, at most maxBytes of it, read without blocking.
    Read read(const QString& name, qint64 maxBytes, Links links = Links::refuse) const;

    // The same for the file at path, a place of the user's own: links on the way are followed (and at the
    // file itself, with Links::follow). For the app's own files, without opening each folder first.
    static Read readPath(const QString& path, qint64 maxBytes, Links links);

    // Opens the file name in this folder for the caller's own use: flags are open(2)'s access and O_CREAT
    // (a file made takes access's mode); the descriptor is only given for a regular file.
    Opened openFile(const QString& name, int flags, Links links = Links::refuse,
                    Access access = Access::ownerOnly) const;

    // What stands at name, not following a link.
    Kind kindOf(const QString& name, struct stat* info = nullptr) const;
    // Every entry but "." and ".."; nullopt (with problem) when the folder cannot be listed.
    std::optional<QList<Entry>> entries(QString* problem = nullptr) const;

    // Whether a write waits for the disk. Synced is the rule. Unsynced is for files written by the thousand
    // that a later pass makes again when they are lost (calendar events): still replaced in one step, but a
    // power cut may leave the old file or an empty one.
    enum class Durability { synced, unsynced };

    // Replaces name with bytes in one step (see above). On failure the old file is left as it was and error
    // (when given) says why.
    bool write(const QString& name, const QByteArray& bytes, Access access, QString* error = nullptr,
               Durability durability = Durability::synced) const;

    // Renames name aside to "<name>.bad-<UTC stamp>" ("-<n>" added when that is taken), only when it is
    // still the file checked: the new name, or nullopt (with problem) when nothing was moved.
    std::optional<QString> setAside(const QString& name, const Identity& checked, QString* problem = nullptr) const;

    // Removes the name itself (a link, never what it points to). True when it is gone.
    bool remove(const QString& name, QString* problem = nullptr) const;

    // Flushes the folder's entries (names made, renamed, removed) to the disk.
    bool sync() const;

    // A name write() gives its temporary files: "<name>.tmp-<32 hex digits>".
    static bool isTemporaryName(const QString& name);
    // What an entry of this kind is called in messages ("a link", "a FIFO", ...).
    static QString describe(mode_t mode);

    // For tests: called at each moment another process could change the folder under a call, so a test
    // can do so there (swap a folder for a link, a file for a FIFO). name is the entry the call is about
    // (the path, for opening). None in the app.
    enum class Step {
        opened,       // name (a file or a folder level) was opened and is about to be looked at and used
        replacing,    // the temporary file for name is written and about to be renamed over it
        settingAside, // name is about to be renamed aside
        locked,       // the lock file name was locked and is about to be compared with what is at its name
        opening,      // a path is about to be opened by name (SQLite's files)
    };
    using RaceHook = std::function<void(Step step, const QString& name)>;
    static void setRaceHook(RaceHook hook);
    static void race(Step step, const QString& name);

private:
    FolderHandle(std::shared_ptr<const Descriptor> fd, QString path);
    static FolderHandle notOpen(State state, QString path, QString problem);
    FolderHandle child(const QString& name, std::optional<Access> make) const;
    QString pathOf(const QString& name) const;

    std::shared_ptr<const Descriptor> m_fd;
    QString m_path;
    State m_state = State::missing;
    QString m_problem;
};
