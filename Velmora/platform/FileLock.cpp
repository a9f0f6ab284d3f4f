#include "platform/FileLock.h"

#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

namespace {
// Holders keep a lock for about a millisecond: polled often at first, then less.
constexpr unsigned long kFirstPauseMs = 1;
constexpr unsigned long kLongestPauseMs = 20;
// Something that is not a lock file, set aside this often within one call, is being put back on purpose.
constexpr int kMaxSetAside = 3;
}

FileLock::FileLock(FolderHandle folder, QString name, FolderHandle::Access access)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
    , m_access(access)
{
}

FileLock::~FileLock()
{
    unlock();
}

bool FileLock::stillAtItsName() const
{
    struct stat held {};
    struct stat there {};
    return ::fstat(m_file.get(), &held) == 0 && m_folder.kindOf(m_name, &there) == FolderHandle::Kind::file
        && FolderHandle::Identity::of(held) == FolderHandle::Identity::of(there);
}

FileLock::Result FileLock::lock(QDeadlineTimer deadline, const GiveUp& giveUp)
{
    if (m_locked)
        return Result::locked;
    m_problem.clear();
    unsigned long pause = kFirstPauseMs;
    int setAside = 0;
    for (;;) {
        if (!m_file.isValid()) {
            FolderHandle::Opened opened = m_folder.openFile(m_name, O_RDWR | O_CREAT, FolderHandle::Links::refuse, m_access);
            if (opened.status != FolderHandle::Status::ok) {
                // Not ours to lock on: kept for a person to look at, and a lock file of ours made in its place.
                // A set-aside that failed because the name changed meanwhile is simply looked at again.
                if (opened.identity.isValid() && setAside < kMaxSetAside) {
                    ++setAside;
                    QString problem;
                    if (m_folder.setAside(m_name, opened.identity, &problem))
                        qWarning("Quellory: %s was set aside: %s", qPrintable(path()), qPrintable(opened.problem));
                    continue;
                }
                m_problem = QStringLiteral("cannot use %1 as a lock: %2").arg(path(), opened.problem);
                return Result::failed;
            }
            m_file = std::move(opened.descriptor);
        }
        if (::flock(m_file.get(), LOCK_EX | LOCK_NB) == 0) {
            FolderHandle::race(FolderHandle::Step::locked, m_name);
            // Only the file at the name counts: one removed or replaced meanwhile is opened anew.
            if (stillAtItsName()) {
                m_locked = true;
                return Result::locked;
            }
            m_file.reset();
            continue;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_problem = QStringLiteral("cannot lock %1: %2").arg(path(), QString::fromLocal8Bit(std::strerror(errno)));
            return Result::failed;
        }
        if (deadline.hasExpired() || (giveUp && giveUp()))
            return Result::busy;
        QThread::msleep(pause);
        pause = std::min(pause * 2, kLongestPauseMs);
    }
}

void FileLock::unlock()
{
    if (m_locked && m_file.isValid())
        ::flock(m_file.get(), LOCK_UN);
    m_locked = false;
}
