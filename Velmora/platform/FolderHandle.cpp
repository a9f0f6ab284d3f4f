/*
 * Gives folder-relative file operations on a held directory descriptor: a folder is opened once,
 * and its children, files, listings, writes, set-asides and removals all go through openat-family
 * calls on that descriptor, so a folder renamed or replaced after opening does not redirect them.
 * Handles share the descriptor through a shared_ptr to a const Descriptor, so a copied handle
 * keeps the same open folder. A handle that could not be opened carries its state (missing,
 * covered, failed), its path and a problem text, which later calls report instead of acting. Files
 * count only when fstat says regular, and writes go to a random temporary name that is then
 * renamed over the target. A process-wide race hook, behind a mutex and an atomic flag, is called
 * at named steps between a check and the act that relies on it.
 */
#include "platform/FolderHandle.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Longest file name the file systems we meet take, in bytes.
constexpr qsizetype kMaxNameBytes = 255;
// Temporary names are the target name, then this mark, then kTemporaryDigits lower-case hex
// digits; isTemporaryName recognises exactly that shape, so the mark, the digit count and
// randomDigits must stay in step.
const QString kTemporaryMark = QStringLiteral(".tmp-");
constexpr qsizetype kTemporaryDigits = 32;
// A stamp is taken once a second: after this many names of the same second, something is wrong.
constexpr int kMaxAsideAttempts = 100;

// Read without the mutex on every race() call, so with no hook installed a call costs one relaxed
// load; it is only changed under the mutex, together with the hook.
std::atomic_bool g_raceHookSet = false;

// Function-local statics, so the mutex and the hook are built on first use whatever the order of
// static initialisation.
QMutex& raceHookMutex()
{
    static QMutex mutex;
    return mutex;
}

