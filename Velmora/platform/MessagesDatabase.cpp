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

struct MessagesDatabase::Writer {
    QMutex mutex;
    std::unique_ptr<Connection> connection;
    dev_t device = 0;
    ino_t inode = 0;
    ino_t wal = 0;
    ino_t shm = 0;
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

MessagesDatabase::MessagesDatabase(QString filePath, const Clock& clock) : m_filePath(std::move(filePath)), m_clock(clock)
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

// Every kept writing connection of this process, by database path.
QMutex& writersMutex()
{
    static QMutex mutex;
    return mutex;
}

std::vector<std::pair<QString, std::weak_ptr<MessagesDatabase::Writer>>>& writers()
{
    static std::vector<std::pair<QString, std::weak_ptr<MessagesDatabase::Writer>>> list;
    return list;
}

} // namespace

void MessagesDatabase::closeKeptConnections(const QString& path)
{
    const QMutexLocker registry(&writersMutex());
    auto& list = writers();
    for (auto it = list.begin(); it != list.end();) {
        const std::shared_ptr<Writer> writer = it->second.lock();
        if (!writer) {
            it = list.erase(it);
            continue;
        }
        if (it->first == path) {
            const QMutexLocker locker(&writer->mutex);
            if (writer->connection)
                writer->connection->leaveTheLogsAlone();
            writer->connection.reset();
        }
        ++it;
    }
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
                                                       const QString& text, QString* error) const
{
    return append(handle, service, text, true, error);
}

std::optional<qint64> MessagesDatabase::deliverIncoming(const QString& handle, const QString& text,
                                                        const QString& service, QString* error) const
{
    return append(handle, service, text, false, error);
}

