#include "platform/RecordServer.h"

#include "platform/PrivateFile.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using Code = RecordError::Code;
using Permission = RecordShare::Permission;

const QString kLinkScheme = QStringLiteral("quellory-share");
constexpr int kLockWaitMilliseconds = 10000;
constexpr qint64 kSmallFileBytes = 64 * 1024;
constexpr int kTokenBytes = 16;
// Beyond any count of saves, and exact in a JSON number: a larger sequence in a zone file is damage.
constexpr qint64 kMaxSequence = qint64(1) << 53;

bool validName(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QByteArray utf8 = name.toUtf8();
    return utf8.size() <= RecordServer::maxNameBytes && QString::fromUtf8(utf8) == name;
}

QString encodeName(const QString& name)
{
    return QString::fromLatin1(name.toUtf8().toHex());
}

// The name a "<prefix><hex>" file or folder name stands for; empty when it is not one of ours.
QString decodeName(const QString& entry, const QString& prefix, const QString& suffix = {})
{
    if (!entry.startsWith(prefix) || !entry.endsWith(suffix))
        return {};
    const QString hex = entry.mid(prefix.size(), entry.size() - prefix.size() - suffix.size());
    if (hex.isEmpty() || hex.size() % 2 != 0 || hex.size() > 2 * RecordServer::maxNameBytes)
        return {};
    for (const QChar c : hex)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return {};
    const QString name = QString::fromUtf8(QByteArray::fromHex(hex.toLatin1()));
    return validName(name) && encodeName(name) == hex ? name : QString();
}

QString permissionText(Permission permission)
{
    return permission == Permission::readOnly ? QStringLiteral("readOnly") : QStringLiteral("readWrite");
}

std::optional<Permission> permissionFrom(const QJsonValue& value)
{
    if (value == QLatin1String("readOnly"))
        return Permission::readOnly;
    if (value == QLatin1String("readWrite"))
        return Permission::readWrite;
    return std::nullopt;
}

QString newTag()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

enum class Kind { missing, file, folder, other };

// What is at path itself: a link is "other", never its target.
Kind kindAt(const QString& path, struct stat* out = nullptr)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::other;
    if (out)
        *out = info;
    if (S_ISREG(info.st_mode))
        return Kind::file;
    if (S_ISDIR(info.st_mode))
        return Kind::folder;
    return Kind::other;
}

// A file of the folder, read without following a link at it and without blocking.
PrivateFile::JsonRead readJson(const QString& path, qint64 maxBytes)
{
    const PrivateFile::Read read = PrivateFile::readRegularFile(path, maxBytes, PrivateFile::Links::refuse);
    if (read.status != PrivateFile::Status::ok)
        return {read.status, {}, read.tooLarge};
    auto object = PrivateFile::parseJsonObject(read.bytes);
    if (!object)
        return {PrivateFile::Status::unreadable, {}, false};
    return {PrivateFile::Status::ok, std::move(*object), false};
}

// Replaces the file at path in one step: a temporary file beside it (created, never opened through a link)
// is renamed over it, which replaces a link or a FIFO there rather than writing into what it points at.
// Files take the access the folder gives (the umask, a default ACL), not owner-only modes: on a network
// folder, or one that several accounts of a computer share, each member's Quellory runs as another user and
// must reach the others' zones. A file bigger than its reader accepts is not written.
bool writeJson(const QString& path, const QJsonObject& object, qint64 maxBytes)
{
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (bytes.size() > maxBytes) {
        qWarning("RecordServer: not writing %s: it would be larger than its readers accept", qPrintable(path));
        return false;
    }
    const QString temporary = QFileInfo(path).path() + QStringLiteral("/.t-") + newTag() + QStringLiteral(".tmp");
    const QByteArray encoded = QFile::encodeName(temporary);
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool written = fd >= 0;
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    // On disk before the rename, so a crash leaves the old file or the new one, never an empty one.
    written = written && ::fsync(fd) == 0;
    if (fd >= 0)
        written = ::close(fd) == 0 && written;
    written = written && ::rename(encoded.constData(), QFile::encodeName(path).constData()) == 0;
    if (!written) {
        qWarning("RecordServer: cannot write %s: %s", qPrintable(path), std::strerror(errno));
        if (fd >= 0)
            ::unlink(encoded.constData());
    }
    return written;
}