FolderHandle::RaceHook& raceHook()
{
    static FolderHandle::RaceHook hook;
    return hook;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// One name in one folder: no separator, not "." or "..", nothing that would reach elsewhere.
bool isPlainName(const QString& name)
{
    // A NUL is refused because the encoded name is passed on as a C string and would end there,
    // naming some other file.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(QChar(0));
}

mode_t fileMode(FolderHandle::Access access)
{
    // Owner-only gives files 0600 and folders 0700; asFolderAllows gives 0666 and 0777, which the
    // process umask then narrows as open and mkdir always do.
    return access == FolderHandle::Access::asFolderAllows ? 0666 : 0600;
}

mode_t folderMode(FolderHandle::Access access)
{
    return access == FolderHandle::Access::asFolderAllows ? 0777 : 0700;
}

// name with a suffix, its own part shortened (never mid-character) so the whole stays a valid file name.
QByteArray withSuffix(const QString& name, const QByteArray& suffix)
{
    // Example: a 250-byte name with ".tmp-" and 32 digits (37 bytes): room is 218, so the name is
    // cut to 218 bytes, moved back while the byte at the cut is a UTF-8 continuation byte
    // (10xxxxxx), and the whole stays at most 255 bytes.
    QByteArray encoded = QFile::encodeName(name);
    const qsizetype room = kMaxNameBytes - suffix.size();
    if (encoded.size() > room) {
        qsizetype cut = room;
        while (cut > 0 && (uchar(encoded.at(cut)) & 0xC0) == 0x80)
            --cut; // the byte at cut continues a character: keep that character out whole
        encoded.truncate(cut);
    }
    return encoded + suffix;
}

QByteArray randomDigits()
{
    // Each 32-bit word becomes 8 hex digits, so kTemporaryDigits / 8 = 4 words give the 32 digits.
    quint32 words[kTemporaryDigits / 8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

bool writeAll(int fd, const QByteArray& bytes)
{
    // Loops because write may take only part of the bytes; EINTR is retried, and a return of 0
    // counts as failure rather than looping with no progress.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

FolderHandle::Kind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return FolderHandle::Kind::file;
    if (S_ISDIR(mode))
        return FolderHandle::Kind::folder;
    if (S_ISLNK(mode))
        return FolderHandle::Kind::link;
    return FolderHandle::Kind::other;
}

} // namespace

// Closes what this one held before taking the other's descriptor, and leaves the other at -1 so
// its destructor closes nothing; self-assignment is skipped, as reset() would otherwise close the
// descriptor being kept.
FolderHandle::Descriptor& FolderHandle::Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FolderHandle::Descriptor::~Descriptor()
{
    reset();
}

// Hands the descriptor to the caller, who must close it; write uses this so the result of close
// itself can be checked.
int FolderHandle::Descriptor::release()
{
    return std::exchange(m_fd, -1);
}

void FolderHandle::Descriptor::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

FolderHandle::FolderHandle(std::shared_ptr<const Descriptor> fd, QString path)
    : m_fd(std::move(fd))
    , m_path(std::move(path))
    , m_state(State::open)
{
}

// A handle with no descriptor: only the state, path and problem text, which the other methods
// report instead of acting.
FolderHandle FolderHandle::notOpen(State state, QString path, QString problem)
{
    FolderHandle handle;
    handle.m_state = state;
    handle.m_path = std::move(path);
    handle.m_problem = std::move(problem);
    return handle;
}

QString FolderHandle::describe(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("a file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

// An empty hook clears the flag, so race() goes back to returning at once.
void FolderHandle::setRaceHook(RaceHook hook)
{
    const QMutexLocker locker(&raceHookMutex());
    raceHook() = std::move(hook);
    g_raceHookSet = bool(raceHook());
}

// The hook is copied under the mutex and called outside it, so a hook that blocks, or that itself
// calls setRaceHook, cannot deadlock on the mutex.
void FolderHandle::race(Step step, const QString& name)
{
    if (!g_raceHookSet.load(std::memory_order_relaxed))
        return;
    RaceHook hook;
    {
        const QMutexLocker locker(&raceHookMutex());
        hook = raceHook();
    }
    if (hook)
        hook(step, name);
}

// A root of "/" gives "/name" rather than "//name".
QString FolderHandle::pathOf(const QString& name) const
{
    return m_path.endsWith(u'/') ? m_path + name : m_path + u'/' + name;
}

FolderHandle::Identity FolderHandle::identity() const
{
    struct stat info {};
    if (!isOpen() || ::fstat(descriptor(), &info) != 0)
        return {};
    return Identity::of(info);
}

FolderHandle FolderHandle::open(const QString& path)
{
    // Opens by full path and follows links anywhere in it, unlike child; the path is made absolute
    // and cleaned first so the stored path is stable. ENOENT gives missing, ENOTDIR (something on
    // the path is not a folder) gives covered, anything else failed.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const int fd = ::open(QFile::encodeName(clean).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT)
            return notOpen(State::missing, clean, QStringLiteral("%1 is missing").arg(clean));
        if (code == ENOTDIR)
            return notOpen(State::covered, clean, QStringLiteral("%1 is not a folder").arg(clean));
        return notOpen(State::failed, clean, QStringLiteral("%1: %2").arg(clean, systemError(code)));
    }
    return FolderHandle(std::make_shared<const Descriptor>(fd), clean);
}

// Makes missing folders top down by recursing on the parent first. Example: make("/a/b/c") with
// only /a there: c is missing, so make("/a/b") opens /a, makes /a/b; then /a/b/c is made. A parent
// that is there but cannot be opened is returned as it is; recursion ends at "/", whose parent
// path is itself.
FolderHandle FolderHandle::make(const QString& path, Access access)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    FolderHandle opened = open(clean);
    if (opened.state() != State::missing)
        return opened;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean) {
        const FolderHandle above = make(parent, access);
        if (!above.isOpen())
            return above;
    }
    // Another process may make the same folder at the same moment.
    if (::mkdir(QFile::encodeName(clean).constData(), folderMode(access)) != 0 && errno != EEXIST)
        return notOpen(State::failed, clean, QStringLiteral("cannot create %1: %2").arg(clean, systemError(errno)));
    // The final open decides: after EEXIST, a non-folder at the name is reported as covered.
    return open(clean);
}

FolderHandle FolderHandle::folder(const QString& relative) const
{
    // Walks one part at a time through child without making anything; the first part that fails
    // ends the walk and its not-open handle, with that part's path, is returned. Empty parts are
    // skipped, so an empty relative gives this handle back, and ".." is refused by isPlainName.
    FolderHandle current = *this;
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        current = current.child(part, std::nullopt);
        if (!current.isOpen())
            break;
    }
    return current;
}

FolderHandle FolderHandle::makeFolder(const QString& relative, Access access) const
{
    // Like folder, but each missing part is made with the given access before it is opened.
    FolderHandle current = *this;
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        current = current.child(part, access);
        if (!current.isOpen())
            break;
    }
    return current;
}

