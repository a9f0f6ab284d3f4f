#include "platform/KeyValueFile.h"

#include "model/JsonCoding.h"
#include "platform/PrivateFile.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {
const QString kEntries = QStringLiteral("entries");
const QString kLastWrite = QStringLiteral("lastWrite");
const QString kWriter = QStringLiteral("writer");
const QString kSequence = QStringLiteral("sequence");
const QString kVersion = QStringLiteral("version");
const QString kHighestVersion = QStringLiteral("highestVersion");
const QString kNumber = QStringLiteral("number");
const QString kData = QStringLiteral("data");
const QString kString = QStringLiteral("string");
const QString kBool = QStringLiteral("bool");

// After this long waiting for the lock, say once that another program holds it.
constexpr int kLockWarnAfterMilliseconds = 10000;

using Value = KeyValueFile::Value;
using Entries = KeyValueFile::Entries;

QJsonObject encode(const Value& value)
{
    struct Encoder {
        QJsonObject operator()(double number) const { return {{kNumber, number}}; }
        QJsonObject operator()(const QByteArray& data) const { return {{kData, QString::fromLatin1(data.toBase64())}}; }
        QJsonObject operator()(const QString& text) const { return {{kString, text}}; }
        QJsonObject operator()(bool flag) const { return {{kBool, flag}}; }
    };
    return std::visit(Encoder{}, value);
}

std::optional<Value> decode(const QJsonValue& stored)
{
    if (!stored.isObject())
        return std::nullopt;
    const QJsonObject object = stored.toObject();
    if (object.size() != 1)
        return std::nullopt;
    const QString type = object.begin().key();
    const QJsonValue value = object.begin().value();
    if (type == kNumber && value.isDouble())
        return Value(value.toDouble());
    if (type == kString && value.isString())
        return Value(value.toString());
    if (type == kBool && value.isBool())
        return Value(value.toBool());
    if (type == kData && value.isString()) {
        const auto bytes = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        if (bytes)
            return Value(*bytes);
    }
    return std::nullopt;
}

// A key this store wrote is printable text. A block of zeros or other garbage over part of one is not.
bool isPlausibleKey(const QString& key)
{
    return !key.isEmpty() && std::none_of(key.cbegin(), key.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter;
    });
}

// The entries that decode; the others are left out here (a write keeps them in the file untouched).
Entries decodeAll(const QJsonObject& raw)
{
    Entries entries;
    for (auto it = raw.begin(); it != raw.end(); ++it)
        if (const auto value = decode(it.value()))
            entries.insert(it.key(), *value);
    return entries;
}

// The JSON reader takes control characters inside a string, so garbage over a key can still parse: such a
// key is no one's, and is neither read nor written back.
QJsonObject withoutGarbledKeys(QJsonObject raw)
{
    for (auto it = raw.begin(); it != raw.end();)
        it = isPlausibleKey(it.key()) ? std::next(it) : raw.erase(it);
    return raw;
}

QJsonObject encodeAll(const Entries& entries)
{
    QJsonObject raw;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        raw.insert(it.key(), encode(it.value()));
    return raw;
}

// Every entry that still stands whole in a damaged file, wherever it is: a sync tool's torn copy loses its
// end, a block of zeros loses a middle, and what is left still says who was texted.
Entries salvage(const QByteArray& bytes)
{
    static const QRegularExpression entry(QStringLiteral(
        R"re("([^"\\\x00-\x1f]+)"\s*:\s*\{\s*"(number|string|data|bool)"\s*:\s*)re"
        R"re((-?[0-9][0-9.eE+-]*|"(?:[^"\\\x00-\x1f]|\\.)*"|true|false)\s*\})re"));
    Entries found;
    const QString text = QString::fromUtf8(bytes);
    for (auto matches = entry.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        const QString key = match.captured(1);
        if (!isPlausibleKey(key))
            continue;
        const QByteArray one = "{\"" + match.captured(2).toLatin1() + "\":" + match.captured(3).toUtf8() + '}';
        const std::optional<QJsonObject> object = PrivateFile::parseJsonObject(one);
        if (!object)
            continue;
        const std::optional<Value> value = decode(*object);
        if (value && !(std::holds_alternative<double>(*value) && !std::isfinite(std::get<double>(*value))))
            found.insert(key, *value);
    }
    return found;
}

// A number another program wrote may be anything; what is not a count reads as unknown.
qint64 countFrom(const QJsonValue& value, qint64 unknown)
{
    const std::optional<qint64> count = JsonCoding::int64FromValue(value);
    return count && *count >= 0 ? *count : unknown;
}

QStringList differingKeys(const Entries& before, const Entries& after)
{
    QStringList keys;
    for (auto it = before.begin(); it != before.end(); ++it) {
        const auto other = after.constFind(it.key());
        if (other == after.constEnd() || !(*other == it.value()))
            keys.append(it.key());
    }
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()))
            keys.append(it.key());
    keys.sort();
    return keys;
}

// Send markers and heads-up claims: a key is the whole of it, so the file's value wins, else the kept one.
Value fileElseKept(const std::optional<Value>& inFile, const Value& kept)
{
    return inFile ? *inFile : kept;
}
} // namespace

