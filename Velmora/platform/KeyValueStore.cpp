#include "platform/KeyValueStore.h"

#include "model/JsonCoding.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kEntries = QStringLiteral("entries");
const QString kLastWrite = QStringLiteral("lastWrite");
const QString kWriter = QStringLiteral("writer");
const QString kSequence = QStringLiteral("sequence");
const QString kNumber = QStringLiteral("number");
const QString kData = QStringLiteral("data");
const QString kString = QStringLiteral("string");
const QString kBool = QStringLiteral("bool");

// How long the file must stay quiet before the changes seen are announced, so that a burst of writes by
// another device becomes one notification.
constexpr int kSettleMilliseconds = 40;
// How long a write waits for another writer to let go of the file.
constexpr int kLockWaitMilliseconds = 10000;

QJsonObject encode(const KeyValueStore::Value& value)
{
    struct Encoder {
        QJsonObject operator()(double number) const { return {{kNumber, number}}; }
        QJsonObject operator()(const QByteArray& data) const { return {{kData, QString::fromLatin1(data.toBase64())}}; }
        QJsonObject operator()(const QString& text) const { return {{kString, text}}; }
        QJsonObject operator()(bool flag) const { return {{kBool, flag}}; }
    };
    return std::visit(Encoder{}, value);
}

std::optional<KeyValueStore::Value> decode(const QJsonValue& stored)
{
    if (!stored.isObject())
        return std::nullopt;
    const QJsonObject object = stored.toObject();
    if (object.size() != 1)
        return std::nullopt;
    const QString type = object.begin().key();
    const QJsonValue value = object.begin().value();
    if (type == kNumber && value.isDouble())
        return KeyValueStore::Value(value.toDouble());
    if (type == kString && value.isString())
        return KeyValueStore::Value(value.toString());
    if (type == kBool && value.isBool())
        return KeyValueStore::Value(value.toBool());
    if (type == kData && value.isString()) {
        const auto bytes = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
        if (bytes)
            return KeyValueStore::Value(*bytes);
    }
    return std::nullopt;
}

// The entries that decode; the others are left out here (flush writes them back untouched).
QMap<QString, KeyValueStore::Value> decodeAll(const QJsonObject& raw)
{
    QMap<QString, KeyValueStore::Value> entries;
    for (auto it = raw.begin(); it != raw.end(); ++it)
        if (const auto value = decode(it.value()))
            entries.insert(it.key(), *value);
    return entries;
}

enum class LockOpen { opened, notRegular, failed };

// Opens the lock file, creating it when missing, without blocking (a FIFO there would wait for a writer for
// ever) and without following a link; only a regular file will do.
LockOpen openLockFile(const QString& path, int* fd, QString* problem)
{
    const QByteArray encoded = QFile::encodeName(path);
    *fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (*fd < 0) {
        const int code = errno;
        *problem = QString::fromLocal8Bit(std::strerror(code));
        // A link, a folder or a socket at the path.
        return code == ELOOP || code == EISDIR || code == ENXIO || code == EOPNOTSUPP ? LockOpen::notRegular
                                                                                        : LockOpen::failed;
    }
    struct stat info {};
    if (::fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(*fd);
        *fd = -1;
        *problem = QStringLiteral("not a regular file");
        return LockOpen::notRegular;
    }
    return LockOpen::opened;
}

bool sameFile(int fd, const QString& path)
{
    struct stat held {};
    struct stat there {};
    return ::fstat(fd, &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &there) == 0
        && held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

// A sequence number another program wrote may be anything; what is not a count reads as unknown.
qint64 sequenceFrom(const QJsonValue& value)
{
    const std::optional<qint64> sequence = JsonCoding::int64FromValue(value);
    return sequence && *sequence >= 0 ? *sequence : -1;
}
}