FolderHandle FolderHandle::child(const QString& name, std::optional<Access> make) const
{
    // A not-open handle passes itself through, so chained calls report the first failure.
    if (!isOpen())
        return *this;
    const QString path = pathOf(name);
    if (!isPlainName(name))
        return notOpen(State::failed, path, QStringLiteral("%1 is not a folder name").arg(path));
    const QByteArray encoded = QFile::encodeName(name);
    // O_NOFOLLOW refuses a link at the name rather than following it, and O_DIRECTORY makes
    // anything else that is not a folder fail.
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(descriptor(), encoded.constData(), flags);
    // Made only when asked and only when nothing is at the name; EEXIST from a folder made
    // meanwhile falls through to the second open.
    if (fd < 0 && errno == ENOENT && make) {
        // Another process may make the same folder at the same moment.
        if (::mkdirat(descriptor(), encoded.constData(), folderMode(*make)) != 0 && errno != EEXIST)
            return notOpen(State::failed, path, QStringLiteral("cannot create %1: %2").arg(path, systemError(errno)));
        fd = ::openat(descriptor(), encoded.constData(), flags);
    }
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT)
            return notOpen(State::missing, path, QStringLiteral("%1 is missing").arg(path));
        // ELOOP is what O_NOFOLLOW gives for a link, ENOTDIR what O_DIRECTORY gives for other
        // things; fstatat without following names what it is for the message.
        if (code == ELOOP || code == ENOTDIR) {
            struct stat info {};
            const QString what = ::fstatat(descriptor(), encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
                ? describe(info.st_mode)
                : QStringLiteral("not a folder");
            return notOpen(State::covered, path, QStringLiteral("%1 is %2, not a folder").arg(path, what));
        }
        return notOpen(State::failed, path, QStringLiteral("%1: %2").arg(path, systemError(code)));
    }
    // Owned before the race step and the check below, so every return closes the descriptor.
    auto owned = std::make_shared<const Descriptor>(fd);
    race(Step::opened, name);
    struct stat info {};
    // Checked on the descriptor itself, so what counts is what was actually opened, not what the
    // name holds now.
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode))
        return notOpen(State::covered, path, QStringLiteral("%1 is not a folder").arg(path));
    return FolderHandle(std::move(owned), path);
}

namespace {

// Opens name relative to folder (a descriptor, or AT_FDCWD for a path) without blocking, and keeps it only
// when it is a regular file.
FolderHandle::Opened openIn(int folder, const QString& name, int flags, FolderHandle::Links links, mode_t mode)
{
    using Status = FolderHandle::Status;
    // Returned as built, with an empty descriptor, when nothing is at the name (ENOENT); callers
    // take that as missing.
    FolderHandle::Opened opened;
    const QByteArray encoded = QFile::encodeName(name);
    const bool refuse = links == FolderHandle::Links::refuse;
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
    const int fd = ::openat(folder, encoded.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (refuse ? O_NOFOLLOW : 0), mode);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT)
            return opened;
        // Identity is set only when something other than a regular file stands at the name, which
        // lets a caller set exactly that thing aside; a plain permission error leaves it unset.
        opened.status = Status::unreadable;
        // What stands there (a link refused, a socket that cannot be opened): said rather than the bare
        // error, and noted so it can be set aside.
        struct stat info {};
        if (::fstatat(folder, encoded.constData(), &info, refuse ? AT_SYMLINK_NOFOLLOW : 0) == 0 && !S_ISREG(info.st_mode)) {
            opened.problem = QStringLiteral("it is %1, not a regular file").arg(FolderHandle::describe(info.st_mode));
            opened.identity = FolderHandle::Identity::of(info);
        } else {
            opened.problem = systemError(code);
        }
        return opened;
    }
    // Wrapped at once so each early return below closes it.
    FolderHandle::Descriptor descriptor(fd);
    FolderHandle::race(FolderHandle::Step::opened, name);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        opened.status = Status::unreadable;
        opened.problem = systemError(errno);
        return opened;
    }
    // Recorded even for a non-regular file, again so that exactly this thing can be set aside.
    opened.identity = FolderHandle::Identity::of(info);
    if (!S_ISREG(info.st_mode)) {
        opened.status = Status::unreadable;
        opened.problem = QStringLiteral("it is %1, not a regular file").arg(FolderHandle::describe(info.st_mode));
        return opened;
    }
    opened.status = Status::ok;
    opened.info = info;
    opened.descriptor = std::move(descriptor);
    return opened;
}