QJsonObject encodeRecord(const ServerRecord& record, qint64 sequence)
{
    QJsonObject fields;
    for (auto it = record.fields.begin(); it != record.fields.end(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            fields.insert(it.key(), QJsonObject{{"string", it.value().toString()}});
        else
            fields.insert(it.key(), QJsonObject{{"int", QString::number(it.value().toLongLong())}});
    }
    return {{"type", record.type},         {"name", record.name},         {"parent", record.parent},
            {"changeTag", record.changeTag}, {"modifiedBy", record.modifiedBy}, {"sequence", sequence},
            {"fields", fields}};
}

// Records come from other people's computers: anything unexpected makes the whole record unreadable.
std::optional<ServerRecord> decodeRecord(const QJsonObject& object, qint64* sequence)
{
    ServerRecord record;
    record.type = object.value("type").toString();
    record.name = object.value("name").toString();
    record.parent = object.value("parent").toString();
    record.changeTag = object.value("changeTag").toString();
    record.modifiedBy = object.value("modifiedBy").toString();
    if (!validName(record.type) || !validName(record.name) || record.changeTag.isEmpty()
        || !object.value("fields").isObject())
        return std::nullopt;
    *sequence = std::clamp<qint64>(object.value("sequence").toInteger(), 0, kMaxSequence);
    const QJsonObject fields = object.value("fields").toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QJsonObject value = it.value().toObject();
        if (!validName(it.key()) || value.size() != 1)
            return std::nullopt;
        if (value.value("string").isString()) {
            record.fields.insert(it.key(), value.value("string").toString());
        } else if (value.value("int").isString()) {
            bool ok = false;
            const qint64 number = value.value("int").toString().toLongLong(&ok);
            if (!ok)
                return std::nullopt;
            record.fields.insert(it.key(), number);
        } else {
            return std::nullopt;
        }
    }
    return record;
}

bool validRecord(const ServerRecord& record)
{
    if (!validName(record.type) || !validName(record.name) || (!record.parent.isEmpty() && !validName(record.parent)))
        return false;
    for (auto it = record.fields.begin(); it != record.fields.end(); ++it) {
        const int type = it.value().typeId();
        if (!validName(it.key()) || (type != QMetaType::QString && type != QMetaType::LongLong && type != QMetaType::Int))
            return false;
    }
    return true;
}

struct StoredShare {
    RecordShare share;
    QString token;
};

std::optional<StoredShare> readShare(const QString& path, const RecordZoneId& zone)
{
    const PrivateFile::JsonRead read = readJson(path, kSmallFileBytes);
    if (read.status != PrivateFile::Status::ok)
        return std::nullopt;
    StoredShare stored;
    stored.share.zone = zone;
    stored.share.rootRecord = read.object.value("rootRecord").toString();
    stored.share.title = read.object.value("title").toString();
    stored.token = read.object.value("token").toString();
    const auto linkPermission = permissionFrom(read.object.value("linkPermission"));
    if (!validName(stored.share.rootRecord) || stored.token.size() != 2 * kTokenBytes || !linkPermission)
        return std::nullopt;
    stored.share.linkPermission = *linkPermission;
    for (const QJsonValue& value : read.object.value("participants").toArray()) {
        const QJsonObject object = value.toObject();
        RecordShare::Participant participant;
        participant.identifier = object.value("identifier").toString();
        participant.displayName = object.value("displayName").toString();
        participant.accepted = object.value("accepted").toBool();
        const auto permission = permissionFrom(object.value("permission"));
        if (!validName(participant.identifier) || !permission)
            continue;
        participant.permission = *permission;
        stored.share.participants.append(participant);
    }
    return stored;
}

bool writeShare(const QString& path, const StoredShare& stored)
{
    QJsonArray participants;
    for (const RecordShare::Participant& participant : stored.share.participants)
        participants.append(QJsonObject{{"identifier", participant.identifier},
                                        {"displayName", participant.displayName},
                                        {"permission", permissionText(participant.permission)},
                                        {"accepted", participant.accepted}});
    return writeJson(path, {{"rootRecord", stored.share.rootRecord},
                            {"title", stored.share.title},
                            {"token", stored.token},
                            {"linkPermission", permissionText(stored.share.linkPermission)},
                            {"participants", participants}},
                     kSmallFileBytes);
}

// The share file its owner left when deleting the shared root.
bool shareEnded(const QString& path)
{
    return readJson(path, kSmallFileBytes).object.value("ended").toBool();
}

QUrl linkOf(const RecordZoneId& zone, const QString& token)
{
    QUrl url;
    url.setScheme(kLinkScheme);
    url.setPath(encodeName(zone.owner) + u'/' + encodeName(zone.name) + u'/' + token);
    return url;
}

// Compares every character, so how long a guess took says nothing about the token.
bool sameToken(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    char16_t difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= a.at(i).unicode() ^ b.at(i).unicode();
    return difference == 0;
}
} // namespace

