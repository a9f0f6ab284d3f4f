#include "platform/RecordServer.h"

#include "platform/FileLock.h"
#include "platform/FolderHandle.h"
#include "platform/PrivateFile.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <tuple>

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

using Access = FolderHandle::Access;

// A file of the folder, read through the handle of its folder: never through a link, never blocking.
PrivateFile::JsonRead readJson(const FolderHandle& folder, const QString& name, qint64 maxBytes)
{
    const FolderHandle::Read read = folder.read(name, maxBytes);
    if (!read.problem.isEmpty())
        PrivateFile::logRefusal(folder.path() + u'/' + name, read.problem);
    PrivateFile::JsonRead json{read.status, {}, read.tooLarge, read.identity};
    if (read.status != PrivateFile::Status::ok)
        return json;
    if (auto object = PrivateFile::parseJsonObject(read.bytes))
        json.object = std::move(*object);
    else
        json.status = PrivateFile::Status::unreadable;
    return json;
}

// Replaces the file in one step (FolderHandle::write), which replaces a link or a FIFO there rather than
// writing into what it points at. Files take the access the folder gives (the umask, a default ACL), not
// owner-only modes: on a network folder, or one that several accounts of a computer share, each member's
// Quellory runs as another user and must reach the others' zones. A file bigger than its reader accepts
// is not written.
bool writeJson(const FolderHandle& folder, const QString& name, const QJsonObject& object, qint64 maxBytes)
{
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (bytes.size() > maxBytes) {
        qWarning("RecordServer: not writing %s/%s: it would be larger than its readers accept",
                 qPrintable(folder.path()), qPrintable(name));
        return false;
    }
    QString error;
    if (!folder.write(name, bytes, Access::asFolderAllows, &error)) {
        qWarning("RecordServer: %s", qPrintable(error));
        return false;
    }
    return true;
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

const QString kShareFile = QStringLiteral("share.json");
const QString kZoneFile = QStringLiteral("zone.json");
const QString kLockFile = QStringLiteral("zone.lock");
const QString kRecords = QStringLiteral("records");

std::optional<StoredShare> readShare(const FolderHandle& zoneFolder, const RecordZoneId& zone)
{
    const PrivateFile::JsonRead read = readJson(zoneFolder, kShareFile, kSmallFileBytes);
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

bool writeShare(const FolderHandle& zoneFolder, const StoredShare& stored)
{
    QJsonArray participants;
    for (const RecordShare::Participant& participant : stored.share.participants)
        participants.append(QJsonObject{{"identifier", participant.identifier},
                                        {"displayName", participant.displayName},
                                        {"permission", permissionText(participant.permission)},
                                        {"accepted", participant.accepted}});
    return writeJson(zoneFolder, kShareFile, {{"rootRecord", stored.share.rootRecord},
                            {"title", stored.share.title},
                            {"token", stored.token},
                            {"linkPermission", permissionText(stored.share.linkPermission)},
                            {"participants", participants}},
                     kSmallFileBytes);
}

// The share file its owner left when deleting the shared root.
bool shareEnded(const FolderHandle& zoneFolder)
{
    return readJson(zoneFolder, kShareFile, kSmallFileBytes).object.value("ended").toBool();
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
    QString relative;    // below the server folder
    FolderHandle folder; // the zone's folder, reached level by level from the server folder
    bool owner = false;

    static QString recordFile(const QString& name) { return QStringLiteral("r-") + encodeName(name) + QStringLiteral(".json"); }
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

QString RecordServer::joinedFile(const RecordZoneId& zone)
{
    return QStringLiteral("j-") + encodeName(zone.owner) + u'-' + encodeName(zone.name) + QStringLiteral(".json");
}

// Each level below the server folder is opened from the one above it. Whatever stands in for a level (a
// link, a file, a FIFO: a relative's doing, or a sync half done) makes the folder unreachable, never an
// empty list, and nothing is read or written through it; a level missing where it should be there is
// unreachable too, others answer whenMissing.
RecordError RecordServer::levelError(const FolderHandle& level, RecordError::Code whenMissing) const
{
    switch (level.state()) {
    case FolderHandle::State::open:
        return {};
    case FolderHandle::State::missing:
        if (whenMissing != Code::networkUnavailable)
            return {whenMissing};
        break;
    case FolderHandle::State::covered:
    case FolderHandle::State::failed:
        break;
    }
    qWarning("RecordServer: %s; the shared folder can't be used", qPrintable(level.problem()));
    return unreachable();
}

QString RecordServer::rememberedFile(const QString& what) const
{
    const QFileInfo account(m_accountFile);
    return account.path() + u'/' + account.completeBaseName() + u'-' + what + QStringLiteral(".json");
}

namespace {
QString folderKey(const QString& folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

void writeRemembered(const QString& path, const QJsonObject& object)
{
    QString error;
    if (!PrivateFile::writeAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Compact), &error))
        qWarning("RecordServer: %s", qPrintable(error));
}
} // namespace

// Which folders this account used ("-folders": {identifier: [folder]}), and in each the zones it owned
// ("-zones": {identifier: {folder: [zone]}}).
bool RecordServer::remembers(const RecordAccount& me, const QString& zoneName) const
{
    if (zoneName.isEmpty()) {
        const PrivateFile::JsonRead read = PrivateFile::readJsonObject(rememberedFile(QStringLiteral("folders")), kSmallFileBytes);
        return read.object.value(me.identifier).toArray().contains(folderKey(m_folder));
    }
    const PrivateFile::JsonRead read = PrivateFile::readJsonObject(rememberedFile(QStringLiteral("zones")), kSmallFileBytes);
    return read.object.value(me.identifier).toObject().value(folderKey(m_folder)).toArray().contains(zoneName);
}

void RecordServer::remember(const RecordAccount& me, const QString& zoneName) const
{
    if (!remembers(me)) {
        const QString file = rememberedFile(QStringLiteral("folders"));
        QJsonObject object = PrivateFile::readJsonObject(file, kSmallFileBytes).object;
        QJsonArray folders = object.value(me.identifier).toArray();
        folders.append(folderKey(m_folder));
        object.insert(me.identifier, folders);
        writeRemembered(file, object);
    }
    if (zoneName.isEmpty() || remembers(me, zoneName))
        return;
    const QString file = rememberedFile(QStringLiteral("zones"));
    QJsonObject object = PrivateFile::readJsonObject(file, kSmallFileBytes).object;
    QJsonObject folders = object.value(me.identifier).toObject();
    QJsonArray zones = folders.value(folderKey(m_folder)).toArray();
    zones.append(zoneName);
    folders.insert(folderKey(m_folder), zones);
    object.insert(me.identifier, folders);
    writeRemembered(file, object);
}

// The lists this account joined in the folder ("-joined": {identifier: {folder: ["<owner hex>-<zone hex>"]}}):
// a record of joining that goes missing from the user's own folder is then rebuilt or reported, not taken
// for a list that ended.
// Nullopt when this computer never looked for the account's joins in the folder.
std::optional<QList<RecordZoneId>> RecordServer::rememberedJoins(const RecordAccount& me) const
{
    const PrivateFile::JsonRead read = PrivateFile::readJsonObject(rememberedFile(QStringLiteral("joined")), kSmallFileBytes);
    const QJsonValue listed = read.object.value(me.identifier).toObject().value(folderKey(m_folder));
    if (!listed.isArray())
        return std::nullopt;
    QList<RecordZoneId> zones;
    for (const QJsonValue& value : listed.toArray()) {
        const QStringList parts = value.toString().split(u'-');
        const QString owner = parts.size() == 2 ? decodeName(QStringLiteral("u-") + parts.at(0), QStringLiteral("u-")) : QString();
        const QString name = parts.size() == 2 ? decodeName(QStringLiteral("z-") + parts.at(1), QStringLiteral("z-")) : QString();
        if (!owner.isEmpty() && !name.isEmpty())
            zones.append({name, owner});
    }
    return zones;
}

void RecordServer::rememberJoin(const RecordAccount& me, const RecordZoneId& zone, bool joined) const
{
    const QString file = rememberedFile(QStringLiteral("joined"));
    QJsonObject object = PrivateFile::readJsonObject(file, kSmallFileBytes).object;
    QJsonObject folders = object.value(me.identifier).toObject();
    QJsonArray zones = folders.value(folderKey(m_folder)).toArray();
    const QString key = encodeName(zone.owner) + u'-' + encodeName(zone.name);
    if (zones.contains(key) == joined)
        return;
    if (joined) {
        zones.append(key);
    } else {
        for (qsizetype i = zones.size() - 1; i >= 0; --i)
            if (zones.at(i).toString() == key)
                zones.removeAt(i);
    }
    folders.insert(folderKey(m_folder), zones);
    object.insert(me.identifier, folders);
    writeRemembered(file, object);
}

void RecordServer::rememberJoinsLookedAt(const RecordAccount& me) const
{
    const QString file = rememberedFile(QStringLiteral("joined"));
    QJsonObject object = PrivateFile::readJsonObject(file, kSmallFileBytes).object;
    QJsonObject folders = object.value(me.identifier).toObject();
    if (folders.contains(folderKey(m_folder)))
        return;
    folders.insert(folderKey(m_folder), QJsonArray());
    object.insert(me.identifier, folders);
    writeRemembered(file, object);
}

void RecordServer::forgetFolder() const
{
    RecordAccount me;
    if (account(&me))
        return;
    if (remembers(me)) {
        const QString file = rememberedFile(QStringLiteral("folders"));
        QJsonObject object = PrivateFile::readJsonObject(file, kSmallFileBytes).object;
        QJsonArray folders = object.value(me.identifier).toArray();
        for (qsizetype i = folders.size() - 1; i >= 0; --i)
            if (folders.at(i).toString() == folderKey(m_folder))
                folders.removeAt(i);
        object.insert(me.identifier, folders);
        writeRemembered(file, object);
    }
    for (const QString& what : {QStringLiteral("zones"), QStringLiteral("joined")}) {
        const QString file = rememberedFile(what);
        QJsonObject object = PrivateFile::readJsonObject(file, kSmallFileBytes).object;
        QJsonObject folders = object.value(me.identifier).toObject();
        if (folders.contains(folderKey(m_folder))) {
            folders.remove(folderKey(m_folder));
            object.insert(me.identifier, folders);
            writeRemembered(file, object);
        }
    }
}

bool RecordServer::markFolder(const FolderHandle& root) const
{
    const QString marker = QString::fromLatin1(markerFileName);
    return root.kindOf(marker) == FolderHandle::Kind::file || writeJson(root, marker, {{"format", 1}}, kSmallFileBytes);
}

RecordError RecordServer::unreachable() const
{
    return {Code::networkUnavailable, m_folder};
}

RecordError RecordServer::reachable(const FolderHandle& root, const RecordAccount& me) const
{
    if (!root.isOpen())
        return unreachable();
    if (root.kindOf(QString::fromLatin1(markerFileName)) == FolderHandle::Kind::file)
        return {};
    // A folder used before it carried a marker.
    if (root.kindOf(QStringLiteral("users")) == FolderHandle::Kind::folder)
        return {};
    // Empty and unmarked: a folder never used, or the mount point of a share that is not mounted now.
    return remembers(me) ? unreachable() : RecordError{};
}

// The user's own folder (users/u-<hex>). Once this account used the server folder, it is there: missing,
// it is a folder not (yet) synced whole, and answers unreachable rather than whenMissing.
RecordError RecordServer::ownFolder(const FolderHandle& root, const RecordAccount& me, RecordError::Code whenMissing,
                                    FolderHandle* out) const
{
    *out = root.folder(userFolder(me.identifier));
    return levelError(*out, remembers(me) ? Code::networkUnavailable : whenMissing);
}

RecordError RecordServer::open(Database database, const RecordZoneId& zone, bool write, Zone* out) const
{
    if (const RecordError error = account(&out->me))
        return error;
    const FolderHandle root = FolderHandle::open(m_folder);
    if (const RecordError error = reachable(root, out->me))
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
    out->owner = database == Database::privateDatabase;
    if (!out->owner)
        return openShared(root, out, write);

    FolderHandle user;
    if (const RecordError error = ownFolder(root, out->me, Code::zoneNotFound, &user))
        return error;
    // A zone this account owned here does not go missing: it is not (yet) synced back, and must not be
    // taken for "no zone" (a save would start another in its place).
    const Code whenMissing = remembers(out->me, out->id.name) ? Code::networkUnavailable : Code::zoneNotFound;
    out->folder = user.folder(QStringLiteral("zones/z-") + encodeName(out->id.name));
    if (const RecordError error = levelError(out->folder, whenMissing))
        return error;
    // A damaged or missing zone file is rebuilt by the next save; the records are what count.
    if (out->folder.kindOf(kZoneFile) == FolderHandle::Kind::missing
        && out->folder.kindOf(kRecords) == FolderHandle::Kind::missing)
        return whenMissing == Code::zoneNotFound ? RecordError{Code::zoneNotFound} : unreachable();
    remember(out->me, out->id.name);
    return {};
}

// A zone of someone else is seen only by a user who accepted its share: the owner lists them as an accepted
// participant, and their own folder records that they joined. Once joined, a zone that is there but cannot
// be read (its share file missing, replaced or garbled) is damaged, and one whose folder is missing or
// covered is unreachable: the caller must not take either for gone. One whose owner ended the share, or
// took the user off it, is gone.
RecordError RecordServer::openShared(const FolderHandle& root, Zone* zone, bool write) const
{
    FolderHandle user;
    if (const RecordError error = ownFolder(root, zone->me, Code::zoneNotFound, &user))
        return error;
    const FolderHandle joinedFolder = user.folder(QStringLiteral("joined"));
    if (const RecordError error = levelError(joinedFolder, Code::zoneNotFound))
        return error;
    const PrivateFile::JsonRead joined = readJson(joinedFolder, joinedFile(zone->id), kSmallFileBytes);
    if (joined.status != PrivateFile::Status::ok || joined.object.value("owner").toString() != zone->id.owner
        || joined.object.value("zone").toString() != zone->id.name)
        return {Code::zoneNotFound};
    zone->folder = root.folder(zone->relative);
    if (const RecordError error = levelError(zone->folder, Code::networkUnavailable))
        return error;
    const auto stored = readShare(zone->folder, zone->id);
    if (!stored)
        return {shareEnded(zone->folder) ? Code::zoneNotFound : Code::internalError};
    if (zone->folder.kindOf(kZoneFile) != FolderHandle::Kind::file)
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

// The zone's records folder: the zone is there, so its records folder must be too.
RecordError RecordServer::recordsOf(const Zone& zone, FolderHandle* out) const
{
    *out = zone.folder.folder(kRecords);
    return levelError(*out, Code::networkUnavailable);
}

// Held while the object lives; a lock another computer keeps past the wait fails the call.
RecordError RecordServer::lockZone(const Zone& zone, std::optional<FileLock>& lock) const
{
    lock.emplace(zone.folder, kLockFile, Access::asFolderAllows);
    if (lock->lock(QDeadlineTimer(kLockWaitMilliseconds)) == FileLock::Result::locked)
        return {};
    qWarning("RecordServer: cannot lock %s: %s", qPrintable(lock->path()),
             qPrintable(lock->problem().isEmpty() ? QStringLiteral("another computer holds it") : lock->problem()));
    return FolderHandle::open(m_folder).isOpen() ? RecordError{Code::internalError} : unreachable();
}

RecordError RecordServer::saveZone(const QString& zoneName)
{
    if (!validName(zoneName))
        return {Code::invalidArguments};
    Zone zone;
    const RecordError opened = open(Database::privateDatabase, {zoneName, {}}, true, &zone);
    if (opened.code != Code::none && opened.code != Code::zoneNotFound)
        return opened;
    if (opened.code == Code::zoneNotFound) {
        // A new zone. One this account owned here and cannot find now was answered unreachable above: it is
        // never made again in its place.
        const FolderHandle root = FolderHandle::open(m_folder);
        if (!markFolder(root))
            return {Code::internalError};
        zone.folder = root.makeFolder(zone.relative, Access::asFolderAllows);
        if (const RecordError error = levelError(zone.folder, Code::networkUnavailable))
            return error;
        if (const RecordError error = levelError(zone.folder.makeFolder(kRecords, Access::asFolderAllows), Code::networkUnavailable))
            return error;
        remember(zone.me, zoneName);
    } else {
        FolderHandle records;
        if (const RecordError error = recordsOf(zone, &records))
            return error;
    }
    std::optional<FileLock> lock;
    if (const RecordError error = lockZone(zone, lock))
        return error;
    if (zone.folder.kindOf(kZoneFile) == FolderHandle::Kind::file)
        return {};
    return writeJson(zone.folder, kZoneFile, {{"name", zoneName}, {"sequence", 0}}, kSmallFileBytes)
        ? RecordError{}
        : RecordError{Code::internalError};
}

RecordError RecordServer::fetchZones(Database database, QList<RecordZoneId>* out)
{
    out->clear();
    RecordAccount me;
    if (const RecordError error = account(&me))
        return error;
    const FolderHandle root = FolderHandle::open(m_folder);
    if (const RecordError error = reachable(root, me))
        return error;
    FolderHandle user;
    RecordError ownError = ownFolder(root, me, Code::zoneNotFound, &user);
    // An account without a folder of its own may have joined lists with an earlier version, which kept no
    // record of joining.
    if (ownError.code == Code::zoneNotFound && database == Database::sharedDatabase && !rememberedJoins(me)) {
        if (const RecordError error = unrecordedJoins(root, me))
            return error;
        ownError = ownFolder(root, me, Code::zoneNotFound, &user);
    }
    if (ownError)
        return ownError.code == Code::zoneNotFound ? RecordError{} : ownError;
    // The entries of one of the user's folders; a folder never made has none.
    const auto entries = [&](const QString& name, QList<FolderHandle::Entry>* list) -> RecordError {
        const FolderHandle folder = user.folder(name);
        if (folder.state() == FolderHandle::State::missing)
            return {};
        if (const RecordError error = levelError(folder, Code::networkUnavailable))
            return error;
        QString problem;
        const auto listed = folder.entries(&problem);
        if (!listed) {
            qWarning("RecordServer: cannot list %s", qPrintable(problem));
            return unreachable();
        }
        *list = *listed;
        std::sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return {};
    };
    QList<FolderHandle::Entry> listed;
    if (database == Database::privateDatabase) {
        if (const RecordError error = entries(QStringLiteral("zones"), &listed))
            return error;
        for (const FolderHandle::Entry& entry : std::as_const(listed)) {
            const QString name = decodeName(entry.name, QStringLiteral("z-"));
            if (entry.kind != FolderHandle::Kind::folder || name.isEmpty())
                continue;
            Zone zone;
            const RecordError error = open(database, {name, me.identifier}, false, &zone);
            if (error.code == Code::networkUnavailable)
                return error;
            if (!error)
                out->append(zone.id);
        }
        return {};
    }
    // The zones this user joined, as their own folder records them (an account that never recorded any may
    // have joined with an earlier version).
    if (user.folder(QStringLiteral("joined")).state() == FolderHandle::State::missing && !rememberedJoins(me)) {
        if (const RecordError error = unrecordedJoins(root, me))
            return error;
    }
    if (const RecordError error = entries(QStringLiteral("joined"), &listed))
        return error;
    for (const FolderHandle::Entry& entry : std::as_const(listed)) {
        // Whatever stands at a record's name (a file emptied or garbled, a link, a FIFO) still says which
        // list was joined.
        if (!entry.name.startsWith(QLatin1String("j-")) || !entry.name.endsWith(QLatin1String(".json")))
            continue;
        const QStringList parts = entry.name.mid(2, entry.name.size() - 7).split(u'-');
        if (parts.size() != 2)
            continue;
        const QString owner = decodeName(QStringLiteral("u-") + parts.at(0), QStringLiteral("u-"));
        const QString name = decodeName(QStringLiteral("z-") + parts.at(1), QStringLiteral("z-"));
        if (owner.isEmpty() || name.isEmpty() || owner == me.identifier)
            continue;
        const PrivateFile::JsonRead joined = readJson(user.folder(QStringLiteral("joined")), entry.name, kSmallFileBytes);
        if (joined.status != PrivateFile::Status::ok || joined.object.value("owner").toString() != owner
            || joined.object.value("zone").toString() != name) {
            const RecordError repaired = recordJoin(root, me, {name, owner});
            if (repaired.code == Code::zoneNotFound)
                continue; // the owner ended the share or took this user off it
            if (repaired)
                return repaired; // a list that was joined and can't be told apart now is unreachable, not gone
            qWarning("RecordServer: rebuilt this account's damaged record of joining a family list");
        }
        Zone zone;
        const RecordError error = open(database, {name, owner}, false, &zone);
        if (error.code == Code::zoneNotFound)
            continue;
        if (error)
            return error; // a joined list that can't be read now is not a list that ended
        out->append(zone.id);
    }
    // Lists this computer saw the user join whose record went missing from the user's folder.
    for (const RecordZoneId& remembered : rememberedJoins(me).value_or(QList<RecordZoneId>())) {
        if (out->contains(remembered))
            continue;
        const RecordError repaired = recordJoin(root, me, remembered);
        if (repaired.code == Code::zoneNotFound) {
            rememberJoin(me, remembered, false); // the owner ended the share or took this user off it
            continue;
        }
        if (repaired)
            return repaired;
        qWarning("RecordServer: rebuilt this account's missing record of joining a family list");
        Zone zone;
        const RecordError error = open(database, remembered, false, &zone);
        if (error.code == Code::zoneNotFound)
            continue;
        if (error)
            return error;
        out->append(zone.id);
    }
    for (const RecordZoneId& zone : std::as_const(*out))
        rememberJoin(me, zone, true);
    return {};
}

// Writes the user's record of having joined the zone, when its owner's share lists the user as accepted:
// zoneNotFound when it does not (or the share ended), internalError when the share can't be read. What stood
// at the record's name, unless it is that record, is set aside first.
RecordError RecordServer::recordJoin(const FolderHandle& root, const RecordAccount& me, const RecordZoneId& zone) const
{
    const FolderHandle zoneFolder = root.folder(RecordServer::zoneFolder(zone));
    if (const RecordError error = levelError(zoneFolder, Code::networkUnavailable))
        return error;
    const auto stored = readShare(zoneFolder, zone);
    if (!stored)
        return {shareEnded(zoneFolder) ? Code::zoneNotFound : Code::internalError};
    const auto& participants = stored->share.participants;
    const bool accepted = std::any_of(participants.cbegin(), participants.cend(), [&](const auto& participant) {
        return participant.identifier == me.identifier && participant.accepted;
    });
    if (!accepted)
        return {Code::zoneNotFound};
    const FolderHandle joined = root.makeFolder(userFolder(me.identifier) + QStringLiteral("/joined"), Access::asFolderAllows);
    if (const RecordError error = levelError(joined, Code::networkUnavailable))
        return error;
    const PrivateFile::JsonRead standing = readJson(joined, joinedFile(zone), kSmallFileBytes);
    if (standing.status == PrivateFile::Status::ok && standing.object.value("owner").toString() == zone.owner
        && standing.object.value("zone").toString() == zone.name)
        return {};
    QString problem;
    if (standing.status != PrivateFile::Status::missing && !joined.setAside(joinedFile(zone), standing.identity, &problem)) {
        qWarning("RecordServer: %s", qPrintable(problem));
        return {Code::internalError};
    }
    if (!writeJson(joined, joinedFile(zone), {{"owner", zone.owner}, {"zone", zone.name}}, kSmallFileBytes))
        return {Code::internalError};
    remember(me);
    rememberJoin(me, zone, true);
    return {};
}

// An account that never recorded joining a list may have joined with an earlier version, which kept no such
// record. A share that lists it as accepted can't tell that apart from a share file anyone in the folder
// wrote, so it enrolls no one: the lists are reported unreachable until the user opens the invitation link
// again. Looked at once on this computer when no share lists the account.
RecordError RecordServer::unrecordedJoins(const FolderHandle& root, const RecordAccount& me) const
{
    const FolderHandle users = root.folder(QStringLiteral("users"));
    for (const FolderHandle::Entry& userEntry : users.entries().value_or(QList<FolderHandle::Entry>())) {
        const QString owner = decodeName(userEntry.name, QStringLiteral("u-"));
        if (userEntry.kind != FolderHandle::Kind::folder || owner.isEmpty() || owner == me.identifier)
            continue;
        const FolderHandle zones = users.folder(userEntry.name + QStringLiteral("/zones"));
        for (const FolderHandle::Entry& zoneEntry : zones.entries().value_or(QList<FolderHandle::Entry>())) {
            const QString name = decodeName(zoneEntry.name, QStringLiteral("z-"));
            if (zoneEntry.kind != FolderHandle::Kind::folder || name.isEmpty())
                continue;
            const auto stored = readShare(zones.folder(zoneEntry.name), {name, owner});
            if (!stored)
                continue;
            const auto& participants = stored->share.participants;
            if (std::any_of(participants.cbegin(), participants.cend(), [&](const auto& participant) {
                    return participant.identifier == me.identifier && participant.accepted;
                })) {
                qWarning("RecordServer: a family list names this account as a member, but it has no record of "
                         "joining it: open the invitation link again");
                return {Code::internalError};
            }
        }
    }
    rememberJoinsLookedAt(me);
    return {};
}

// The users whose own folders record that they joined the zone, as accepted participants who may write.
QList<RecordShare::Participant> RecordServer::membersWhoJoined(const FolderHandle& root, const RecordZoneId& zone) const
{
    QList<RecordShare::Participant> members;
    const FolderHandle users = root.folder(QStringLiteral("users"));
    for (const FolderHandle::Entry& entry : users.entries().value_or(QList<FolderHandle::Entry>())) {
        const QString member = decodeName(entry.name, QStringLiteral("u-"));
        if (entry.kind != FolderHandle::Kind::folder || member.isEmpty() || member == zone.owner)
            continue;
        const PrivateFile::JsonRead joined =
            readJson(users.folder(entry.name + QStringLiteral("/joined")), joinedFile(zone), kSmallFileBytes);
        if (joined.status == PrivateFile::Status::ok && joined.object.value("owner").toString() == zone.owner
            && joined.object.value("zone").toString() == zone.name)
            members.append({member, {}, Permission::readWrite, true});
    }
    return members;
}

RecordError RecordServer::fetchRecord(Database database, const RecordZoneId& zoneId, const QString& recordName,
                                      ServerRecord* out)
{
    Zone zone;
    if (const RecordError error = open(database, zoneId, false, &zone))
        return error;
    if (!validName(recordName))
        return {Code::unknownItem};
    FolderHandle records;
    if (const RecordError error = recordsOf(zone, &records))
        return error;
    const PrivateFile::JsonRead read = readJson(records, Zone::recordFile(recordName), maxRecordBytes);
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
// damaged or holding another record's name is left out. Nullopt when the folder cannot be listed.
std::optional<QList<Found>> readRecords(const FolderHandle& records, const QString& type)
{
    QString problem;
    const auto entries = records.entries(&problem);
    if (!entries) {
        qWarning("RecordServer: cannot list %s", qPrintable(problem));
        return std::nullopt;
    }
    QList<Found> found;
    for (const FolderHandle::Entry& entry : *entries) {
        const QString name = decodeName(entry.name, QStringLiteral("r-"), QStringLiteral(".json"));
        if (name.isEmpty() || entry.kind != FolderHandle::Kind::file)
            continue;
        const FolderHandle::Read read = records.read(entry.name, RecordServer::maxRecordBytes);
        if (!read.problem.isEmpty())
            PrivateFile::logRefusal(records.path() + u'/' + entry.name, read.problem);
        const auto object = read.status == PrivateFile::Status::ok ? PrivateFile::parseJsonObject(read.bytes) : std::nullopt;
        qint64 sequence = 0;
        const auto record = object ? decodeRecord(*object, &sequence) : std::nullopt;
        if (!record || record->name != name || (!type.isEmpty() && record->type != type))
            continue;
        found.append({qint64(read.info.st_ctim.tv_sec), qint64(read.info.st_ctim.tv_nsec), sequence, entry.name, *record});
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
    FolderHandle folder;
    if (const RecordError error = recordsOf(zone, &folder))
        return error;

    std::optional<FileLock> lock;
    if (const RecordError error = lockZone(zone, lock))
        return error;

    const std::optional<QList<Found>> existing = readRecords(folder, {});
    if (!existing)
        return unreachable();
    QHash<QString, qsizetype> countOfType;
    qint64 highest = 0;
    for (const Found& found : *existing) {
        ++countOfType[found.record.type];
        highest = std::max(highest, found.sequence);
    }
    // A zone file that is damaged (half synced, replaced, out of range) is rebuilt from the records.
    const PrivateFile::JsonRead zoneFile = readJson(zone.folder, kZoneFile, kSmallFileBytes);
    qint64 next = zoneFile.object.value("sequence").toInteger(-1);
    if (zoneFile.status != PrivateFile::Status::ok || next < 0 || next >= kMaxSequence) {
        qWarning("RecordServer: rebuilding the damaged zone file of %s", qPrintable(zone.folder.path()));
        next = highest;
    }
    next = std::max(next, highest);

    // Check all first, so that a conflict on any record writes none of them.
    QList<qint64> sequences;
    for (const ServerRecord& record : *records) {
        const PrivateFile::JsonRead read = readJson(folder, Zone::recordFile(record.name), maxRecordBytes);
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
    if (!writeJson(zone.folder, kZoneFile, {{"name", zone.id.name}, {"sequence", next}}, kSmallFileBytes))
        return {Code::internalError};
    for (qsizetype i = 0; i < saved.size(); ++i)
        if (!writeJson(folder, Zone::recordFile(saved[i].name), encodeRecord(saved[i], sequences[i]), maxRecordBytes))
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
    FolderHandle records;
    if (const RecordError error = recordsOf(zone, &records))
        return error;
    std::optional<FileLock> lock;
    if (const RecordError error = lockZone(zone, lock))
        return error;
    const QString file = Zone::recordFile(recordName);
    struct stat info {};
    switch (records.kindOf(file, &info)) {
    case FolderHandle::Kind::missing:
        return {Code::unknownItem};
    case FolderHandle::Kind::file:
        if (!records.remove(file))
            return {Code::internalError};
        break;
    default: {
        // Not a record of ours (a link, a FIFO someone put there): kept aside, never deleted.
        QString problem;
        if (!records.setAside(file, FolderHandle::Identity::of(info), &problem)) {
            qWarning("RecordServer: %s", qPrintable(problem));
            return {Code::internalError};
        }
        break;
    }
    }
    // A share goes with its root record. Its file stays, saying so: members tell a share that ended from
    // a share file that went missing.
    if (zone.owner) {
        const auto stored = readShare(zone.folder, zone.id);
        if (stored && stored->share.rootRecord == recordName
            && !writeJson(zone.folder, kShareFile, {{"ended", true}}, kSmallFileBytes))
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
    FolderHandle records;
    if (const RecordError error = recordsOf(zone, &records))
        return error;
    const std::optional<QList<Found>> found = readRecords(records, recordType);
    if (!found)
        return unreachable();
    for (const Found& one : *found) {
        if (out->size() >= limit)
            break;
        out->append(one.record);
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

    std::optional<FileLock> lock;
    if (const RecordError error = lockZone(zone, lock))
        return error;
    StoredShare stored;
    if (const auto read = readShare(zone.folder, zone.id)) {
        stored = *read;
    } else if (zone.folder.kindOf(kShareFile) != FolderHandle::Kind::missing && !shareEnded(zone.folder)) {
        // A share file that can't be read (half synced, emptied, garbled, replaced by a link) is not "no
        // share": everyone who joined keeps their place, as their own folders record it. What it held is
        // set aside. Its link is lost with it; the new one goes out with the next invitation.
        qWarning("RecordServer: repairing the damaged share of a family list from its members' records");
        const PrivateFile::JsonRead damaged = readJson(zone.folder, kShareFile, kSmallFileBytes);
        QString problem;
        if (!zone.folder.setAside(kShareFile, damaged.identity, &problem)) {
            qWarning("RecordServer: %s", qPrintable(problem));
            return {Code::internalError};
        }
        stored.share.participants = membersWhoJoined(FolderHandle::open(m_folder), zone.id);
    }
    if (stored.token.isEmpty()) {
        QByteArray token(kTokenBytes, Qt::Uninitialized);
        QRandomGenerator::system()->generate(token.begin(), token.end());
        stored.token = QString::fromLatin1(token.toHex());
    }
    stored.share.zone = zone.id;
    stored.share.rootRecord = root->name;
    stored.share.title = title;
    stored.share.linkPermission = linkPermission;
    if (!writeShare(zone.folder, stored))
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
    const auto stored = readShare(zone.folder, zone.id);
    if (!stored)
        return {zone.folder.kindOf(kShareFile) == FolderHandle::Kind::missing || shareEnded(zone.folder)
                    ? Code::unknownItem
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
    std::optional<FileLock> lock;
    if (const RecordError error = lockZone(zone, lock))
        return error;
    auto stored = readShare(zone.folder, zone.id);
    if (!stored)
        return {Code::unknownItem};
    auto& participants = stored->share.participants;
    const auto it = std::find_if(participants.begin(), participants.end(),
                                 [&](const auto& participant) { return participant.identifier == identifier; });
    if (it == participants.end())
        participants.append({identifier, {}, permission, false});
    else
        it->permission = permission;
    return writeShare(zone.folder, *stored) ? RecordError{} : RecordError{Code::internalError};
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
    const FolderHandle root = FolderHandle::open(m_folder);
    if (const RecordError error = reachable(root, zone.me))
        return error;
    zone.id = {zoneName, owner};
    zone.relative = zoneFolder(zone.id);
    zone.folder = root.folder(zone.relative);
    if (const RecordError error = levelError(zone.folder, Code::zoneNotFound))
        return error;
    if (zone.folder.kindOf(kZoneFile) != FolderHandle::Kind::file)
        return {Code::zoneNotFound};
    std::optional<FileLock> lock;
    if (const RecordError error = lockZone(zone, lock))
        return error;
    auto stored = readShare(zone.folder, zone.id);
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
        if (!writeShare(zone.folder, *stored) || !markFolder(root))
            return {Code::internalError};
        const FolderHandle joined = root.makeFolder(userFolder(zone.me.identifier) + QStringLiteral("/joined"),
                                                    Access::asFolderAllows);
        if (const RecordError error = levelError(joined, Code::networkUnavailable))
            return error;
        if (!writeJson(joined, joinedFile(zone.id), {{"owner", owner}, {"zone", zoneName}}, kSmallFileBytes))
            return {Code::internalError};
        remember(zone.me);
        rememberJoin(zone.me, zone.id, true);
    }
    if (out)
        *out = stored->share;
    return {};
}