// The bytes of an opened file, at most maxBytes of them.
FolderHandle::Read readOpened(FolderHandle::Opened opened, qint64 maxBytes)
{
    // A failed open passes its status, problem and identity straight through.
    FolderHandle::Read read;
    read.status = opened.status;
    read.problem = opened.problem;
    read.identity = opened.identity;
    if (opened.status != FolderHandle::Status::ok)
        return read;
    // Marks the read unreadable and returns it; tooLarge lets callers tell a size cap from an I/O
    // error.
    const auto refused = [&read](const QString& problem, bool tooLarge) {
        read.status = FolderHandle::Status::unreadable;
        read.problem = problem;
        read.tooLarge = tooLarge;
        return read;
    };
    const struct stat& info = opened.info;
    if (info.st_size > maxBytes)
        return refused(QStringLiteral("it holds %1 bytes, more than the %2 a file of this kind may have")
                           .arg(qint64(info.st_size))
                           .arg(maxBytes),
                       true);

    // Read up to one byte past the limit, so a file that grew after the look above is refused too.
    QByteArray bytes;
    // One byte more than the stat size: a read that fills the buffer means the file grew, and the
    // loop grows the buffer.
    bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > maxBytes)
                return refused(QStringLiteral("it grew past %1 bytes while being read").arg(maxBytes), true);
            // Grows to double plus 4 KiB, never past maxBytes + 1. Example: cap 1 MiB, stat said
            // 10 bytes, buffer 11; if the file grew, the full 11 becomes min(1048577, 4118) = 4118
            // and reading goes on. A buffer full at maxBytes + 1 is refused at the next pass.
            bytes.resize(std::min<qint64>(maxBytes + 1, qint64(used) * 2 + 4096));
        }
        const ssize_t got = ::read(opened.descriptor.get(), bytes.data() + used, size_t(bytes.size() - used));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return refused(systemError(errno), false);
        }
        if (got == 0)
            break;
        used += got;
    }
    if (used > maxBytes)
        return refused(QStringLiteral("it grew past %1 bytes while being read").arg(maxBytes), true);
    // A file that shrank gives its shorter bytes, while info keeps the size from before the read.
    bytes.truncate(used);
    read.bytes = std::move(bytes);
    read.info = info;
    return read;
}

} // namespace

// A missing folder without O_CREAT reads like a missing file; with O_CREAT, or with a covered or
// failed folder, the file is unreadable with the folder's problem, as nothing can be made there.
FolderHandle::Opened FolderHandle::openFile(const QString& name, int flags, Links links, Access access) const
{
    Opened opened;
    if (!isOpen()) {
        // No folder, no file; anything else in the folder's place makes the file unreadable.
        if (m_state == State::missing && !(flags & O_CREAT))
            return opened;
        opened.status = Status::unreadable;
        opened.problem = m_problem;
        return opened;
    }
    if (!isPlainName(name)) {
        opened.status = Status::unreadable;
        opened.problem = QStringLiteral("not a file name");
        return opened;
    }
    return openIn(descriptor(), name, flags, links, fileMode(access));
}

FolderHandle::Read FolderHandle::read(const QString& name, qint64 maxBytes, Links links) const
{
    return readOpened(openFile(name, O_RDONLY, links), maxBytes);
}

// Resolved from the process's working folder (AT_FDCWD) rather than a held folder; mode 0 matters
// only with O_CREAT, which is not passed.
FolderHandle::Read FolderHandle::readPath(const QString& path, qint64 maxBytes, Links links)
{
    return readOpened(openIn(AT_FDCWD, path, O_RDONLY, links, 0), maxBytes);
}