struct RecordServer::Zone {
    RecordAccount me;
    RecordZoneId id;
    QString relative; // below the server folder
    QString folder;
    bool owner = false;

    QString records() const { return folder + QStringLiteral("/records"); }
    QString recordPath(const QString& name) const { return records() + QStringLiteral("/r-") + encodeName(name) + QStringLiteral(".json"); }
    QString sharePath() const { return folder + QStringLiteral("/share.json"); }
    QString zonePath() const { return folder + QStringLiteral("/zone.json"); }
    QString lockPath() const { return folder + QStringLiteral("/zone.lock"); }
};

// An exclusive flock on the zone's lock file, held while the object lives. The lock file is opened without
// following a link and without blocking; anything but a regular file there (a FIFO, a link a relative left)
// is removed and a file of our own made in its place.
class RecordServer::ZoneLock {
public:
    ZoneLock() = default;
    ZoneLock(const ZoneLock&) = delete;
    ZoneLock& operator=(const ZoneLock&) = delete;
    ~ZoneLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the flock
    }

    bool lock(const QString& path, int waitMilliseconds)
    {
        const QByteArray encoded = QFile::encodeName(path);
        const QDeadlineTimer deadline(waitMilliseconds);
        for (;;) {
            if (m_fd < 0)
                m_fd = openRegular(encoded);
            if (m_fd >= 0) {
                if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                    // The file may have been replaced after it was opened: the lock only counts on the file
                    // that is at the path now.
                    struct stat held {}, now {};
                    if (::fstat(m_fd, &held) == 0 && ::lstat(encoded.constData(), &now) == 0
                        && held.st_dev == now.st_dev && held.st_ino == now.st_ino)
                        return true;
                    ::close(m_fd);
                    m_fd = -1;
                    continue;
                }
                if (errno != EWOULDBLOCK && errno != EINTR)
                    return false;
            }
            if (deadline.hasExpired())
                return false;
            QThread::msleep(10);
        }
    }

private:
    static int openRegular(const QByteArray& path)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
            struct stat info {};
            if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
                return fd;
            if (fd >= 0)
                ::close(fd);
            else if (errno != ELOOP)
                return -1;
            qWarning("RecordServer: replacing %s, which is not a regular file", path.constData());
            ::unlink(path.constData());
        }
        return -1;
    }

    int m_fd = -1;
};

RecordServer::RecordServer(QString folder, QString accountFile)
    : m_folder(std::move(folder))
    , m_accountFile(std::move(accountFile))
{
}

QString RecordServer::standardFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("QUELLORY_RECORDS_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString fromSetting = UserDefaults::standard().string(QString::fromLatin1(folderSettingKey)).value_or(QString());
    if (!fromSetting.isEmpty())
        return fromSetting;
    return defaultFolder();
}

QString RecordServer::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Velmora/cloudkit");
}

QString RecordServer::standardAccountFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Velmora/records-account.json");
}

RecordServer RecordServer::standard()
{
    const QString folder = standardFolder();
    if (folder == defaultFolder() && !PrivateFile::makeFolder(folder))
        qWarning("RecordServer: cannot create %s", qPrintable(folder));
    return RecordServer(folder, standardAccountFile());
}

RecordError RecordServer::account(RecordAccount* out) const
{
    const PrivateFile::JsonRead read = PrivateFile::readJsonObject(m_accountFile, kSmallFileBytes);
    if (read.status != PrivateFile::Status::ok)
        return {Code::noAccount};
    RecordAccount account{read.object.value("identifier").toString(), read.object.value("displayName").toString()};
    if (!validName(account.identifier))
        return {Code::noAccount};
    if (out)
        *out = account;
    return {};
}

bool RecordServer::setAccount(const RecordAccount& account, QString* error) const
{
    if (!validName(account.identifier)) {
        if (error)
            *error = QStringLiteral("not a valid account identifier");
        return false;
    }
    return PrivateFile::writeAtomically(
        m_accountFile,
        QJsonDocument(QJsonObject{{"identifier", account.identifier}, {"displayName", account.displayName}})
            .toJson(QJsonDocument::Compact),
        error);
}

QString RecordServer::userFolder(const QString& identifier)
{
    return QStringLiteral("users/u-") + encodeName(identifier);
}

QString RecordServer::zoneFolder(const RecordZoneId& zone)
{
    return userFolder(zone.owner) + QStringLiteral("/zones/z-") + encodeName(zone.name);
}