KeyValueStore::KeyValueStore(QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_file(m_filePath, maxFileBytes)
    , m_writerId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!PrivateFile::makeFolder(folder))
        qWarning("KeyValueStore: cannot create %s", qPrintable(folder));

    switch (readFile()) {
    case PrivateFile::Status::ok:
        m_known = m_fileState.entries;
        break;
    case PrivateFile::Status::missing:
        break;
    case PrivateFile::Status::unreadable:
        // Not "nobody texted anyone": what can still be made out of it keeps those numbers from being
        // texted again.
        m_known = m_salvaged;
        qWarning("KeyValueStore: %s cannot be read; keeping the %lld send markers found in it",
                 qPrintable(m_filePath), static_cast<long long>(m_salvaged.size()));
        break;
    }
    m_local = m_known;

    m_settleTimer = new QTimer(this);
    m_settleTimer->setSingleShot(true);
    m_settleTimer->setInterval(kSettleMilliseconds);
    connect(m_settleTimer, &QTimer::timeout, this, &KeyValueStore::settle);

    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(folder);
    watchFile();
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &KeyValueStore::onWatcherEvent);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &KeyValueStore::onWatcherEvent);
}

KeyValueStore::~KeyValueStore()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

// Held for one read-merge-write of the shared file.
class KeyValueStore::Locked {
public:
    explicit Locked(KeyValueStore& store) : m_store(store), m_held(store.lock()) {}
    ~Locked()
    {
        if (m_held)
            m_store.unlock();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    explicit operator bool() const { return m_held; }

private:
    KeyValueStore& m_store;
    bool m_held;
};

// flock rather than a lock file that is written: taking it costs no disk write and no sync, and a writer that
// dies lets go of it with its descriptors. Writers hold it for about a millisecond, so it is polled often.
bool KeyValueStore::lock()
{
    const QString lockPath = m_filePath + QStringLiteral(".lock");
    QDeadlineTimer deadline(kLockWaitMilliseconds);
    unsigned long pause = 1;
    bool setAside = false;
    for (;;) {
        if (m_lockFd < 0) {
            QString problem;
            switch (openLockFile(lockPath, &m_lockFd, &problem)) {
            case LockOpen::opened:
                break;
            case LockOpen::notRegular:
                // Not ours to lock on: keep it for a person to look at and make our own in its place.
                if (!setAside && PrivateFile::setAside(lockPath)) {
                    qWarning("KeyValueStore: %s was %s and was set aside", qPrintable(lockPath), qPrintable(problem));
                    setAside = true;
                    continue;
                }
                qWarning("KeyValueStore: cannot use %s as a lock: %s", qPrintable(lockPath), qPrintable(problem));
                return false;
            case LockOpen::failed:
                qWarning("KeyValueStore: cannot open %s: %s", qPrintable(lockPath), qPrintable(problem));
                return false;
            }
        }
        if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) {
            // Only the file at the path counts: one removed or replaced meanwhile is opened anew.
            if (sameFile(m_lockFd, lockPath))
                return true;
            ::close(m_lockFd);
            m_lockFd = -1;
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            qWarning("KeyValueStore: cannot lock %s: %s", qPrintable(lockPath), std::strerror(errno));
            return false;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(pause);
        pause = std::min<unsigned long>(pause * 2, 20);
    }
}

void KeyValueStore::unlock()
{
    if (m_lockFd >= 0)
        ::flock(m_lockFd, LOCK_UN);
}

QString KeyValueStore::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Velmora/cloud/kvs.json");
}

KeyValueStore& KeyValueStore::shared()
{
    static KeyValueStore* const instance = new KeyValueStore(standardFilePath());
    return *instance;
}

bool KeyValueStore::contains(const QString& key) const
{
    return m_local.contains(key);
}

template <typename T>
std::optional<T> KeyValueStore::valueOf(const QString& key) const
{
    const auto it = m_local.constFind(key);
    if (it == m_local.constEnd() || !std::holds_alternative<T>(*it))
        return std::nullopt;
    return std::get<T>(*it);
}

std::optional<QByteArray> KeyValueStore::data(const QString& key) const { return valueOf<QByteArray>(key); }
std::optional<double> KeyValueStore::number(const QString& key) const { return valueOf<double>(key); }
std::optional<QString> KeyValueStore::string(const QString& key) const { return valueOf<QString>(key); }
std::optional<bool> KeyValueStore::boolean(const QString& key) const { return valueOf<bool>(key); }

