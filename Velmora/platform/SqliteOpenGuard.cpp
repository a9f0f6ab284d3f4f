/*
 * Routes every open(2) that SQLite's default VFS makes through guardedOpen, which keeps only
 * regular files, folders and the two devices SQLite opens itself. install swaps the VFS's "open"
 * system call once per process and keeps the previous call in g_open. guardedOpen calls that with
 * extra flags and then checks what it opened. open resolves links in the database's folders,
 * installs the guard, then opens with SQLITE_OPEN_NOFOLLOW.
 */
#include "platform/SqliteOpenGuard.h"

#include "platform/FolderHandle.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using OpenCall = int (*)(const char*, int, int);
OpenCall g_open = nullptr;

// Devices SQLite itself opens: randomness, and a placeholder for descriptors 0 to 2.
bool isSqlitesOwnDevice(const char* path)
{
    return std::strcmp(path, "/dev/urandom") == 0 || std::strcmp(path, "/dev/null") == 0;
}

int guardedOpen(const char* path, int flags, int mode)
{
    FolderHandle::race(FolderHandle::Step::opening, QString::fromLocal8Bit(path));
    // O_NOFOLLOW fails on a link at the last name, O_NONBLOCK keeps a FIFO from blocking the open,
    // and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = g_open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0)
        return fd;
    struct stat info {};
    // Checked with fstat on the descriptor, so the test applies to the object actually opened; a
    // failed fstat refuses it too.
    const bool allowed = ::fstat(fd, &info) == 0
        && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || (S_ISCHR(info.st_mode) && isSqlitesOwnDevice(path)));
    if (!allowed) {
        qWarning("Quellory: not opening %s: it is %s, not a regular file", path, qPrintable(FolderHandle::describe(info.st_mode)));
        ::close(fd);
        // Set after close, which could otherwise overwrite it.
        errno = ENXIO;
        return -1;
    }
    // SQLite reads and locks as with any file it opened blocking.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

} // namespace

void SqliteOpenGuard::install()
{
    static std::once_flag once;
    // call_once also keeps a second swap from reading guardedOpen back as g_open.
    std::call_once(once, [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall) {
            qWarning("Quellory: SQLite's file system layer cannot be guarded");
            return;
        }
        g_open = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
        if (!g_open || vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&guardedOpen)) != SQLITE_OK) {
            g_open = nullptr;
            qWarning("Quellory: SQLite's file system layer cannot be guarded");
        }
    });
}

int SqliteOpenGuard::open(const QString& path, sqlite3** db, int flags)
{
    install();
    const QFileInfo file(path);
    // An empty canonical path means the folder does not exist, and the absolute path is then used
    // unresolved; e.g. "/home/u/n/db" with n linking to "/srv/n" becomes "/srv/n/db".
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    const QString resolved = folder.isEmpty() ? file.absoluteFilePath() : folder + u'/' + file.fileName();
    return sqlite3_open_v2(QFile::encodeName(resolved).constData(), db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
}