KeyValueFile::KeyValueFile(QString path, QString keptCopyPath)
    : m_path(std::move(path))
    , m_keptCopyPath(std::move(keptCopyPath))
    , m_writerId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_kept.append({QStringLiteral("sent."), &fileElseKept});
    m_kept.append({QStringLiteral("headsup."), &fileElseKept});
}

KeyValueFile::~KeyValueFile() = default;

void KeyValueFile::keep(const QString& prefix, Merge merge)
{
    for (auto& kept : m_kept) {
        if (kept.first == prefix) {
            kept.second = std::move(merge);
            return;
        }
    }
    m_kept.append({prefix, std::move(merge)});
}

bool KeyValueFile::isKept(const QString& key) const
{
    return std::any_of(m_kept.cbegin(), m_kept.cend(), [&key](const auto& kept) { return key.startsWith(kept.first); });
}

// Parses the file again only when its bytes changed since the last read or write.
const KeyValueFile::Parsed& KeyValueFile::parse()
{
    PrivateFile::Read file = PrivateFile::readRegularFileQuietly(m_path, maxFileBytes, PrivateFile::Links::refuse);
    m_read = file.identity;
    if (m_bytesKnown && file.problem == m_problem && file.bytes == m_bytes
        && (file.status == PrivateFile::Status::missing) == (m_parsed.state == State::missing))
        return m_parsed;
    if (!file.problem.isEmpty() && file.problem != m_problem)
        PrivateFile::logRefusal(m_path, file.problem);
    m_bytesKnown = true;
    m_bytes = std::move(file.bytes);
    m_problem = file.problem;
    m_parsed = {};
    switch (file.status) {
    case PrivateFile::Status::missing:
        m_parsed.state = State::missing;
        return m_parsed;
    case PrivateFile::Status::unreadable:
        m_parsed.state = State::damaged;
        return m_parsed;
    case PrivateFile::Status::ok:
        break;
    }
    const std::optional<QJsonObject> root = PrivateFile::parseJsonObject(m_bytes);
    // A file without an "entries" object is not a file of this store.
    if (!root || !root->value(kEntries).isObject()) {
        m_parsed.state = State::damaged;
        m_parsed.entries = salvage(m_bytes);
        return m_parsed;
    }
    m_parsed.state = State::ok;
    m_parsed.raw = withoutGarbledKeys(root->value(kEntries).toObject());
    m_parsed.entries = decodeAll(m_parsed.raw);
    const QJsonObject lastWrite = root->value(kLastWrite).toObject();
    m_parsed.seen = {lastWrite.value(kWriter).toString(), countFrom(lastWrite.value(kSequence), -1),
                     countFrom(root->value(kVersion), 0)};
    return m_parsed;
}

Entries KeyValueFile::mergedBack(Entries base) const
{
    for (auto it = m_known.begin(); it != m_known.end(); ++it)
        if (!base.contains(it.key()))
            base.insert(it.key(), it.value());
    for (auto it = m_keptCopy.begin(); it != m_keptCopy.end(); ++it) {
        for (const auto& [prefix, merge] : m_kept) {
            if (!it.key().startsWith(prefix))
                continue;
            const auto inFile = base.constFind(it.key());
            base.insert(it.key(), merge(inFile == base.constEnd() ? std::nullopt : std::optional<Value>(*inFile),
                                        it.value()));
            break;
        }
    }
    return base;
}