QString RecordServer::joinedPath(const QString& me, const RecordZoneId& zone)
{
    return userFolder(me) + QStringLiteral("/joined/j-") + encodeName(zone.owner) + u'-' + encodeName(zone.name)
        + QStringLiteral(".json");
}

RecordServer::Folder RecordServer::folderBelow(const QString& relative, bool create) const
{
    QString path = m_folder;
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        switch (kindAt(path)) {
        case Kind::folder:
            continue;
        case Kind::missing:
            if (!create)
                return Folder::missing;
            // The access the folder gives (umask, default ACL), as for files.
            if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0 || kindAt(path) == Kind::folder)
                continue;
            return kindAt(path) == Kind::missing ? Folder::missing : Folder::damaged;
        case Kind::file:
        case Kind::other:
            qWarning("RecordServer: %s is not a folder of ours (a link or a file); not using it", qPrintable(path));
            return Folder::damaged;
        }
    }
    return Folder::ok;
}

QString RecordServer::rememberedFile() const
{
    const QFileInfo account(m_accountFile);
    return account.path() + u'/' + account.completeBaseName() + QStringLiteral("-folders.json");
}

namespace {
QString folderKey(const QString& folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}
} // namespace

bool RecordServer::remembers(const RecordAccount& me) const
{
    const PrivateFile::JsonRead read = PrivateFile::readJsonObject(rememberedFile(), kSmallFileBytes);
    return read.object.value(me.identifier).toArray().contains(folderKey(m_folder));
}

void RecordServer::remember(const RecordAccount& me) const
{
    if (remembers(me))
        return;
    QJsonObject object = PrivateFile::readJsonObject(rememberedFile(), kSmallFileBytes).object;
    QJsonArray folders = object.value(me.identifier).toArray();
    folders.append(folderKey(m_folder));
    object.insert(me.identifier, folders);
    QString error;
    if (!PrivateFile::writeAtomically(rememberedFile(), QJsonDocument(object).toJson(QJsonDocument::Compact), &error))
        qWarning("RecordServer: %s", qPrintable(error));
}

void RecordServer::forgetFolder() const
{
    RecordAccount me;
    if (account(&me) || !remembers(me))
        return;
    QJsonObject object = PrivateFile::readJsonObject(rememberedFile(), kSmallFileBytes).object;
    QJsonArray folders = object.value(me.identifier).toArray();
    for (qsizetype i = folders.size() - 1; i >= 0; --i)
        if (folders.at(i).toString() == folderKey(m_folder))
            folders.removeAt(i);
    object.insert(me.identifier, folders);
    QString error;
    if (!PrivateFile::writeAtomically(rememberedFile(), QJsonDocument(object).toJson(QJsonDocument::Compact), &error))
        qWarning("RecordServer: %s", qPrintable(error));
}

bool RecordServer::markFolder() const
{
    const QString marker = m_folder + u'/' + QLatin1String(markerFileName);
    return kindAt(marker) == Kind::file || writeJson(marker, {{"format", 1}}, kSmallFileBytes);
}

RecordError RecordServer::unreachable() const
{
    return {Code::networkUnavailable, m_folder};
}

RecordError RecordServer::reachable(const RecordAccount& me) const
{
    if (!QFileInfo(m_folder).isDir())
        return unreachable();
    if (kindAt(m_folder + u'/' + QLatin1String(markerFileName)) == Kind::file)
        return {};
    // A folder used before it carried a marker.
    if (kindAt(m_folder + QStringLiteral("/users")) == Kind::folder)
        return {};
    // Empty and unmarked: a folder never used, or the mount point of a share that is not mounted now.
    return remembers(me) ? unreachable() : RecordError{};
}

RecordError RecordServer::open(Database database, const RecordZoneId& zone, bool write, Zone* out) const
{
    if (const RecordError error = account(&out->me))
        return error;
    if (const RecordError error = reachable(out->me))
        return error;
    out->id = zone;
    if (database == Database::privateDatabase) {
        if (out->id.owner.isEmpty())
            out->id.owner = out->me.identifier;
        if (out->id.owner != out->me.identifier)
            return {Code::zoneNotFound};
    } else if (out->id.owner == out->me.identifier) {
        return {Code::zoneNotFound}; // one's own zones are in the private database
    }
    if (!validName(out->id.name) || !validName(out->id.owner))
        return {Code::invalidArguments};
    out->relative = zoneFolder(out->id);
    out->folder = m_folder + u'/' + out->relative;
    out->owner = database == Database::privateDatabase;
    if (!out->owner)
        return openShared(out, write);

    if (const RecordError error = zoneFolderError(out->relative))
        return error;
    // A damaged or missing zone file is rebuilt by the next save; the records are what count.
    if (kindAt(out->zonePath()) == Kind::missing && kindAt(out->records()) == Kind::missing)
        return {Code::zoneNotFound};
    remember(out->me);
    return {};
}

