#include "platform/RecordServer.h"

#include "platform/PrivateFile.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QUuid>
#include <QtDebug>

#include <algorithm>

namespace {
using Code = RecordError::Code;
using Permission = RecordShare::Permission;

const QString kLinkScheme = QStringLiteral("quellory-share");
constexpr int kLockWaitMilliseconds = 10000;
constexpr qint64 kSmallFileBytes = 64 * 1024;
constexpr int kTokenBytes = 16;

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

// Under the records folder, files and folders take the access the folder gives (the umask, a default ACL),
// not owner-only modes: on a network folder, or one that several accounts of a computer share, each member's
// Quellory runs as another user and must reach the others' zones. The default folder itself is owner-only,
// which keeps what lies in it private.
bool makeFolder(const QString& path)
{
    return QDir().mkpath(path);
}

bool writeJson(const QString& path, const QJsonObject& object)
{
    QSaveFile file(path);
    if (makeFolder(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        if (file.commit())
            return true;
    }
    qWarning("RecordServer: cannot write %s: %s", qPrintable(path), qPrintable(file.errorString()));
    return false;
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
    *sequence = object.value("sequence").toInteger();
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
    const PrivateFile::JsonRead read = PrivateFile::readJsonObject(path, kSmallFileBytes);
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
                            {"participants", participants}});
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
    QString folder;
    bool owner = false;