KeyValueFile::View KeyValueFile::read()
{
    loadKeptCopy();
    const Parsed& parsed = parse();
    // A file is taken as it is when it is newer than any seen, or the one last seen: a lower version, or
    // another file of the same version, is an older copy put back in its place.
    const bool fresh = parsed.state == State::ok
        && (!m_seenAny || parsed.seen.version > m_highestVersion || parsed.seen == m_lastSeen);
    View view;
    view.readable = parsed.state != State::damaged;
    view.entries = fresh ? parsed.entries : mergedBack(parsed.entries);
    view.needsRepair = !fresh && (parsed.state == State::damaged ? !view.entries.isEmpty() : view.entries != parsed.entries);
    if (fresh) {
        m_lastSeen = parsed.seen;
        m_seenAny = true;
        m_highestVersion = std::max(m_highestVersion, parsed.seen.version);
    } else if (view.needsRepair && view.entries != m_known) {
        qWarning("KeyValueStore: %s %s; keeping the entries this device knows", qPrintable(m_path),
                 parsed.state == State::missing ? "is gone"
                 : parsed.state == State::damaged ? "cannot be read"
                                                  : "is older than one already read");
    }
    view.changedByOthers = differingKeys(m_known, view.entries);
    m_known = view.entries;
    saveKeptCopy(view.entries);
    return view;
}

KeyValueFile::Outcome KeyValueFile::write(const Changes& own, const Decide& decide, const GiveUp& giveUp, View* view)
{
    switch (lock(giveUp)) {
    case Lock::held:
        break;
    case Lock::abandoned:
        return Outcome::abandoned;
    case Lock::failed:
        *view = read();
        return Outcome::failed;
    }
    struct Unlock {
        KeyValueFile& file;
        ~Unlock() { file.unlock(); }
    } unlockAtEnd{*this};

    *view = read();
    Changes all = own;
    if (decide) {
        const Changes decided = decide(view->entries, own);
        for (auto it = decided.begin(); it != decided.end(); ++it)
            all.insert(it.key(), it.value());
    }

    const Parsed& parsed = m_parsed;
    const bool damaged = parsed.state == State::damaged;
    Entries after = view->entries;
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it.value())
            after.insert(it.key(), *it.value());
        else
            after.remove(it.key());
    }
    // The file's entries as stored (those that do not decode stay as they are), with every difference from
    // what it now holds.
    QJsonObject raw = damaged ? QJsonObject() : parsed.raw;
    const Entries stored = damaged ? Entries() : parsed.entries;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        if (!after.contains(it.key()))
            raw.remove(it.key());
    for (auto it = all.begin(); it != all.end(); ++it)
        if (!it.value())
            raw.remove(it.key());
    for (auto it = after.begin(); it != after.end(); ++it) {
        const auto was = stored.constFind(it.key());
        if (was == stored.constEnd() || !(*was == it.value()))
            raw.insert(it.key(), encode(it.value()));
    }
    if (damaged ? after.isEmpty() && all.isEmpty() : raw == parsed.raw)
        return Outcome::done;

    if (damaged) {
        // Nothing of it can be merged; keep it for a person to look at.
        if (!PrivateFile::setAside(m_path, m_read)) {
            qWarning("KeyValueStore: cannot set aside the unreadable %s; the change stays pending", qPrintable(m_path));
            return Outcome::failed;
        }
        qWarning("KeyValueStore: %s could not be read and was set aside", qPrintable(m_path));
    }
    const qint64 version = std::max(damaged ? 0 : parsed.seen.version, m_highestVersion) + 1;
    const QJsonObject lastWrite{{kWriter, m_writerId}, {kSequence, double(m_sequence + 1)}};
    const QJsonObject root{{kEntries, raw}, {kLastWrite, lastWrite}, {kVersion, double(version)}};
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    QString error;
    if (!PrivateFile::writeAtomically(m_path, bytes, &error)) {
        qWarning("KeyValueStore: %s; the change stays pending", qPrintable(error));
        return Outcome::failed;
    }
    ++m_sequence;
    m_bytesKnown = true;
    m_bytes = bytes;
    m_problem.clear();
    m_parsed = {State::ok, raw, after, Seen{m_writerId, m_sequence, version}};
    m_lastSeen = m_parsed.seen;
    m_seenAny = true;
    m_highestVersion = version;
    m_known = after;
    view->entries = after;
    view->readable = true;
    view->needsRepair = false;
    saveKeptCopy(after);
    return Outcome::done;
}