void KeyValueStore::setData(const QString& key, const QByteArray& value) { change(key, Value(value)); }
void KeyValueStore::setString(const QString& key, const QString& value) { change(key, Value(value)); }
void KeyValueStore::setBool(const QString& key, bool value) { change(key, Value(value)); }
void KeyValueStore::remove(const QString& key) { change(key, std::nullopt); }

void KeyValueStore::setNumber(const QString& key, double value)
{
    if (!std::isfinite(value)) {
        qWarning("KeyValueStore: %s: a number that is not finite cannot be stored", qPrintable(key));
        return;
    }
    change(key, Value(value));
}

QVariantMap KeyValueStore::snapshot() const
{
    QVariantMap map;
    for (auto it = m_local.begin(); it != m_local.end(); ++it)
        map.insert(it.key(), std::visit([](const auto& value) { return QVariant::fromValue(value); }, it.value()));
    return map;
}

bool KeyValueStore::synchronize()
{
    const bool written = flush();
    if (readFile() == PrivateFile::Status::unreadable)
        return false;
    adopt(m_fileState.entries);
    return written;
}

void KeyValueStore::change(const QString& key, std::optional<Value> value)
{
    const auto current = m_local.constFind(key);
    const bool present = current != m_local.constEnd();
    if (value ? (present && *current == *value) : !present)
        return;
    m_pending.insert(key, value);
    if (value)
        m_local.insert(key, *value);
    else
        m_local.remove(key);
    flush();
}

// Under the lock: read what the other devices wrote, lay the pending changes over it, replace the file.
bool KeyValueStore::flush()
{
    if (m_pending.isEmpty())
        return true;
    const Locked locked(*this);
    if (!locked) {
        qWarning("KeyValueStore: cannot lock %s; the change stays pending", qPrintable(m_filePath));
        return false;
    }
    readFile();
    return writeLocked();
}

QList<KeyValueStore::Claim> KeyValueStore::claimIfAbsent(const QStringList& keys, const Value& value)
{
    QList<Claim> result(keys.size(), Claim::unavailable);
    const Locked locked(*this);
    if (!locked) {
        qWarning("KeyValueStore: cannot lock %s to claim %lld keys", qPrintable(m_filePath),
                 static_cast<long long>(keys.size()));
        return result;
    }
    const bool readable = readFile() == PrivateFile::Status::ok;
    // An unreadable file holds at least what this device last read of it and the markers left in it.
    const Entries entries = readable ? m_fileState.entries : withSalvaged(m_known);
    const QMap<QString, std::optional<Value>> pendingBefore = m_pending;
    QList<qsizetype> claiming;
    QSet<QString> claimingKeys;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString& key = keys.at(i);
        if ((entries.contains(key) && !pendingBefore.contains(key)) || claimingKeys.contains(key)) {
            result[i] = Claim::taken;
            continue;
        }
        claimingKeys.insert(key);
        claiming.append(i);
        m_pending.insert(key, value);
    }
    if (claiming.isEmpty()) {
        if (readable)
            adopt(entries);
        return result;
    }
    layPendingOverKnown();
    if (writeLocked()) {
        for (qsizetype i : std::as_const(claiming))
            result[i] = Claim::claimed;
        return result;
    }
    // An unwritten claim must not reach the file later, when nobody acts on it any more.
    m_pending = pendingBefore;
    layPendingOverKnown();
    return result;
}

bool KeyValueStore::removeIfEqual(const QString& key, const Value& value)
{
    const Locked locked(*this);
    if (!locked) {
        qWarning("KeyValueStore: cannot lock %s to release %s", qPrintable(m_filePath), qPrintable(key));
        return false;
    }
    if (readFile() != PrivateFile::Status::ok)
        return false;
    const Entries& entries = m_fileState.entries;
    // This device's own unwritten value counts before the file's.
    const auto pending = m_pending.constFind(key);
    std::optional<Value> held;
    if (pending != m_pending.constEnd())
        held = *pending;
    else if (const auto inFile = entries.constFind(key); inFile != entries.constEnd())
        held = *inFile;
    if (!held || !(*held == value)) {
        adopt(entries);
        return false;
    }
    m_pending.insert(key, std::nullopt);
    m_local.remove(key);
    return writeLocked();
}

