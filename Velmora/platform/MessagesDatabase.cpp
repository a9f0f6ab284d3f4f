#include "platform/MessagesDatabase.h"

#include "model/PhoneNumber.h"
#include "platform/FolderHandle.h"
#include "platform/SqliteOpenGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QtNumeric>
#include <QStandardPaths>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 kMessagesEpochMSecs = 978307200000;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS handle (
    ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE,
    id TEXT NOT NULL,
    service TEXT NOT NULL,
    UNIQUE (id, service)
);
CREATE TABLE IF NOT EXISTS message (
    ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
    text TEXT,
    handle_id INTEGER DEFAULT 0,
    service TEXT,
    date INTEGER DEFAULT 0,
    is_from_me INTEGER DEFAULT 0,
    item_type INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS chat (
    ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
    style INTEGER,
    chat_identifier TEXT,
    service_name TEXT
);
CREATE TABLE IF NOT EXISTS chat_message_join (
    chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
    message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE,
    message_date INTEGER DEFAULT 0,
    PRIMARY KEY (chat_id, message_id)
);
-- Readers go from a message to its chat; without this they would walk every chat's messages.
CREATE INDEX IF NOT EXISTS chat_message_join_idx_message_id ON chat_message_join (message_id);
-- Settling a send looks for the texts sent since a moment; without this it reads every row. Only sent rows
-- are in it: the readers of incoming texts go by row number and must not be drawn to it.
CREATE INDEX IF NOT EXISTS message_idx_sent_date ON message (date) WHERE is_from_me = 1;
-- Which phone message each row came from (message_id 0: noted, no row); the key makes a second report of it a
-- no-op.
CREATE TABLE IF NOT EXISTS phone_message (
    device TEXT NOT NULL,
    thread INTEGER NOT NULL,
    uid INTEGER NOT NULL,
    message_id INTEGER NOT NULL,
    PRIMARY KEY (device, thread, uid)
);
)sql";

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// One prepared statement; finalized when it goes out of scope, or, borrowed from a connection's cache, reset
// for the next use.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_db(db) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    Statement(sqlite3* db, sqlite3_stmt* borrowed)
        : m_db(db), m_stmt(borrowed), m_rc(borrowed ? SQLITE_OK : sqlite3_errcode(db)), m_borrowed(true)
    {
    }
    ~Statement()
    {
        if (!m_borrowed) {
            sqlite3_finalize(m_stmt);
        } else if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_rc == SQLITE_OK; }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(m_stmt); }
    qint64 int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString text(int column) const
    {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_stmt, column));
    }
    QString errorText() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc;
    bool m_borrowed = false;
};

// One open connection; closed when it goes out of scope (also after a failed open).
class Connection {
public:
    Connection(const QString& path, int flags)
    {
        m_rc = SqliteOpenGuard::open(path, &m_db, flags);
        if (m_rc == SQLITE_OK)
            sqlite3_busy_timeout(m_db, 5000);
    }
    ~Connection()
    {
        for (const auto& [sql, statement] : m_cache)
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3* get() const { return m_db; }
    QString errorText() const { return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(m_rc)); }
    bool exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // The statement for this text, prepared once for the life of the connection (the writer sends many).
    Statement statement(const char* sql)
    {
        auto found = m_cache.find(sql);
        if (found == m_cache.end()) {
            sqlite3_stmt* prepared = nullptr;
            if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) != SQLITE_OK)
                return Statement(m_db, static_cast<sqlite3_stmt*>(nullptr));
            found = m_cache.emplace(sql, prepared).first;
        }
        return Statement(m_db, found->second);
    }
    // A connection whose -wal and -shm were deleted under it must not checkpoint as it closes: closing, it
    // would delete by name the files another process has made since, and the texts in them.
    void leaveTheLogsAlone()
    {
        if (m_db)
            sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }

private:
    sqlite3* m_db = nullptr;
    int m_rc;
    std::map<std::string, sqlite3_stmt*> m_cache;
};

} // namespace