// A zone whose folder is missing does not exist; one that is a link or no folder is damaged.
RecordError RecordServer::zoneFolderError(const QString& relative) const
{
    switch (folderBelow(relative, false)) {
    case Folder::missing:
        return {Code::zoneNotFound};
    case Folder::damaged:
        return {Code::internalError};
    case Folder::ok:
        break;
    }
    return {};
}

// A zone of someone else is seen only by a user who accepted its share: the owner lists them as an accepted
// participant, and their own folder records that they joined. Once joined, a zone that is there but cannot
// be read (its share file missing, replaced or garbled) is damaged, and the caller must not take it for
// gone; one whose owner ended the share, or took the user off it, is gone.
RecordError RecordServer::openShared(Zone* zone, bool write) const
{
    const PrivateFile::JsonRead joined = readJson(m_folder + u'/' + joinedPath(zone->me.identifier, zone->id), kSmallFileBytes);
    if (joined.status != PrivateFile::Status::ok || joined.object.value("owner").toString() != zone->id.owner
        || joined.object.value("zone").toString() != zone->id.name
        || folderBelow(userFolder(zone->me.identifier) + QStringLiteral("/joined"), false) != Folder::ok)
        return {Code::zoneNotFound};
    if (const RecordError error = zoneFolderError(zone->relative))
        return error;
    const auto stored = readShare(zone->sharePath(), zone->id);
    if (!stored)
        return {shareEnded(zone->sharePath()) ? Code::zoneNotFound : Code::internalError};
    if (kindAt(zone->zonePath()) != Kind::file)
        return {Code::internalError};
    for (const RecordShare::Participant& participant : stored->share.participants) {
        if (participant.identifier != zone->me.identifier || !participant.accepted)
            continue;
        if (write && participant.permission != Permission::readWrite)
            return {Code::permissionFailure};
        remember(zone->me);
        return {};
    }
    return {Code::zoneNotFound};
}

RecordError RecordServer::lockZone(const Zone& zone, ZoneLock& lock) const
{
    if (!lock.lock(zone.lockPath(), kLockWaitMilliseconds)) {
        qWarning("RecordServer: cannot lock %s", qPrintable(zone.folder));
        return QFileInfo(m_folder).isDir() ? RecordError{Code::internalError} : unreachable();
    }
    return {};
}

RecordError RecordServer::saveZone(const QString& zoneName)
{
    RecordAccount me;
    if (const RecordError error = account(&me))
        return error;
    if (const RecordError error = reachable(me))
        return error;
    if (!validName(zoneName))
        return {Code::invalidArguments};
    Zone zone;
    zone.me = me;
    zone.id = {zoneName, me.identifier};
    zone.relative = zoneFolder(zone.id);
    zone.folder = m_folder + u'/' + zone.relative;
    if (!markFolder() || folderBelow(zone.relative + QStringLiteral("/records"), true) != Folder::ok)
        return {Code::internalError};
    remember(me);
    ZoneLock lock;
    if (const RecordError error = lockZone(zone, lock))
        return error;
    if (kindAt(zone.zonePath()) == Kind::file)
        return {};
    return writeJson(zone.zonePath(), {{"name", zoneName}, {"sequence", 0}}, kSmallFileBytes)
        ? RecordError{}
        : RecordError{Code::internalError};
}