KeyValueStore::Update KeyValueStore::update(const QString& key, const Change& change)
{
    const Locked locked(*this);
    if (!locked) {
        qWarning("KeyValueStore: cannot lock %s to update %s", qPrintable(m_filePath), qPrintable(key));
        return Update::unavailable;
    }
    const PrivateFile::Status status = readFile();
    // This device's own unwritten value counts before the file's; a file that cannot be read leaves what
    // this device last knew of it.
    std::optional<Value> current;
    if (const auto pending = m_pending.constFind(key); pending != m_pending.constEnd())
        current = *pending;
    else if (status == PrivateFile::Status::ok && m_fileState.entries.contains(key))
        current = m_fileState.entries.value(key);
    else if (status == PrivateFile::Status::unreadable && m_known.contains(key))
        current = m_known.value(key);
    const std::optional<Value> next = change(current);
    if (!next || (current && *current == *next)) {
        if (status == PrivateFile::Status::ok)
            adopt(m_fileState.entries);
        return Update::unchanged;
    }
    m_pending.insert(key, *next);
    layPendingOverKnown();
    return writeLocked() ? Update::written : Update::pending;
}

// Under the lock, just after readFile: lay the pending changes over what the file holds now and replace it.
bool KeyValueStore::writeLocked()
{
    QJsonObject raw;
    Entries before;
    if (m_fileStatus == PrivateFile::Status::unreadable) {
        // Nothing of it can be merged; keep it for a person to look at and carry on from what this
        // device last knew.
        if (!PrivateFile::setAside(m_filePath)) {
            qWarning("KeyValueStore: cannot set aside the unreadable %s; the change stays pending",
                     qPrintable(m_filePath));
            return false;
        }
        qWarning("KeyValueStore: %s could not be read and was set aside", qPrintable(m_filePath));
        before = withSalvaged(m_known);
        for (auto it = before.begin(); it != before.end(); ++it)
            raw.insert(it.key(), encode(it.value()));
    } else {
        raw = m_fileEntries;
        before = m_fileState.entries;
    }
    noteExternal(m_known, before);

    Entries after = before;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it.value()) {
            raw.insert(it.key(), encode(*it.value()));
            after.insert(it.key(), *it.value());
        } else {
            raw.remove(it.key());
            after.remove(it.key());
        }
    }

    const QJsonObject lastWrite{{kWriter, m_writerId}, {kSequence, double(m_sequence + 1)}};
    const QJsonObject root{{kEntries, raw}, {kLastWrite, lastWrite}};
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    QString error;
    const bool written = PrivateFile::writeAtomically(m_filePath, bytes, &error);
    if (!written) {
        qWarning("KeyValueStore: %s; the change stays pending", qPrintable(error));
        m_known = before;
    } else {
        ++m_sequence;
        m_known = after;
        m_pending.clear();
        // What was just written needs no parse when it is read back.
        m_file.wrote(bytes, root);
        m_fileStatus = PrivateFile::Status::ok;
        m_fileEntries = raw;
        m_fileState = {after, m_writerId, m_sequence};
    }
    layPendingOverKnown();
    watchFile();
    if (!m_externalKeys.isEmpty())
        m_settleTimer->start();
    return written;
}

// Reads the file into m_fileEntries and m_fileState, parsing and decoding only when it changed. A file
// without an "entries" object is not a file of this store.
PrivateFile::Status KeyValueStore::readFile()
{
    bool changed = false;
    const PrivateFile::JsonRead& read = m_file.read(&changed);
    if (!changed)
        return m_fileStatus;
    m_fileStatus = read.status;
    m_fileEntries = {};
    m_fileState = {};
    if (read.status == PrivateFile::Status::unreadable)
        salvageMarkers();
    if (read.status != PrivateFile::Status::ok)
        return m_fileStatus;
    const QJsonValue entries = read.object.value(kEntries);
    if (!entries.isObject()) {
        m_fileStatus = PrivateFile::Status::unreadable;
        salvageMarkers();
        return m_fileStatus;
    }
    m_fileEntries = entries.toObject();
    m_fileState.entries = decodeAll(m_fileEntries);
    m_salvaged.clear(); // a good file says again which markers exist
    const QJsonObject lastWrite = read.object.value(kLastWrite).toObject();
    m_fileState.writer = lastWrite.value(kWriter).toString();
    m_fileState.sequence = sequenceFrom(lastWrite.value(kSequence));
    return m_fileStatus;
}