// The process's one writing connection to a database, kept while the file stays the same one.
struct MessagesDatabase::Writer {
    QMutex mutex; // held for a whole write
    std::unique_ptr<Connection> connection;
    dev_t device = 0;
    ino_t inode = 0;
    ino_t wal = 0; // the companions the connection uses; 0: not known yet
    ino_t shm = 0;
    bool inWal = true; // the database is in WAL mode (ours always are; a copy of another may not be)
};

namespace {

// The row number of the first statement's row, inserting with the second when there is none.
std::optional<qint64> findOrInsert(Connection& db, const char* findSql, const char* insertSql,
                                   const QList<QVariant>& parameters, QString* error)
{
    auto bindAll = [&](Statement& statement) {
        for (int i = 0; i < parameters.size(); ++i) {
            if (parameters[i].typeId() == QMetaType::QString)
                statement.bind(i + 1, parameters[i].toString());
            else
                statement.bind(i + 1, parameters[i].toLongLong());
        }
    };
    Statement find = db.statement(findSql);
    if (!find.ok()) {
        setError(error, find.errorText());
        return std::nullopt;
    }
    bindAll(find);
    const int found = find.step();
    if (found == SQLITE_ROW)
        return find.int64(0);
    if (found != SQLITE_DONE) {
        setError(error, find.errorText());
        return std::nullopt;
    }
    Statement insert = db.statement(insertSql);
    if (!insert.ok()) {
        setError(error, insert.errorText());
        return std::nullopt;
    }
    bindAll(insert);
    if (insert.step() != SQLITE_DONE) {
        setError(error, insert.errorText());
        return std::nullopt;
    }
    return sqlite3_last_insert_rowid(db.get());
}

// A message row with its handle and its one-to-one chat (made when missing), inside the caller's transaction.
std::optional<qint64> insertMessage(Connection& db, const QString& handle, const QString& service, const QString& text,
                                    qint64 date, bool isFromMe, QString* error)
{
    const auto handleID = findOrInsert(db, "SELECT ROWID FROM handle WHERE id = ?1 AND service = ?2",
                                       "INSERT INTO handle (id, service) VALUES (?1, ?2)", {handle, service}, error);
    if (!handleID)
        return std::nullopt;
    const auto chatID = findOrInsert(
        db, "SELECT ROWID FROM chat WHERE chat_identifier = ?1 AND service_name = ?2 AND style = ?3 ORDER BY ROWID LIMIT 1",
        "INSERT INTO chat (chat_identifier, service_name, style) VALUES (?1, ?2, ?3)",
        {handle, service, MessagesDatabase::oneToOneChatStyle}, error);
    if (!chatID)
        return std::nullopt;

    Statement insert = db.statement("INSERT INTO message (text, handle_id, service, date, is_from_me, item_type) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, 0)");
    if (!insert.ok()) {
        setError(error, insert.errorText());
        return std::nullopt;
    }
    insert.bind(1, text);
    insert.bind(2, *handleID);
    insert.bind(3, service);
    insert.bind(4, date);
    insert.bind(5, qint64(isFromMe ? 1 : 0));
    if (insert.step() != SQLITE_DONE) {
        setError(error, insert.errorText());
        return std::nullopt;
    }
    const qint64 messageID = sqlite3_last_insert_rowid(db.get());

    Statement join = db.statement("INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?1, ?2, ?3)");
    if (!join.ok()) {
        setError(error, join.errorText());
        return std::nullopt;
    }
    join.bind(1, *chatID);
    join.bind(2, messageID);
    join.bind(3, date);
    if (join.step() != SQLITE_DONE) {
        setError(error, join.errorText());
        return std::nullopt;
    }
    return messageID;
}

} // namespace

// Every object for the file shares the process's one writing connection, kept while one of them lives.
MessagesDatabase::MessagesDatabase(QString filePath, const Clock& clock)
    : m_filePath(std::move(filePath)), m_clock(clock), m_writer(writerFor(m_filePath))
{
}

QString MessagesDatabase::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Velmora/Messages/chat.db";
}