RecordError RecordServer::fetchZones(Database database, QList<RecordZoneId>* out)
{
    out->clear();
    RecordAccount me;
    if (const RecordError error = account(&me))
        return error;
    if (const RecordError error = reachable(me))
        return error;
    const auto entries = [this](const QString& relative, QDir::Filters filters, const QStringList& patterns = {}) {
        if (folderBelow(relative, false) != Folder::ok)
            return QStringList();
        return QDir(m_folder + u'/' + relative).entryList(patterns, filters | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    };
    if (database == Database::privateDatabase) {
        for (const QString& zoneEntry : entries(userFolder(me.identifier) + QStringLiteral("/zones"), QDir::Dirs)) {
            const QString name = decodeName(zoneEntry, QStringLiteral("z-"));
            Zone zone;
            if (!name.isEmpty() && !open(database, {name, me.identifier}, false, &zone))
                out->append(zone.id);
        }
        return {};
    }
    // The zones this user joined, as their own folder records them.
    for (const QString& entry : entries(userFolder(me.identifier) + QStringLiteral("/joined"), QDir::Files,
                                        {QStringLiteral("j-*.json")})) {
        const QStringList parts = entry.mid(2, entry.size() - 7).split(u'-');
        if (parts.size() != 2)
            continue;
        const QString owner = decodeName(QStringLiteral("u-") + parts.at(0), QStringLiteral("u-"));
        const QString name = decodeName(QStringLiteral("z-") + parts.at(1), QStringLiteral("z-"));
        if (owner.isEmpty() || name.isEmpty() || owner == me.identifier)
            continue;
        Zone zone;
        const RecordError error = open(database, {name, owner}, false, &zone);
        if (error.code == Code::zoneNotFound)
            continue;
        if (error)
            return error; // a joined list that can't be read now is not a list that ended
        out->append(zone.id);
    }
    return {};
}

RecordError RecordServer::fetchRecord(Database database, const RecordZoneId& zoneId, const QString& recordName,
                                      ServerRecord* out)
{
    Zone zone;
    if (const RecordError error = open(database, zoneId, false, &zone))
        return error;
    if (!validName(recordName))
        return {Code::unknownItem};
    if (folderBelow(zone.relative + QStringLiteral("/records"), false) == Folder::damaged)
        return {Code::internalError};
    const PrivateFile::JsonRead read = readJson(zone.recordPath(recordName), maxRecordBytes);
    if (read.status == PrivateFile::Status::missing)
        return {Code::unknownItem};
    qint64 sequence = 0;
    const auto record = read.status == PrivateFile::Status::ok ? decodeRecord(read.object, &sequence) : std::nullopt;
    if (!record || record->name != recordName)
        return {Code::internalError};
    *out = *record;
    return {};
}

namespace {
// One readable record file of a zone, with what orders it.
struct Found {
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;
    qint64 sequence = 0;
    QString file;
    ServerRecord record;
};

// Every readable record of the zone's records folder (of one type when type is not empty), in the order
// their files were written, the sequence the writer gave breaking ties. A link, a FIFO, a file too large,
// damaged or holding another record's name is left out.
QList<Found> readRecords(const QString& folder, const QString& type)
{
    QList<Found> found;
    const QDir dir(folder);
    const QStringList entries = dir.entryList({QStringLiteral("r-*.json")}, QDir::Files | QDir::System | QDir::Hidden,
                                              QDir::Name);
    for (const QString& entry : entries) {
        const QString name = decodeName(entry, QStringLiteral("r-"), QStringLiteral(".json"));
        struct stat info {};
        if (name.isEmpty() || kindAt(dir.filePath(entry), &info) != Kind::file)
            continue;
        const PrivateFile::JsonRead read = readJson(dir.filePath(entry), RecordServer::maxRecordBytes);
        qint64 sequence = 0;
        const auto record = read.status == PrivateFile::Status::ok ? decodeRecord(read.object, &sequence) : std::nullopt;
        if (!record || record->name != name || (!type.isEmpty() && record->type != type))
            continue;
        found.append({qint64(info.st_ctim.tv_sec), qint64(info.st_ctim.tv_nsec), sequence, entry, *record});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.changedSeconds, a.changedNanoseconds, a.sequence, a.file)
            < std::tie(b.changedSeconds, b.changedNanoseconds, b.sequence, b.file);
    });
    return found;
}
} // namespace

