#pragma once

#include "platform/FolderHandle.h"

#include <QDeadlineTimer>
#include <QString>

#include <functional>

// An exclusive lock between processes (and between objects of one process) on a lock file in a folder: an
// flock on the file, which the kernel lets go of when the holder ends, however it ends. Taking it costs no
// write and no sync.
//
// The lock file is opened through the folder's handle without following a link and without blocking, and
// only a regular file will do: anything else at its name (a FIFO, a link, a folder) is set aside by the one
// rule (FolderHandle::setAside) and a lock file of our own made in its place. After locking, the file at
// the name must still be the one locked (same inode): one removed or replaced meanwhile is opened and
// locked anew, so two holders never lock two different files.
//
// The file stays open between locks (unlock() only lets go of the lock), so a lock taken often costs one
// system call. lock() waits; it may be called from any thread, and one that must not wait (the GUI thread)
// passes an expired deadline or runs it on a worker. One object is used by one thread at a time.
class FileLock {
public:
    FileLock(FolderHandle folder, QString name, FolderHandle::Access access = FolderHandle::Access::ownerOnly);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    enum class Result {
        locked,
        busy,   // another holder kept it until the deadline, or until giveUp said so
        failed, // the lock file cannot be had (see problem)
    };
    // Asked between tries while another holder has the lock: true to stop waiting.
    using GiveUp = std::function<bool()>;
    // Takes the lock, trying until the deadline (at least once) or until giveUp answers true.
    Result lock(QDeadlineTimer deadline, const GiveUp& giveUp = {});
    Result tryLock() { return lock(QDeadlineTimer(0)); }
    // Lets go of the lock; the file stays open for the next lock.
    void unlock();
    bool isLocked() const { return m_locked; }

    QString problem() const { return m_problem; }
    QString path() const { return m_folder.path() + u'/' + m_name; }
    // The lock file while it is open: its holder may keep a note in it.
    int descriptor() const { return m_file.get(); }

private:
    bool stillAtItsName() const;

    FolderHandle m_folder;
    QString m_name;
    FolderHandle::Access m_access;
    FolderHandle::Descriptor m_file;
    bool m_locked = false;
    QString m_problem;
};