namespace {

constexpr qint64 kNanosecondsPerMSec = 1'000'000;
// The milliseconds since 2001 a Messages date can hold.
constexpr qint64 kMessagesDateMSecsMax = std::numeric_limits<qint64>::max() / kNanosecondsPerMSec;

std::optional<qint64> messagesDateMSecs(const QDateTime& moment)
{
    if (!moment.isValid())
        return std::nullopt;
    const qint64 msecs = moment.toMSecsSinceEpoch();
    // The subtraction can't overflow for a valid moment: QDateTime stays far within 64-bit milliseconds.
    return msecs - kMessagesEpochMSecs;
}

// A date a window before or after another, held within what a Messages date can be.
qint64 messagesDateOffset(qint64 date, qint64 offset)
{
    qint64 result = 0;
    if (qAddOverflow(date, offset, &result))
        return offset > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return result;
}

} // namespace

qint64 MessagesDatabase::toMessagesDate(const QDateTime& moment)
{
    const auto msecs = messagesDateMSecs(moment);
    if (!msecs)
        return 0;
    return std::clamp(*msecs, -kMessagesDateMSecsMax, kMessagesDateMSecsMax) * kNanosecondsPerMSec;
}

bool MessagesDatabase::holdsDate(const QDateTime& moment)
{
    const auto msecs = messagesDateMSecs(moment);
    return msecs && *msecs >= -kMessagesDateMSecsMax && *msecs <= kMessagesDateMSecsMax;
}


QDateTime MessagesDatabase::fromMessagesDate(qint64 nanoseconds)
{
    return QDateTime::fromMSecsSinceEpoch(nanoseconds / 1000000 + kMessagesEpochMSecs, Qt::UTC);
}