std::optional<qint64> MessagesDatabase::append(const QString& handle, const QString& service, const QString& text,
                                               bool isFromMe, QString* error) const
{
    // One writing connection, kept while the file stays the same: in WAL mode readers in other processes
    // see each commit anyway, and reopening would copy the log back and sync the file on every close.
    Files files = lookAt(m_filePath);
    if (files.status == Files::Status::missing) {
        if (const auto failure = ensureCreated()) {
            setError(error, *failure);
            return std::nullopt;
        }
        files = lookAt(m_filePath);
    }
    if (files.status != Files::Status::ok) {
        setError(error, QStringLiteral("Couldn't open %1: %2").arg(m_filePath, files.problem));
        return std::nullopt;
    }
    if (!m_writer) {
        m_writer = std::make_shared<Writer>();
        const QMutexLocker registry(&writersMutex());
        writers().emplace_back(m_filePath, m_writer);
    }
    QMutexLocker locker(&m_writer->mutex);
    // A -wal or -shm deleted or replaced under the connection would leave it writing where no reader looks.
    const auto moved = [](ino_t seen, ino_t now) { return seen != 0 && seen != now; };
    if (!m_writer->connection || m_writer->device != files.device || m_writer->inode != files.inode
        || moved(m_writer->wal, files.wal) || moved(m_writer->shm, files.shm)) {
        if (m_writer->connection && (moved(m_writer->wal, files.wal) || moved(m_writer->shm, files.shm)))
            m_writer->connection->leaveTheLogsAlone();
        m_writer->connection.reset();
        auto opened = std::make_unique<Connection>(m_filePath, SQLITE_OPEN_READWRITE);
        if (!opened->ok()) {
            setError(error, QStringLiteral("Couldn't open %1: %2").arg(m_filePath, opened->errorText()));
            return std::nullopt;
        }
        // Commits reach the disk at checkpoints; a killed process still keeps every commit.
        if (!opened->exec("PRAGMA synchronous=NORMAL") || !opened->exec(kSchema)) {
            setError(error, QStringLiteral("Couldn't prepare %1: %2").arg(m_filePath, opened->errorText()));
            return std::nullopt;
        }
        m_writer->connection = std::move(opened);
        m_writer->device = files.device;
        m_writer->inode = files.inode;
        m_writer->wal = 0;
        m_writer->shm = 0;
    }
    Connection& db = *m_writer->connection;
    // After a failure the next write starts over with a fresh connection.
    auto fail = [&](const QString& message) -> std::optional<qint64> {
        db.exec("ROLLBACK");
        setError(error, message);
        m_writer->connection.reset();
        return std::nullopt;
    };
    if (!db.exec("BEGIN IMMEDIATE"))
        return fail(db.errorText());

    QString stepError;
    const auto messageID = insertMessage(db, handle, service, text, toMessagesDate(m_clock.now()), isFromMe, &stepError);
    if (!messageID)
        return fail(stepError);

    if (!db.exec("COMMIT"))
        return fail(db.errorText());
    // The companions as this connection now uses them, noted once after it opened them (they stay the same
    // files until someone replaces them, which the check above sees).
    if (m_writer->wal == 0 || m_writer->shm == 0) {
        const Files after = lookAt(m_filePath);
        m_writer->wal = after.wal;
        m_writer->shm = after.shm;
    }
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
    if (const auto failure = ensureCreated()) {
        setError(error, *failure);
        return std::nullopt;
    }
    Connection db(m_filePath, SQLITE_OPEN_READWRITE);
    if (!db.ok()) {
        setError(error, QStringLiteral("Couldn't open %1: %2").arg(m_filePath, db.errorText()));
        return std::nullopt;
    }
    // Which phone message each row came from; the key makes a second report of it a no-op.
    if (!db.exec("CREATE TABLE IF NOT EXISTS phone_message ("
                 "device TEXT NOT NULL, thread INTEGER NOT NULL, uid INTEGER NOT NULL, message_id INTEGER NOT NULL, "
                 "PRIMARY KEY (device, thread, uid))")
        || !db.exec("BEGIN IMMEDIATE")) {
        setError(error, QStringLiteral("Couldn't write %1: %2").arg(m_filePath, db.errorText()));
        return std::nullopt;
    }
    auto fail = [&](const QString& message) -> std::optional<Mirrored> {
        db.exec("ROLLBACK");
        setError(error, QStringLiteral("Couldn't write %1: %2").arg(m_filePath, message));
        return std::nullopt;
    };

    Statement known(db.get(), "SELECT message_id FROM phone_message WHERE device = ?1 AND thread = ?2 AND uid = ?3");
    if (!known.ok())
        return fail(known.errorText());
    known.bind(1, phoneText.device);
    known.bind(2, phoneText.threadID);
    known.bind(3, phoneText.uID);
    const int found = known.step();
    if (found == SQLITE_ROW) {
        const qint64 rowID = known.int64(0);
        db.exec("ROLLBACK");
        return Mirrored{rowID, false};
    }
    if (found != SQLITE_DONE)
        return fail(known.errorText());

    if (!holdsDate(phoneText.date))
        return fail(QStringLiteral("the text's date (%1) can't be a date").arg(phoneText.date.toString(Qt::ISODate)));
    const qint64 date = toMessagesDate(phoneText.date);
    std::optional<qint64> rowID;
    if (phoneText.isFromMe) {
        // Our own send wrote its row when the daemon took the text; the phone's report of it is that row.
        constexpr qint64 window = 10LL * 60 * 1000 * 1000 * 1000;
        Statement sent(db.get(), "SELECT m.ROWID, h.id FROM message m JOIN handle h ON h.ROWID = m.handle_id "
                                 "WHERE m.is_from_me = 1 AND m.text = ?1 AND m.date BETWEEN ?2 AND ?3 "
                                 "AND m.ROWID NOT IN (SELECT message_id FROM phone_message) ORDER BY m.ROWID");
        if (!sent.ok())
            return fail(sent.errorText());
        sent.bind(1, phoneText.text);
        sent.bind(2, messagesDateOffset(date, -window));
        sent.bind(3, messagesDateOffset(date, window));
        const QString number = PhoneNumber::lastTen(phoneText.handle);
        while (!rowID && sent.step() == SQLITE_ROW) {
            if (PhoneNumber::lastTen(sent.text(1)) == number)
                rowID = sent.int64(0);
        }
    }
    const bool added = !rowID;
    if (!rowID) {
        QString stepError;
        rowID = insertMessage(db, phoneText.handle, smsService, phoneText.text, date, phoneText.isFromMe, &stepError);
        if (!rowID)
            return fail(stepError);
    }

    Statement remember(db.get(), "INSERT INTO phone_message (device, thread, uid, message_id) VALUES (?1, ?2, ?3, ?4)");
    if (!remember.ok())
        return fail(remember.errorText());
    remember.bind(1, phoneText.device);
    remember.bind(2, phoneText.threadID);
    remember.bind(3, phoneText.uID);
    remember.bind(4, *rowID);
    if (remember.step() != SQLITE_DONE)
        return fail(remember.errorText());
    if (!db.exec("COMMIT"))
        return fail(db.errorText());
    return Mirrored{*rowID, added};
}
