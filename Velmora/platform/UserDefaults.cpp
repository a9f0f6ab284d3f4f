/*
 * Keeps all entries in one QJsonObject under a mutex and rewrites the whole file on each change.
 * Getters go through typed, which hands back the inner value only when the entry is an object
 * holding exactly the asked type. Setters wrap the value in a one-key entry and go through put,
 * which updates memory, writes via writeLocked while still locked, then emits changed. WriteBatch
 * raises m_batches so that writeLocked only marks m_unwritten, and the last batch to end does the
 * write. A file found unreadable at construction is set aside before the first write replaces it.
 */
#include "platform/UserDefaults.h"

#include "platform/PrivateFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QtDebug>

#include <cmath>

namespace {
const QString kData = QStringLiteral("data");
const QString kString = QStringLiteral("string");
const QString kStringList = QStringLiteral("stringList");
const QString kInteger = QStringLiteral("integer");
const QString kBool = QStringLiteral("bool");
const QString kStringMap = QStringLiteral("stringMap");

QJsonObject entry(const QString& type, const QJsonValue& value)
{
    return QJsonObject{{type, value}};
}
}

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    const PrivateFile::JsonRead read = PrivateFile::readJsonObject(m_filePath);
    switch (read.status) {
    case PrivateFile::Status::ok:
        m_entries = read.object;
        break;
    // A missing file leaves the defaults empty, and the first change creates it.
    case PrivateFile::Status::missing:
        break;
    case PrivateFile::Status::unreadable:
        qWarning("UserDefaults: %s cannot be read as a JSON object; it will be set aside at the next change",
                 qPrintable(m_filePath));
        m_unreadableOnDisk = true;
        break;
    }
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Velmora/defaults.json");
}

UserDefaults& UserDefaults::standard()
{
    // Never deleted; a function-local static is initialised once even with concurrent first calls.
    static UserDefaults* const instance = new UserDefaults(standardFilePath());
    return *instance;
}

bool UserDefaults::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.contains(key);
}

QStringList UserDefaults::keys() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.keys();
}