// A torn file (a sync tool's half-written copy) still names numbers texted that day: every complete
// "sent." entry with a number is kept. Other entries are not guessed at.
void KeyValueStore::salvageMarkers()
{
    static const QRegularExpression marker(
        QStringLiteral(R"re("(sent\.[^"\\]*)"\s*:\s*\{\s*"number"\s*:\s*(-?[0-9][0-9.eE+-]*)\s*\})re"));
    const PrivateFile::Read read = PrivateFile::readRegularFileQuietly(m_filePath, maxFileBytes);
    const QString text = QString::fromUtf8(read.bytes);
    for (auto matches = marker.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        bool ok = false;
        const double value = match.captured(2).toDouble(&ok);
        if (ok && std::isfinite(value))
            m_salvaged.insert(match.captured(1), Value(value));
    }
}

KeyValueStore::Entries KeyValueStore::withSalvaged(Entries entries) const
{
    for (auto it = m_salvaged.begin(); it != m_salvaged.end(); ++it) {
        if (!entries.contains(it.key()))
            entries.insert(it.key(), it.value());
    }
    return entries;
}

// Takes the file's entries as the new known state, noting which keys other devices changed.
void KeyValueStore::takeOver(const Entries& fileEntries)
{
    noteExternal(m_known, fileEntries);
    m_known = fileEntries;
    layPendingOverKnown();
}

// Takes the file's entries over and announces what other devices changed once the file is quiet.
void KeyValueStore::adopt(const Entries& fileEntries)
{
    takeOver(fileEntries);
    if (!m_externalKeys.isEmpty())
        m_settleTimer->start();
}

void KeyValueStore::layPendingOverKnown()
{
    m_local = m_known;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it.value())
            m_local.insert(it.key(), *it.value());
        else
            m_local.remove(it.key());
    }
}

// Keys this device changed itself and has not written yet are left out: its own value wins when written.
void KeyValueStore::noteExternal(const Entries& before, const Entries& after)
{
    for (auto it = before.begin(); it != before.end(); ++it) {
        const auto other = after.constFind(it.key());
        if ((other == after.constEnd() || !(*other == it.value())) && !m_pending.contains(it.key()))
            m_externalKeys.insert(it.key());
    }
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()) && !m_pending.contains(it.key()))
            m_externalKeys.insert(it.key());
}

void KeyValueStore::onWatcherEvent()
{
    watchFile();
    m_settleTimer->start();
}

void KeyValueStore::settle()
{
    switch (readFile()) {
    case PrivateFile::Status::ok:
        // The last write was this instance's own: nothing new to take over.
        if (!(m_fileState.writer == m_writerId && m_fileState.sequence == m_sequence))
            takeOver(m_fileState.entries);
        break;
    case PrivateFile::Status::missing:
        takeOver({});
        break;
    case PrivateFile::Status::unreadable:
        // Markers another device wrote into what is left of the file still count.
        takeOver(withSalvaged(m_known));
        break;
    }
    if (m_externalKeys.isEmpty())
        return;
    QStringList keys(m_externalKeys.begin(), m_externalKeys.end());
    keys.sort();
    m_externalKeys.clear();
    emit changedExternally(keys, ChangeReason::serverChange);
}

// An atomic replace gives the file a new inode, which the watcher loses; follow the path again.
void KeyValueStore::watchFile()
{
    if (!m_watcher->files().contains(m_filePath) && QFileInfo::exists(m_filePath))
        m_watcher->addPath(m_filePath);
}