// Looks at the name itself without following a link; a name that is not plain or cannot be looked
// at reads as missing, and out is filled only on success.
FolderHandle::Kind FolderHandle::kindOf(const QString& name, struct stat* out) const
{
    struct stat info {};
    if (!isOpen() || !isPlainName(name)
        || ::fstatat(descriptor(), QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::missing;
    if (out)
        *out = info;
    return kindOfMode(info.st_mode);
}

std::optional<QList<FolderHandle::Entry>> FolderHandle::entries(QString* problem) const
{
    if (!isOpen()) {
        if (problem)
            *problem = m_problem;
        return std::nullopt;
    }
    // A descriptor of its own, so that listings on other threads keep their own place in the folder.
    const int fd = ::openat(descriptor(), ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    // On success fdopendir owns fd and closedir closes it; fd is closed here only when fdopendir
    // failed.
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (problem)
            *problem = QStringLiteral("%1: %2").arg(m_path, systemError(errno));
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    QList<Entry> list;
    // readdir returns null both at the end and on error; only a changed errno tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        Kind kind = Kind::other;
        // d_type may be DT_UNKNOWN where the file system does not fill it in; then fstatat without
        // following decides, and a name gone meanwhile is listed as missing. FIFOs, sockets and
        // devices stay other.
        switch (entry->d_type) {
        case DT_REG:
            kind = Kind::file;
            break;
        case DT_DIR:
            kind = Kind::folder;
            break;
        case DT_LNK:
            kind = Kind::link;
            break;
        case DT_UNKNOWN: {
            struct stat info {};
            kind = ::fstatat(descriptor(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? kindOfMode(info.st_mode)
                                                                                   : Kind::missing;
            break;
        }
        default:
            break;
        }
        list.append({QFile::decodeName(name), kind});
    }
    // Saved before closedir, which may change errno.
    const int code = errno;
    ::closedir(dir);
    if (code != 0) {
        if (problem)
            *problem = QStringLiteral("%1: %2").arg(m_path, systemError(code));
        return std::nullopt;
    }
    return list;
}

bool FolderHandle::isTemporaryName(const QString& name)
{
    // Example: "a.ics" + ".tmp-" + 32 hex digits is 42 long; mark = 42 − 32 − 5 = 5, the mark is
    // found there and the rest is lower-case hex, so true. A mark at 0 (no target part) or
    // upper-case digits give false.
    const qsizetype mark = name.size() - kTemporaryDigits - kTemporaryMark.size();
    if (mark <= 0 || QStringView(name).mid(mark, kTemporaryMark.size()) != kTemporaryMark)
        return false;
    return std::all_of(name.begin() + mark + kTemporaryMark.size(), name.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

bool FolderHandle::write(const QString& name, const QByteArray& bytes, Access access, QString* error,
                         Durability durability) const
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(pathOf(name), why);
        return false;
    };
    if (!isOpen())
        return fail(m_problem);
    if (!isPlainName(name))
        return fail(QStringLiteral("not a file name"));
    const QByteArray target = QFile::encodeName(name);

    // keepOrOwnerOnly keeps the permission bits of a regular file already at the name; with none
    // there, or a link or other thing, the temporary's own 0600 stands.
    std::optional<mode_t> keep;
    if (access == Access::keepOrOwnerOnly) {
        struct stat old {};
        if (::fstatat(descriptor(), target.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
            keep = old.st_mode & 07777;
    }

    const QByteArray temporary = withSuffix(name, kTemporaryMark.toLatin1() + randomDigits());
    // O_EXCL with O_NOFOLLOW: any existing name, a link included, makes the open fail instead of
    // writing through it.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Descriptor file(::openat(descriptor(), temporary.constData(), flags, fileMode(access)));
    if (!file.isValid())
        return fail(systemError(errno));
    // Identity of what was made, which discard compares against.
    struct stat made {};
    ::fstat(file.get(), &made);
    // Takes away only our own temporary file: one a relative put at its name meanwhile stays.
    const auto discard = [&] {
        struct stat there {};
        if (::fstatat(descriptor(), temporary.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
            && Identity::of(there) == Identity::of(made))
            ::unlinkat(descriptor(), temporary.constData(), 0);
    };
    // Set before anything is written, so the data is never readable by more people than it should be.
    if (keep && ::fchmod(file.get(), *keep) != 0) {
        const int code = errno;
        discard();
        return fail(systemError(code));
    }
    // On the disk before the rename, so a crash leaves the old file or the new one, never an empty one.
    if (!writeAll(file.get(), bytes) || (durability == Durability::synced && ::fsync(file.get()) != 0)) {
        const int code = errno;
        discard();
        return fail(systemError(code));
    }
    // Some file systems (NFS) report a failed write only when the file is closed.
    if (::close(file.release()) != 0) {
        const int code = errno;
        discard();
        return fail(systemError(code));
    }
    race(Step::replacing, name);
    // A rename within the folder swaps the target in one step, so readers see the old file or the
    // new one; on failure the target is untouched and only the temporary goes.
    if (::renameat(descriptor(), temporary.constData(), descriptor(), target.constData()) != 0) {
        const int code = errno;
        discard();
        return fail(systemError(code));
    }
    // The new name on the disk too. It is in place already: a folder that cannot be synced (some file
    // systems refuse) is logged, not reported as a failed write.
    if (durability == Durability::synced && !sync())
        qWarning("Quellory: cannot sync the folder %s: %s", qPrintable(m_path), std::strerror(errno));
    return true;
}

// Renames what is at name to name.bad-<UTC stamp> and returns that name, or nullopt with problem
// set; the move stands only if what moved is the thing identified by checked.
std::optional<QString> FolderHandle::setAside(const QString& name, const Identity& checked, QString* problem) const
{
    const auto fail = [&](const QString& why) -> std::optional<QString> {
        if (problem)
            *problem = QStringLiteral("cannot set %1 aside: %2").arg(pathOf(name), why);
        return std::nullopt;
    };
    if (!isOpen())
        return fail(m_problem);
    if (!isPlainName(name) || !checked.isValid())
        return fail(QStringLiteral("nothing to set aside"));
    const QByteArray from = QFile::encodeName(name);
    const QByteArray stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    // Example: at stamp S it tries name.bad-S, then name.bad-S-1, up to name.bad-S-99.
    for (int n = 0; n < kMaxAsideAttempts; ++n) {
        const QByteArray aside = withSuffix(name, ".bad-" + stamp + (n ? '-' + QByteArray::number(n) : QByteArray()));
        race(Step::settingAside, name);
        // RENAME_NOREPLACE fails with EEXIST rather than overwriting an earlier set-aside file.
        int renamed = ::renameat2(descriptor(), from.constData(), descriptor(), aside.constData(), RENAME_NOREPLACE);
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without no-replace renames (some network ones): the name was free a moment ago.
            struct stat taken {};
            if (::fstatat(descriptor(), aside.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
                // Counted as taken, so the loop tries the next suffix.
                errno = EEXIST;
            } else {
                renamed = ::renameat(descriptor(), from.constData(), descriptor(), aside.constData());
            }
        }
        if (renamed != 0) {
            if (errno == EEXIST)
                continue;
            // ENOENT: nothing is at the name any more.
            return fail(errno == ENOENT ? QStringLiteral("it is gone") : systemError(errno));
        }
        struct stat moved {};
        if (::fstatat(descriptor(), aside.constData(), &moved, AT_SYMLINK_NOFOLLOW) == 0
            && Identity::of(moved) == checked) {
            // Synced so the move survives a crash; the result is not checked.
            sync();
            return QFile::decodeName(aside);
        }
        // Another file took its place after it was checked: that one goes back (unless yet another came).
        if (::renameat2(descriptor(), aside.constData(), descriptor(), from.constData(), RENAME_NOREPLACE) != 0)
            qWarning("Quellory: %s changed while it was set aside; what came in its place is at %s",
                     qPrintable(pathOf(name)), qPrintable(pathOf(QFile::decodeName(aside))));
        return fail(QStringLiteral("it changed after it was looked at"));
    }
    return fail(QStringLiteral("every name for it is taken"));
}

// A file already gone counts as removed; unlinkat with no flags does not remove a folder. The
// folder is then synced, its result ignored.
bool FolderHandle::remove(const QString& name, QString* problem) const
{
    if (!isOpen() || !isPlainName(name)) {
        if (problem)
            *problem = isOpen() ? QStringLiteral("not a file name") : m_problem;
        return false;
    }
    if (::unlinkat(descriptor(), QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT) {
        if (problem)
            *problem = QStringLiteral("cannot remove %1: %2").arg(pathOf(name), systemError(errno));
        return false;
    }
    sync();
    return true;
}

// Flushes the folder's own entries (names made, renamed or removed) to disk; false only when the
// handle is not open or fsync fails otherwise.
bool FolderHandle::sync() const
{
    if (!isOpen())
        return false;
    // Some file systems cannot sync a folder; there is nothing more to do there.
    return ::fsync(descriptor()) == 0 || errno == EINVAL || errno == EROFS;
}