std::optional<QJsonValue> UserDefaults::typed(const QString& key, const QString& type) const
{
    QMutexLocker lock(&m_mutex);
    const QJsonValue stored = m_entries.value(key);
    if (!stored.isObject())
        return std::nullopt;
    const QJsonObject object = stored.toObject();
    // E.g. {"string": "a"} read as integer gives nullopt, as does an object with a second key.
    if (object.size() != 1 || !object.contains(type))
        return std::nullopt;
    return object.value(type);
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    const auto value = typed(key, kData);
    if (!value || !value->isString())
        return std::nullopt;
    // Malformed base64 gives nullopt rather than partial bytes; a character outside Latin-1 is
    // turned into '?' by toLatin1 and so fails too.
    const auto decoded = QByteArray::fromBase64Encoding(value->toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto value = typed(key, kString);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}

std::optional<QStringList> UserDefaults::stringList(const QString& key) const
{
    const auto value = typed(key, kStringList);
    if (!value || !value->isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : value->toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

std::optional<qint64> UserDefaults::integer(const QString& key) const
{
    const auto value = typed(key, kInteger);
    if (!value)
        return std::nullopt;
    // Written as decimal text so all 64 bits survive; a plain JSON number is read too when it is whole and
    // within the range a double holds exactly.
    if (value->isString()) {
        bool ok = false;
        // toLongLong fails on out-of-range text, e.g. "9223372036854775808", so no value wraps.
        const qint64 number = value->toString().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return number;
    }
    if (value->isDouble()) {
        const double number = value->toDouble();
        constexpr double kExact = 9007199254740992.0; // 2^53
        // E.g. 42.0 gives 42, while 3.5 and 1e20 give nullopt.
        if (std::trunc(number) != number || std::fabs(number) > kExact)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const auto value = typed(key, kBool);
    if (!value || !value->isBool())
        return std::nullopt;
    return value->toBool();
}

std::optional<QMap<QString, QString>> UserDefaults::stringMap(const QString& key) const
{
    const auto value = typed(key, kStringMap);
    if (!value || !value->isObject())
        return std::nullopt;
    QMap<QString, QString> map;
    const QJsonObject object = value->toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

bool UserDefaults::setData(const QString& key, const QByteArray& value)
{
    return put(key, entry(kData, QString::fromLatin1(value.toBase64())));
}

bool UserDefaults::setString(const QString& key, const QString& value)
{
    return put(key, entry(kString, value));
}

bool UserDefaults::setStringList(const QString& key, const QStringList& value)
{
    return put(key, entry(kStringList, QJsonArray::fromStringList(value)));
}

bool UserDefaults::setInteger(const QString& key, qint64 value)
{
    // Decimal text, e.g. "9223372036854775807", which a JSON number would round as a double.
    return put(key, entry(kInteger, QString::number(value)));
}

bool UserDefaults::setBool(const QString& key, bool value)
{
    return put(key, entry(kBool, value));
}

bool UserDefaults::setStringMap(const QString& key, const QMap<QString, QString>& value)
{
    QJsonObject object;
    for (auto it = value.begin(); it != value.end(); ++it)
        object.insert(it.key(), it.value());
    return put(key, entry(kStringMap, object));
}

bool UserDefaults::remove(const QString& key)
{
    bool written = true;
    {
        QMutexLocker lock(&m_mutex);
        // Removing an absent key writes nothing, emits nothing and answers true.
        if (!m_entries.contains(key))
            return true;
        m_entries.remove(key);
        written = writeLocked();
    }
    // Emitted after the lock is released, so a slot that calls back into this object does not
    // block on the non-recursive mutex.
    emit changed(key);
    return written;
}

bool UserDefaults::put(const QString& key, const QJsonObject& entry)
{
    bool written = true;
    {
        QMutexLocker lock(&m_mutex);
        // An equal entry already stored means no write and no changed signal.
        if (m_entries.value(key) == entry)
            return true;
        m_entries.insert(key, entry);
        written = writeLocked();
    }
    emit changed(key);
    return written;
}

UserDefaults::WriteBatch::WriteBatch(UserDefaults& defaults) : m_defaults(defaults)
{
    // Counted under the mutex, so batches may be made on several threads.
    QMutexLocker lock(&m_defaults.m_mutex);
    ++m_defaults.m_batches;
}

UserDefaults::WriteBatch::~WriteBatch()
{
    QMutexLocker lock(&m_defaults.m_mutex);
    // Only the batch that brings the count to zero writes, and only if something changed;
    // writeLocked's answer cannot reach a caller here, so a failure shows only in its warning.
    if (--m_defaults.m_batches == 0 && m_defaults.m_unwritten) {
        m_defaults.m_unwritten = false;
        m_defaults.writeLocked();
    }
}

bool UserDefaults::writeLocked()
{
    // Callers hold m_mutex. Under a batch the change stays in memory, is marked pending and counts
    // as written.
    if (m_batches > 0) {
        m_unwritten = true;
        return true;
    }
    if (m_unreadableOnDisk) {
        // Looked at again: what is set aside is the file found unreadable now, not one put there since.
        const PrivateFile::JsonRead onDisk = PrivateFile::readJsonObject(m_filePath);
        // When the file is now missing or readable, nothing is set aside and the write goes ahead.
        if (onDisk.status == PrivateFile::Status::unreadable && !PrivateFile::setAside(m_filePath, onDisk.identity)) {
            qWarning("UserDefaults: cannot set aside the unreadable %s; not overwriting it",
                     qPrintable(m_filePath));
            return false;
        }
    }
    // Cleared so later writes skip the re-read.
    m_unreadableOnDisk = false;

    QString error;
    // The whole object goes out in compact form each time; on failure the entries stay in memory
    // for the next write.
    if (!PrivateFile::writeAtomically(m_filePath, QJsonDocument(m_entries).toJson(QJsonDocument::Compact), &error)) {
        qWarning("UserDefaults: %s", qPrintable(error));
        return false;
    }
    return true;
}