RecordError RecordServer::saveRecords(Database database, const RecordZoneId& zoneId, QList<ServerRecord>* records,
                                      SavePolicy policy)
{
    Zone zone;
    if (const RecordError error = open(database, zoneId, true, &zone))
        return error;
    for (const ServerRecord& record : *records)
        if (!validRecord(record))
            return {Code::invalidArguments};
    if (folderBelow(zone.relative + QStringLiteral("/records"), true) != Folder::ok)
        return {Code::internalError};

    ZoneLock lock;
    if (const RecordError error = lockZone(zone, lock))
        return error;

    const QList<Found> existing = readRecords(zone.records(), {});
    QHash<QString, qsizetype> countOfType;
    qint64 highest = 0;
    for (const Found& found : existing) {
        ++countOfType[found.record.type];
        highest = std::max(highest, found.sequence);
    }
    // A zone file that is damaged (half synced, replaced, out of range) is rebuilt from the records.
    const PrivateFile::JsonRead zoneFile = readJson(zone.zonePath(), kSmallFileBytes);
    qint64 next = zoneFile.object.value("sequence").toInteger(-1);
    if (zoneFile.status != PrivateFile::Status::ok || next < 0 || next >= kMaxSequence) {
        qWarning("RecordServer: rebuilding the damaged zone file of %s", qPrintable(zone.folder));
        next = highest;
    }
    next = std::max(next, highest);

    // Check all first, so that a conflict on any record writes none of them.
    QList<qint64> sequences;
    for (const ServerRecord& record : *records) {
        const PrivateFile::JsonRead read = readJson(zone.recordPath(record.name), maxRecordBytes);
        qint64 sequence = 0;
        std::optional<ServerRecord> stored;
        if (read.status == PrivateFile::Status::ok)
            stored = decodeRecord(read.object, &sequence);
        if (stored && stored->name != record.name)
            stored.reset();
        if (policy == SavePolicy::ifServerRecordUnchanged) {
            const QString serverTag = stored ? stored->changeTag : QString();
            if (read.status != PrivateFile::Status::missing && !stored)
                return {Code::internalError};
            if (serverTag != record.changeTag)
                return {Code::serverRecordChanged};
        }
        if (!stored || stored->type != record.type) {
            if (++countOfType[record.type] > maxRecordsPerType)
                return {Code::zoneFull};
        }
        if (stored) {
            sequences.append(sequence);
        } else {
            next = std::min(next + 1, kMaxSequence - 1);
            sequences.append(next);
        }
    }

    QList<ServerRecord> saved = *records;
    for (qsizetype i = 0; i < saved.size(); ++i) {
        saved[i].changeTag = newTag();
        saved[i].modifiedBy = zone.me.identifier;
        const QJsonObject object = encodeRecord(saved[i], sequences[i]);
        if (QJsonDocument(object).toJson(QJsonDocument::Compact).size() > maxRecordBytes)
            return {Code::invalidArguments};
    }
    if (!writeJson(zone.zonePath(), {{"name", zone.id.name}, {"sequence", next}}, kSmallFileBytes))
        return {Code::internalError};
    for (qsizetype i = 0; i < saved.size(); ++i)
        if (!writeJson(zone.recordPath(saved[i].name), encodeRecord(saved[i], sequences[i]), maxRecordBytes))
            return {Code::internalError};
    *records = saved;
    return {};
}

RecordError RecordServer::deleteRecord(Database database, const RecordZoneId& zoneId, const QString& recordName)
{
    Zone zone;
    if (const RecordError error = open(database, zoneId, true, &zone))
        return error;
    if (!validName(recordName))
        return {Code::unknownItem};
    if (folderBelow(zone.relative + QStringLiteral("/records"), false) == Folder::damaged)
        return {Code::internalError};
    ZoneLock lock;
    if (const RecordError error = lockZone(zone, lock))
        return error;
    const QString path = zone.recordPath(recordName);
    if (kindAt(path) == Kind::missing)
        return {Code::unknownItem};
    // Removes what is at the path (a link itself, never its target).
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return {Code::internalError};
    // A share goes with its root record. Its file stays, saying so: members tell a share that ended from
    // a share file that went missing.
    if (zone.owner) {
        const auto stored = readShare(zone.sharePath(), zone.id);
        if (stored && stored->share.rootRecord == recordName
            && !writeJson(zone.sharePath(), {{"ended", true}}, kSmallFileBytes))
            return {Code::internalError};
    }
    return {};
}

RecordError RecordServer::query(Database database, const RecordZoneId& zoneId, const QString& recordType, int limit,
                                QList<ServerRecord>* out)
{
    out->clear();
    Zone zone;
    if (const RecordError error = open(database, zoneId, false, &zone))
        return error;
    switch (folderBelow(zone.relative + QStringLiteral("/records"), false)) {
    case Folder::missing:
        return {};
    case Folder::damaged:
        return {Code::internalError};
    case Folder::ok:
        break;
    }
    for (const Found& found : readRecords(zone.records(), recordType)) {
        if (out->size() >= limit)
            break;
        out->append(found.record);
    }
    return {};
}

RecordError RecordServer::saveShare(const QString& zoneName, ServerRecord* root, const QString& title,
                                    Permission linkPermission, SavePolicy policy, RecordShare* out)
{
    Zone zone;
    if (const RecordError error = open(Database::privateDatabase, {zoneName, {}}, true, &zone))
        return error;
    if (!validRecord(*root))
        return {Code::invalidArguments};
    QList<ServerRecord> records{*root};
    if (const RecordError error = saveRecords(Database::privateDatabase, zone.id, &records, policy))
        return error;
    *root = records.first();

    ZoneLock lock;
    if (const RecordError error = lockZone(zone, lock))
        return error;
    StoredShare stored = readShare(zone.sharePath(), zone.id).value_or(StoredShare{});
    if (stored.token.isEmpty()) {
        QByteArray token(kTokenBytes, Qt::Uninitialized);
        QRandomGenerator::system()->generate(token.begin(), token.end());
        stored.token = QString::fromLatin1(token.toHex());
    }
    stored.share.zone = zone.id;
    stored.share.rootRecord = root->name;
    stored.share.title = title;
    stored.share.linkPermission = linkPermission;
    if (!writeShare(zone.sharePath(), stored))
        return {Code::internalError};
    if (out) {
        *out = stored.share;
        out->url = linkOf(zone.id, stored.token);
    }
    return {};
}