void KeyValueFile::loadKeptCopy()
{
    if (m_keptLoaded || m_keptCopyPath.isEmpty())
        return;
    m_keptLoaded = true;
    const PrivateFile::JsonRead read = PrivateFile::readJsonObject(m_keptCopyPath, maxFileBytes);
    if (read.status != PrivateFile::Status::ok)
        return;
    m_keptCopy = decodeAll(withoutGarbledKeys(read.object.value(kEntries).toObject()));
    const QJsonObject lastWrite = read.object.value(kLastWrite).toObject();
    const Seen seen{lastWrite.value(kWriter).toString(), countFrom(lastWrite.value(kSequence), -1),
                    countFrom(lastWrite.value(kVersion), 0)};
    m_keptVersion = countFrom(read.object.value(kHighestVersion), 0);
    if (!seen.writer.isEmpty()) {
        m_lastSeen = seen;
        m_seenAny = true;
    }
    m_highestVersion = std::max(m_highestVersion, m_keptVersion);
}

// Keeps the kept keys of what the file holds now, and the file's version, when they changed. Keys of the
// copy no rule claims yet stay as they were (their owner registers later).
void KeyValueFile::saveKeptCopy(const Entries& entries)
{
    if (m_keptCopyPath.isEmpty())
        return;
    Entries copy;
    for (auto it = m_keptCopy.begin(); it != m_keptCopy.end(); ++it)
        if (!isKept(it.key()))
            copy.insert(it.key(), it.value());
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (isKept(it.key()))
            copy.insert(it.key(), it.value());
    if (copy == m_keptCopy)
        return;
    const QJsonObject lastWrite{{kWriter, m_lastSeen.writer},
                                {kSequence, double(m_lastSeen.sequence)},
                                {kVersion, double(m_lastSeen.version)}};
    const QJsonObject root{{kEntries, encodeAll(copy)}, {kLastWrite, lastWrite}, {kHighestVersion, double(m_highestVersion)}};
    QString error;
    if (!PrivateFile::writeAtomically(m_keptCopyPath, QJsonDocument(root).toJson(QJsonDocument::Compact), &error)) {
        qWarning("KeyValueStore: cannot keep this device's copy: %s", qPrintable(error));
        return;
    }
    m_keptCopy = copy;
    m_keptVersion = m_highestVersion;
}

// flock rather than a lock file that is written: taking it costs no disk write and no sync, and a writer that
// dies lets go of it with its descriptors. This runs on the store's worker, so waiting holds up nothing but
// the file's own queue.
KeyValueFile::Lock KeyValueFile::lock(const GiveUp& giveUp)
{
    // The folder is looked up each time: one removed and made again is locked where the file is written.
    const QFileInfo file(m_path);
    const FolderHandle folder = FolderHandle::make(file.absolutePath(), FolderHandle::Access::ownerOnly);
    if (!folder.isOpen()) {
        qWarning("KeyValueStore: cannot lock %s: %s", qPrintable(m_path), qPrintable(folder.problem()));
        return Lock::failed;
    }
    if (!m_lock || m_lockFolder != folder.identity()) {
        m_lock.emplace(folder, file.fileName() + QStringLiteral(".lock"));
        m_lockFolder = folder.identity();
    }
    QDeadlineTimer warnAt(kLockWarnAfterMilliseconds);
    bool warned = false;
    const FileLock::Result result = m_lock->lock(QDeadlineTimer(QDeadlineTimer::Forever), [&] {
        if (giveUp && giveUp())
            return true;
        if (!warned && warnAt.hasExpired()) {
            qWarning("KeyValueStore: another program has held %s for %d s; the changes wait for it",
                     qPrintable(m_lock->path()), kLockWarnAfterMilliseconds / 1000);
            warned = true;
        }
        return false;
    });
    switch (result) {
    case FileLock::Result::locked:
        if (warned)
            qWarning("KeyValueStore: %s is free again", qPrintable(m_lock->path()));
        return Lock::held;
    case FileLock::Result::busy:
        return Lock::abandoned;
    case FileLock::Result::failed:
        break;
    }
    qWarning("KeyValueStore: %s", qPrintable(m_lock->problem()));
    return Lock::failed;
}

void KeyValueFile::unlock()
{
    if (m_lock)
        m_lock->unlock();
}