    QString records() const { return folder + QStringLiteral("/records"); }
    QString recordPath(const QString& name) const { return records() + QStringLiteral("/r-") + encodeName(name) + QStringLiteral(".json"); }
    QString sharePath() const { return folder + QStringLiteral("/share.json"); }
    QString zonePath() const { return folder + QStringLiteral("/zone.json"); }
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

QString RecordServer::userFolder(const QString& identifier) const
{
    return m_folder + QStringLiteral("/users/u-") + encodeName(identifier);
}

RecordError RecordServer::open(Database database, const RecordZoneId& zone, bool write, Zone* out) const
{
    if (const RecordError error = account(&out->me))
        return error;
    if (!QFileInfo(m_folder).isDir())
        return {Code::networkUnavailable};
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
    out->folder = userFolder(out->id.owner) + QStringLiteral("/zones/z-") + encodeName(out->id.name);
    out->owner = database == Database::privateDatabase;
    if (!QFileInfo(out->zonePath()).isFile())
        return {Code::zoneNotFound};
    if (out->owner)
        return {};

    // A zone of someone else is only seen by a participant who accepted its share.
    const auto stored = readShare(out->sharePath(), out->id);
    if (!stored)
        return {Code::zoneNotFound};
    for (const RecordShare::Participant& participant : stored->share.participants) {
        if (participant.identifier != out->me.identifier || !participant.accepted)
            continue;
        if (write && participant.permission != Permission::readWrite)
            return {Code::permissionFailure};
        return {};
    }
    return {Code::zoneNotFound};
}

RecordError RecordServer::lockZone(const Zone& zone, QLockFile& lock) const
{
    if (!lock.tryLock(kLockWaitMilliseconds)) {
        qWarning("RecordServer: cannot lock %s", qPrintable(zone.folder));
        return {QFileInfo(m_folder).isDir() ? Code::internalError : Code::networkUnavailable};
    }
    return {};
}

RecordError RecordServer::saveZone(const QString& zoneName)
{
    RecordAccount me;
    if (const RecordError error = account(&me))
        return error;
    if (!QFileInfo(m_folder).isDir())
        return {Code::networkUnavailable};
    if (!validName(zoneName))
        return {Code::invalidArguments};
    Zone zone;
    zone.folder = userFolder(me.identifier) + QStringLiteral("/zones/z-") + encodeName(zoneName);
    if (QFileInfo(zone.zonePath()).isFile())
        return {};
    if (!makeFolder(zone.records()))
        return {Code::internalError};
    QLockFile lock(zone.folder + QStringLiteral("/zone.lock"));
    if (const RecordError error = lockZone(zone, lock))
        return error;
    if (QFileInfo(zone.zonePath()).isFile())
        return {};
    return writeJson(zone.zonePath(), {{"name", zoneName}, {"sequence", 0}}) ? RecordError{} : RecordError{Code::internalError};
}

RecordError RecordServer::fetchZones(Database database, QList<RecordZoneId>* out)
{
    out->clear();
    RecordAccount me;
    if (const RecordError error = account(&me))
        return error;
    if (!QFileInfo(m_folder).isDir())
        return {Code::networkUnavailable};
    const QDir users(m_folder + QStringLiteral("/users"));
    const QStringList owners = database == Database::privateDatabase
        ? QStringList{QStringLiteral("u-") + encodeName(me.identifier)}
        : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& ownerEntry : owners) {
        const QString owner = decodeName(ownerEntry, QStringLiteral("u-"));
        if (owner.isEmpty() || (database == Database::sharedDatabase && owner == me.identifier))
            continue;
        const QDir zones(users.filePath(ownerEntry) + QStringLiteral("/zones"));
        for (const QString& zoneEntry : zones.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString name = decodeName(zoneEntry, QStringLiteral("z-"));
            if (name.isEmpty())
                continue;
            Zone zone;
            if (!open(database, {name, owner}, false, &zone))
                out->append(zone.id);
        }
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
    const PrivateFile::JsonRead read = PrivateFile::readJsonObject(zone.recordPath(recordName), maxRecordBytes);
    if (read.status == PrivateFile::Status::missing)
        return {Code::unknownItem};
    qint64 sequence = 0;
    const auto record = read.status == PrivateFile::Status::ok ? decodeRecord(read.object, &sequence) : std::nullopt;
    if (!record || record->name != recordName)
        return {Code::internalError};
    *out = *record;
    return {};
}

RecordError RecordServer::saveRecords(Database database, const RecordZoneId& zoneId, QList<ServerRecord>* records,
                                      SavePolicy policy)
{
    Zone zone;
    if (const RecordError error = open(database, zoneId, true, &zone))
        return error;
    for (const ServerRecord& record : *records)
        if (!validRecord(record))
            return {Code::invalidArguments};

    QLockFile lock(zone.folder + QStringLiteral("/zone.lock"));
    if (const RecordError error = lockZone(zone, lock))
        return error;
    const PrivateFile::JsonRead zoneFile = PrivateFile::readJsonObject(zone.zonePath(), kSmallFileBytes);
    if (zoneFile.status != PrivateFile::Status::ok)
        return {Code::internalError};

    // Check all first, so that a conflict on any record writes none of them.
    QList<qint64> sequences;
    qint64 next = zoneFile.object.value("sequence").toInteger();
    for (const ServerRecord& record : *records) {
        const PrivateFile::JsonRead read = PrivateFile::readJsonObject(zone.recordPath(record.name), maxRecordBytes);
        qint64 sequence = 0;
        std::optional<ServerRecord> stored;
        if (read.status == PrivateFile::Status::ok)
            stored = decodeRecord(read.object, &sequence);
        if (policy == SavePolicy::ifServerRecordUnchanged) {
            const QString serverTag = stored ? stored->changeTag : QString();
            if (read.status != PrivateFile::Status::missing && !stored)
                return {Code::internalError};
            if (serverTag != record.changeTag)
                return {Code::serverRecordChanged};
        }
        sequences.append(stored ? sequence : ++next);
    }

    QList<ServerRecord> saved = *records;
    for (qsizetype i = 0; i < saved.size(); ++i) {
        saved[i].changeTag = newTag();
        saved[i].modifiedBy = zone.me.identifier;
        const QJsonObject object = encodeRecord(saved[i], sequences[i]);
        if (QJsonDocument(object).toJson(QJsonDocument::Compact).size() > maxRecordBytes)
            return {Code::invalidArguments};
    }
    QJsonObject zoneObject = zoneFile.object;
    zoneObject.insert("sequence", next);
    if (!writeJson(zone.zonePath(), zoneObject))
        return {Code::internalError};
    for (qsizetype i = 0; i < saved.size(); ++i)
        if (!writeJson(zone.recordPath(saved[i].name), encodeRecord(saved[i], sequences[i])))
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
    QLockFile lock(zone.folder + QStringLiteral("/zone.lock"));
    if (const RecordError error = lockZone(zone, lock))
        return error;
    const QString path = zone.recordPath(recordName);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {Code::unknownItem};
    if (!QFile::remove(path))
        return {Code::internalError};
    // A share goes with its root record.
    if (zone.owner) {
        const auto stored = readShare(zone.sharePath(), zone.id);
        if (stored && stored->share.rootRecord == recordName)
            QFile::remove(zone.sharePath());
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
    QList<QPair<qint64, ServerRecord>> found;
    const QDir folder(zone.records());
    const QStringList entries = folder.entryList({QStringLiteral("r-*.json")}, QDir::Files | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        const QString name = decodeName(entry, QStringLiteral("r-"), QStringLiteral(".json"));
        if (name.isEmpty())
            continue;
        const PrivateFile::JsonRead read = PrivateFile::readJsonObject(folder.filePath(entry), maxRecordBytes);
        qint64 sequence = 0;
        const auto record = read.status == PrivateFile::Status::ok ? decodeRecord(read.object, &sequence) : std::nullopt;
        if (!record || record->name != name || record->type != recordType)
            continue;
        found.append({sequence, *record});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [sequence, record] : found) {
        if (out->size() >= limit)
            break;
        out->append(record);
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

    QLockFile lock(zone.folder + QStringLiteral("/zone.lock"));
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
        return {Code::unknownItem};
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
    QLockFile lock(zone.folder + QStringLiteral("/zone.lock"));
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
    if (!QFileInfo(m_folder).isDir())
        return {Code::networkUnavailable};
    zone.id = {zoneName, owner};
    zone.folder = userFolder(owner) + QStringLiteral("/zones/z-") + encodeName(zoneName);
    if (!QFileInfo(zone.zonePath()).isFile())
        return {Code::zoneNotFound};
    QLockFile lock(zone.folder + QStringLiteral("/zone.lock"));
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
        if (!writeShare(zone.sharePath(), *stored))
            return {Code::internalError};
    }
    if (out)
        *out = stored->share;
    return {};
}