RecordError RecordServer::fetchShare(Database database, const RecordZoneId& zoneId, RecordShare* out)
{
    Zone zone;
    if (const RecordError error = open(database, zoneId, false, &zone))
        return error;
    const auto stored = readShare(zone.sharePath(), zone.id);
    if (!stored)
        return {kindAt(zone.sharePath()) == Kind::missing || shareEnded(zone.sharePath()) ? Code::unknownItem
                                                                                          : Code::internalError};
    *out = stored->share;
    if (zone.owner)
        out->url = linkOf(zone.id, stored->token);
    return {};
}

RecordError RecordServer::setParticipant(const QString& zoneName, const QString& identifier, Permission permission)
{
    Zone zone;
    if (const RecordError error = open(Database::privateDatabase, {zoneName, {}}, true, &zone))
        return error;
    if (!validName(identifier) || identifier == zone.me.identifier)
        return {Code::invalidArguments};
    ZoneLock lock;
    if (const RecordError error = lockZone(zone, lock))
        return error;
    auto stored = readShare(zone.sharePath(), zone.id);
    if (!stored)
        return {Code::unknownItem};
    auto& participants = stored->share.participants;
    const auto it = std::find_if(participants.begin(), participants.end(),
                                 [&](const auto& participant) { return participant.identifier == identifier; });
    if (it == participants.end())
        participants.append({identifier, {}, permission, false});
    else
        it->permission = permission;
    return writeShare(zone.sharePath(), *stored) ? RecordError{} : RecordError{Code::internalError};
}

RecordError RecordServer::acceptShare(const QUrl& link, RecordShare* out)
{
    const QStringList parts = link.path().split(u'/');
    if (link.scheme() != kLinkScheme || parts.size() != 3)
        return {Code::invalidArguments};
    const QString owner = decodeName(QStringLiteral("u-") + parts.at(0), QStringLiteral("u-"));
    const QString zoneName = decodeName(QStringLiteral("z-") + parts.at(1), QStringLiteral("z-"));
    const QString& token = parts.at(2);
    if (owner.isEmpty() || zoneName.isEmpty())
        return {Code::invalidArguments};

    // Opened as the owner would, since this user is not a participant yet.
    Zone zone;
    if (const RecordError error = account(&zone.me))
        return error;
    if (const RecordError error = reachable(zone.me))
        return error;
    zone.id = {zoneName, owner};
    zone.relative = zoneFolder(zone.id);
    zone.folder = m_folder + u'/' + zone.relative;
    if (const RecordError error = zoneFolderError(zone.relative))
        return error;
    if (kindAt(zone.zonePath()) != Kind::file)
        return {Code::zoneNotFound};
    ZoneLock lock;
    if (const RecordError error = lockZone(zone, lock))
        return error;
    auto stored = readShare(zone.sharePath(), zone.id);
    if (!stored || !sameToken(stored->token, token))
        return {Code::unknownItem};
    if (owner != zone.me.identifier) {
        auto& participants = stored->share.participants;
        const auto it = std::find_if(participants.begin(), participants.end(),
                                     [&](const auto& participant) { return participant.identifier == zone.me.identifier; });
        if (it == participants.end()) {
            participants.append({zone.me.identifier, zone.me.displayName, stored->share.linkPermission, true});
        } else {
            it->accepted = true;
            it->displayName = zone.me.displayName;
        }
        // The acceptance that counts is the one in the user's own folder: the owner's share file alone (which
        // its owner and every member can write) enrolls no one.
        const QString joined = joinedPath(zone.me.identifier, zone.id);
        if (!writeShare(zone.sharePath(), *stored) || !markFolder()
            || folderBelow(QFileInfo(joined).path(), true) != Folder::ok
            || !writeJson(m_folder + u'/' + joined, {{"owner", owner}, {"zone", zoneName}}, kSmallFileBytes))
            return {Code::internalError};
        remember(zone.me);
    }
    if (out)
        *out = stored->share;
    return {};
}
