#include "platform/PrivateFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    return QStringLiteral("not a regular file");
}

PrivateFile::Read refused(const QString& problem, bool tooLarge = false)
{
    return {PrivateFile::Status::unreadable, {}, problem, tooLarge};
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}

void PrivateFile::logRefusal(const QString& path, const QString& problem)
{
    qWarning("Quellory: not reading %s: %s", qPrintable(path), qPrintable(problem));
}

PrivateFile::Read PrivateFile::readRegularFile(const QString& path, qint64 maxBytes, Links links)
{
    Read read = readRegularFileQuietly(path, maxBytes, links);
    if (!read.problem.isEmpty())
        logRefusal(path, read.problem);
    return read;
}

PrivateFile::Read PrivateFile::readRegularFileQuietly(const QString& path, qint64 maxBytes, Links links)
{
    const QByteArray encoded = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    const Descriptor file{::open(encoded.constData(), flags)};
    if (file.fd < 0) {
        const int code = errno;
        if (code == ENOENT)
            return {Status::missing, {}, {}, false};
        if (code == ELOOP && links == Links::refuse)
            return refused(QStringLiteral("it is a link"));
        // A socket cannot be opened at all; say what it is rather than the bare error.
        struct stat info {};
        if (::stat(encoded.constData(), &info) == 0 && !S_ISREG(info.st_mode))
            return refused(QStringLiteral("it is %1, not a regular file").arg(kindOf(info.st_mode)));
        return refused(QString::fromLocal8Bit(std::strerror(code)));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return refused(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return refused(QStringLiteral("it is %1, not a regular file").arg(kindOf(info.st_mode)));
    if (info.st_size > maxBytes)
        return refused(QStringLiteral("it holds %1 bytes, more than the %2 a file of this kind may have")
                           .arg(qint64(info.st_size))
                           .arg(maxBytes),
                       true);

    // Read up to one byte past the limit, so a file that grew after the look above is refused too.
    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > maxBytes)
                return refused(QStringLiteral("it grew past %1 bytes while being read").arg(maxBytes), true);
            bytes.resize(std::min<qint64>(maxBytes + 1, qint64(used) * 2 + 4096));
        }
        const ssize_t got = ::read(file.fd, bytes.data() + used, size_t(bytes.size() - used));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return refused(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (got == 0)
            break;
        used += got;
    }
    if (used > maxBytes)
        return refused(QStringLiteral("it grew past %1 bytes while being read").arg(maxBytes), true);
    bytes.truncate(used);
    return {Status::ok, bytes, {}, false};
}

std::optional<QJsonObject> PrivateFile::parseJsonObject(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

PrivateFile::JsonRead PrivateFile::readJsonObject(const QString& path, qint64 maxBytes)
{
    const Read read = readRegularFile(path, maxBytes);
    if (read.status != Status::ok)
        return {read.status, {}, read.tooLarge};
    auto object = parseJsonObject(read.bytes);
    if (!object)
        return {Status::unreadable, {}, false};
    return {Status::ok, std::move(*object), false};
}

bool PrivateFile::setAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + QStringLiteral(".bad-") + stamp;
    QString target = base;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, target);
}

bool PrivateFile::makeFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makeFolder(parent))
        return false;
    // Another process may make the same folder at the same moment.
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || (errno == EEXIST && QFileInfo(path).isDir());
}

bool PrivateFile::writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeFolder(folder)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        // Set on the temporary file before anything is written, so the data is never readable by others.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(bytes);
        written = file.commit();
    }
    if (!written && error)
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return written;
}