namespace {

// What this process keeps open to each database, by path.
struct Registry {
    QMutex mutex;
    std::vector<std::pair<QString, std::weak_ptr<MessagesDatabase::KeptConnection>>> kept;
    std::map<QString, std::weak_ptr<MessagesDatabase::Writer>> writers;
    std::map<QString, std::pair<ino_t, ino_t>> logsInUse;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// The kept connections to the database at the path, alive.
std::vector<std::shared_ptr<MessagesDatabase::KeptConnection>> keptAt(const QString& path)
{
    Registry& r = registry();
    const QMutexLocker locker(&r.mutex);
    std::vector<std::shared_ptr<MessagesDatabase::KeptConnection>> alive;
    for (auto it = r.kept.begin(); it != r.kept.end();) {
        std::shared_ptr<MessagesDatabase::KeptConnection> connection = it->second.lock();
        if (!connection) {
            it = r.kept.erase(it);
            continue;
        }
        if (it->first == path)
            alive.push_back(std::move(connection));
        ++it;
    }
    return alive;
}

void closeKeptReaders(const QString& path, bool logsMoved, const MessagesDatabase::KeptConnection* except)
{
    // Outside the registry's lock: closing waits for a read under way.
    for (const auto& connection : keptAt(path)) {
        if (connection.get() != except)
            connection->close(logsMoved);
    }
}

} // namespace

void MessagesDatabase::noteLogsInUse(const QString& path, ino_t wal, ino_t shm)
{
    if (wal == 0 || shm == 0)
        return;
    Registry& r = registry();
    const QMutexLocker locker(&r.mutex);
    r.logsInUse[path] = {wal, shm};
}

bool MessagesDatabase::logsInUseMoved(const QString& path, const Files& now)
{
    Registry& r = registry();
    const QMutexLocker locker(&r.mutex);
    const auto found = r.logsInUse.find(path);
    return found != r.logsInUse.end() && (found->second.first != now.wal || found->second.second != now.shm);
}

void MessagesDatabase::keep(const QString& path, const std::shared_ptr<KeptConnection>& connection)
{
    Registry& r = registry();
    const QMutexLocker locker(&r.mutex);
    r.kept.emplace_back(path, connection);
}

bool MessagesDatabase::closeKeptConnections(const QString& path, bool logsMoved, const KeptConnection* except)
{
    closeKeptReaders(path, logsMoved, except);
    std::shared_ptr<Writer> writer;
    {
        Registry& r = registry();
        const QMutexLocker locker(&r.mutex);
        const auto found = r.writers.find(path);
        if (found != r.writers.end())
            writer = found->second.lock();
    }
    if (!writer)
        return true;
    if (!writer->mutex.tryLock())
        return false;
    if (writer->connection && logsMoved)
        writer->connection->leaveTheLogsAlone();
    writer->connection.reset();
    writer->mutex.unlock();
    return true;
}

std::shared_ptr<MessagesDatabase::Writer> MessagesDatabase::writerFor(const QString& path)
{
    Registry& r = registry();
    const QMutexLocker locker(&r.mutex);
    std::weak_ptr<Writer>& slot = r.writers[path];
    std::shared_ptr<Writer> writer = slot.lock();
    if (!writer) {
        writer = std::make_shared<Writer>();
        slot = writer;
    }
    return writer;
}

MessagesDatabase::Files MessagesDatabase::lookAt(const QString& path)
{
    Files files;
    const QFileInfo info(path);
    const FolderHandle folder = FolderHandle::open(info.absolutePath());
    if (folder.state() != FolderHandle::State::open) {
        if (folder.state() != FolderHandle::State::missing) {
            files.status = Files::Status::refused;
            files.problem = folder.problem();
        }
        return files;
    }
    struct stat database {};
    switch (folder.kindOf(info.fileName(), &database)) {
    case FolderHandle::Kind::missing:
        return files;
    case FolderHandle::Kind::file:
        break;
    default:
        files.status = Files::Status::refused;
        files.problem = QStringLiteral("%1 is %2, not a regular file").arg(path, FolderHandle::describe(database.st_mode));
        return files;
    }
    files.status = Files::Status::ok;
    files.device = database.st_dev;
    files.inode = database.st_ino;
    files.mode = database.st_mode;
    files.owner = database.st_uid;
    files.group = database.st_gid;
    for (const auto& [suffix, inode] : {std::pair{"-wal", &files.wal}, std::pair{"-shm", &files.shm}}) {
        struct stat companion {};
        const FolderHandle::Kind kind = folder.kindOf(info.fileName() + QLatin1String(suffix), &companion);
        if (kind == FolderHandle::Kind::missing)
            continue;
        if (kind != FolderHandle::Kind::file) {
            files.status = Files::Status::refused;
            files.problem = QStringLiteral("%1%2 is %3, not a regular file")
                                .arg(path, QLatin1String(suffix), FolderHandle::describe(companion.st_mode));
            return files;
        }
        *inode = companion.st_ino;
    }
    return files;
}

std::optional<QString> MessagesDatabase::ensureCreated() const
{
    const QFileInfo info(m_filePath);
    const FolderHandle folder = FolderHandle::make(info.absolutePath(), FolderHandle::Access::ownerOnly);
    if (!folder.isOpen())
        return QStringLiteral("Couldn't create the folder %1.").arg(info.absolutePath());
    // Create the file ourselves so it is private from its first byte; SQLite gives the -wal and -shm files
    // the database file's mode.
    const FolderHandle::Opened created = folder.openFile(info.fileName(), O_WRONLY | O_CREAT);
    if (created.status != FolderHandle::Status::ok)
        return QStringLiteral("Couldn't create %1: %2").arg(m_filePath, created.problem);

    Connection db(m_filePath, SQLITE_OPEN_READWRITE);
    if (!db.ok())
        return QStringLiteral("Couldn't open %1: %2").arg(m_filePath, db.errorText());
    if (!db.exec("PRAGMA journal_mode=WAL") || !db.exec(kSchema))
        return QStringLiteral("Couldn't prepare %1: %2").arg(m_filePath, db.errorText());
    return std::nullopt;
}

std::optional<qint64> MessagesDatabase::appendOutgoing(const QString& handle, const QString& service,
                                                       const QString& text, QString* error, Then then) const
{
    return append(handle, service, text, true, error, then);
}

std::optional<qint64> MessagesDatabase::deliverIncoming(const QString& handle, const QString& text,
                                                        const QString& service, QString* error) const
{
    return append(handle, service, text, false, error);
}

namespace {

// One write's statements, run inside its transaction; false with *error set rolls it back.
using Body = std::function<bool(Connection& db, QString* error)>;
// Whether a write whose files moved under it is there for a connection that sees the files now at the path;
// nothing when that can't be read. Absent: the write may simply be made again (it is idempotent).
using IsThere = std::function<std::optional<bool>(Connection& db)>;

QString journalMode(Connection& db)
{
    Statement mode = db.statement("PRAGMA journal_mode");
    return mode.ok() && mode.step() == SQLITE_ROW ? mode.text(0).toLower() : QString();
}

bool inTransaction(Connection& db, const Body& body, QString* error)
{
    if (!db.exec("BEGIN IMMEDIATE")) {
        setError(error, db.errorText());
        return false;
    }
    QString stepError;
    if (!body(db, &stepError)) {
        db.exec("ROLLBACK");
        setError(error, stepError);
        return false;
    }
    if (!db.exec("COMMIT")) {
        setError(error, db.errorText());
        db.exec("ROLLBACK");
        return false;
    }
    return true;
}

// Runs the write on the process's writing connection to the file, created when missing.
//
// The -wal and -shm files may be deleted or replaced by someone else at any time. A connection keeps using
// the ones it opened, and SQLite shares their index among all of this process's connections to the file, so
// a write is certain to be where other processes read only when the files at the path were the connection's
// own before and after it. When they moved before, every connection of this process to the file is closed
// before opening again; when they moved during the write (or were made by it), the same, and then the write
// is looked for on the files now at the path and made again when it is not there.
bool writeThrough(MessagesDatabase::Writer& writer, const MessagesDatabase& database, const Body& body,
                  const IsThere& isThere, QString* error, MessagesDatabase::Then then = MessagesDatabase::Then::copyLog)
{
    const QString& path = database.filePath();
    const auto moved = [](ino_t seen, ino_t now) { return seen != 0 && seen != now; };
    const QMutexLocker locker(&writer.mutex);
    const auto closeAll = [&] {
        closeKeptReaders(path, true, nullptr);
        if (writer.connection)
            writer.connection->leaveTheLogsAlone();
        writer.connection.reset();
    };
    bool unsure = false; // the last write's files moved under it
    for (int attempt = 0; attempt < 4; ++attempt) {
        MessagesDatabase::Files before = MessagesDatabase::lookAt(path);
        if (before.status == MessagesDatabase::Files::Status::missing) {
            closeAll();
            if (const auto failure = database.ensureCreated()) {
                setError(error, *failure);
                return false;
            }
            before = MessagesDatabase::lookAt(path);
        }
        if (before.status != MessagesDatabase::Files::Status::ok) {
            setError(error, QStringLiteral("Couldn't open %1: %2").arg(path, before.problem));
            return false;
        }
        if (writer.connection
            && (writer.device != before.device || writer.inode != before.inode || moved(writer.wal, before.wal)
                || moved(writer.shm, before.shm)))
            closeAll();
        if (!writer.connection) {
            // Opened while another connection of this process still holds an old index of the log files, this
            // one would write by that index.
            if (MessagesDatabase::logsInUseMoved(path, before))
                closeKeptReaders(path, true, nullptr);
            auto opened = std::make_unique<Connection>(path, SQLITE_OPEN_READWRITE);
            if (!opened->ok()) {
                setError(error, QStringLiteral("Couldn't open %1: %2").arg(path, opened->errorText()));
                return false;
            }
            // Commits reach the disk at checkpoints; a killed process still keeps every commit.
            if (!opened->exec("PRAGMA synchronous=NORMAL") || !opened->exec(kSchema)) {
                setError(error, QStringLiteral("Couldn't prepare %1: %2").arg(path, opened->errorText()));
                return false;
            }
            writer.inWal = journalMode(*opened) == QLatin1String("wal");
            writer.connection = std::move(opened);
            writer.device = before.device;
            writer.inode = before.inode;
            writer.wal = 0;
            writer.shm = 0;
        }
        Connection& db = *writer.connection;
        bool wrote = false;
        if (unsure && isThere) {
            const std::optional<bool> there = isThere(db);
            if (!there) {
                setError(error, QStringLiteral("Couldn't read %1: %2").arg(path, db.errorText()));
                writer.connection.reset();
                return false;
            }
            wrote = *there;
        }
        if (!wrote) {
            QString writeError;
            if (!inTransaction(db, body, &writeError)) {
                // After a failure the next write starts over with a fresh connection.
                setError(error, QStringLiteral("Couldn't write %1: %2").arg(path, writeError));
                writer.connection.reset();
                return false;
            }
        }
        if (!writer.inWal)
            return true; // a database kept in another journal mode has no log files of its own to lose
        const MessagesDatabase::Files after = MessagesDatabase::lookAt(path);
        const ino_t wal = writer.wal != 0 ? writer.wal : before.wal;
        const ino_t shm = writer.shm != 0 ? writer.shm : before.shm;
        if (after.status == MessagesDatabase::Files::Status::ok && after.device == before.device
            && after.inode == before.inode && after.wal != 0 && after.wal == wal && after.shm != 0 && after.shm == shm) {
            writer.wal = wal;
            writer.shm = shm;
            MessagesDatabase::noteLogsInUse(path, wal, shm);
            // Into the database file at once, as far as readers allow: log files deleted later take nothing
            // written here with them. A write right behind this one copies both.
            if (then == MessagesDatabase::Then::copyLog)
                sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            return true;
        }
        closeAll();
        unsure = true;
    }
    setError(error, QStringLiteral("Couldn't write %1: its log files keep changing").arg(path));
    return false;
}

} // namespace

std::optional<qint64> MessagesDatabase::append(const QString& handle, const QString& service, const QString& text,
                                               bool isFromMe, QString* error, Then then) const
{
    const qint64 date = toMessagesDate(m_clock.now());
    std::optional<qint64> messageID;
    const Body body = [&](Connection& db, QString* stepError) {
        messageID = insertMessage(db, handle, service, text, date, isFromMe, stepError);
        return messageID.has_value();
    };
    const IsThere isThere = [&](Connection& db) -> std::optional<bool> {
        Statement find = db.statement("SELECT 1 FROM message WHERE ROWID = ?1 AND date = ?2 AND is_from_me = ?3 "
                                      "AND text = ?4");
        if (!find.ok() || !messageID)
            return std::nullopt;
        find.bind(1, *messageID);
        find.bind(2, date);
        find.bind(3, qint64(isFromMe ? 1 : 0));
        find.bind(4, text);
        const int rc = find.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return std::nullopt;
        return rc == SQLITE_ROW;
    };
    if (!writeThrough(*m_writer, *this, body, isThere, error, then))
        return std::nullopt;
    return messageID;
}

std::optional<QList<MessagesDatabase::Row>> MessagesDatabase::outbox(QString* error) const
{
    return outgoing(std::nullopt, error);
}

std::optional<QList<MessagesDatabase::Row>> MessagesDatabase::outgoingSince(const QDateTime& since,
                                                                            QString* error) const
{
    return outgoing(toMessagesDate(since), error);
}

std::optional<QList<MessagesDatabase::Row>> MessagesDatabase::outgoing(std::optional<qint64> since,
                                                                       QString* error) const
{
    const Files files = lookAt(m_filePath);
    if (files.status == Files::Status::missing)
        return QList<Row>{};
    if (files.status != Files::Status::ok) {
        setError(error, QStringLiteral("Couldn't open %1: %2").arg(m_filePath, files.problem));
        return std::nullopt;
    }
    Connection db(m_filePath, SQLITE_OPEN_READONLY);
    if (!db.ok()) {
        setError(error, QStringLiteral("Couldn't open %1: %2").arg(m_filePath, db.errorText()));
        return std::nullopt;
    }
    Statement query(db.get(), "SELECT m.ROWID, h.id, m.service, m.text, m.date, m.is_from_me "
                              "FROM message m LEFT JOIN handle h ON h.ROWID = m.handle_id "
                              "WHERE m.is_from_me = 1 AND m.date >= ?1 ORDER BY m.ROWID DESC");
    if (!query.ok()) {
        setError(error, QStringLiteral("Couldn't read %1: %2").arg(m_filePath, query.errorText()));
        return std::nullopt;
    }
    query.bind(1, since.value_or(std::numeric_limits<qint64>::min()));
    QList<Row> rows;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        rows.append({query.int64(0), query.text(1), query.text(2), query.text(3), fromMessagesDate(query.int64(4)),
                     query.int64(5) != 0});
    if (rc != SQLITE_DONE) {
        setError(error, QStringLiteral("Couldn't read %1: %2").arg(m_filePath, query.errorText()));
        return std::nullopt;
    }
    return rows;
}

std::optional<MessagesDatabase::Mirrored> MessagesDatabase::mirrorPhoneText(const PhoneText& phoneText,
                                                                           QString* error) const
{
    const auto results = mirrorPhoneTexts({phoneText}, error);
    if (!results)
        return std::nullopt;
    return results->first();
}

std::optional<QList<MessagesDatabase::Mirrored>> MessagesDatabase::mirrorPhoneTexts(const QList<PhoneText>& texts,
                                                                                    QString* error) const
{
    if (texts.isEmpty())
        return QList<Mirrored>{};
    QList<Mirrored> results;
    // Made again after its files moved under it, a write keeps what the first one found (known, added) and
    // takes the rows as they are now.
    bool firstRun = true;
    const Body body = [&](Connection& db, QString* stepError) {
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const PhoneText& phoneText = texts[i];
            if (firstRun)
                results.append(Mirrored{});
            Mirrored& result = results[i];
            Statement known = db.statement("SELECT message_id FROM phone_message WHERE device = ?1 AND thread = ?2 AND uid = ?3");
            if (!known.ok()) {
                *stepError = known.errorText();
                return false;
            }
            known.bind(1, phoneText.device);
            known.bind(2, phoneText.threadID);
            known.bind(3, phoneText.uID);
            const int found = known.step();
            if (found == SQLITE_ROW) {
                result.rowID = known.int64(0);
                if (firstRun)
                    result.known = true;
                continue;
            }
            if (found != SQLITE_DONE) {
                *stepError = known.errorText();
                return false;
            }

            const qint64 date = toMessagesDate(phoneText.date);
            std::optional<qint64> rowID;
            if (phoneText.noteOnly) {
                rowID = 0;
            } else if (!holdsDate(phoneText.date)) {
                // A date no row can hold (a phone giving microseconds for milliseconds): noted, never kept
                // with a wrong date, and not asked for again.
                qWarning("Messages: a phone text dated %s can't be a date; not mirrored",
                         qPrintable(phoneText.date.toString(Qt::ISODate)));
                rowID = 0;
            } else if (phoneText.isFromMe) {
                // Our own send wrote its row when the daemon took the text; the phone's report of it is that row.
                constexpr qint64 window = 10LL * 60 * 1000 * 1000 * 1000;
                Statement sent = db.statement("SELECT m.ROWID, h.id FROM message m JOIN handle h ON h.ROWID = m.handle_id "
                                              "WHERE m.is_from_me = 1 AND m.text = ?1 AND m.date BETWEEN ?2 AND ?3 "
                                              "AND m.ROWID NOT IN (SELECT message_id FROM phone_message) ORDER BY m.ROWID");
                if (!sent.ok()) {
                    *stepError = sent.errorText();
                    return false;
                }
                sent.bind(1, phoneText.text);
                sent.bind(2, messagesDateOffset(date, -window));
                sent.bind(3, messagesDateOffset(date, window));
                const QString number = PhoneNumber::lastTen(phoneText.handle);
                while (!rowID && sent.step() == SQLITE_ROW) {
                    if (PhoneNumber::lastTen(sent.text(1)) == number)
                        rowID = sent.int64(0);
                }
            }
            if (!rowID) {
                rowID = insertMessage(db, phoneText.handle, smsService, phoneText.text, date, phoneText.isFromMe, stepError);
                if (!rowID)
                    return false;
                if (firstRun)
                    result.added = true;
            }
            result.rowID = *rowID;

            Statement remember = db.statement("INSERT INTO phone_message (device, thread, uid, message_id) VALUES (?1, ?2, ?3, ?4)");
            if (!remember.ok()) {
                *stepError = remember.errorText();
                return false;
            }
            remember.bind(1, phoneText.device);
            remember.bind(2, phoneText.threadID);
            remember.bind(3, phoneText.uID);
            remember.bind(4, *rowID);
            if (remember.step() != SQLITE_DONE) {
                *stepError = remember.errorText();
                return false;
            }
        }
        firstRun = false;
        return true;
    };
    if (!writeThrough(*m_writer, *this, body, nullptr, error))
        return std::nullopt;
    return results;
}
