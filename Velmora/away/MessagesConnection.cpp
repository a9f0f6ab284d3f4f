#include "away/MessagesConnection.h"

#include "platform/MessagesDatabase.h"
#include "platform/SqliteOpenGuard.h"

#include <QtDebug>

#include <sqlite3.h>
#include <sys/stat.h>

MessagesConnection::MessagesConnection(QString path) : m_path(std::move(path)) {}

MessagesConnection::~MessagesConnection()
{
    close();
}

sqlite3* MessagesConnection::get()
{
    const MessagesDatabase::Files files = MessagesDatabase::lookAt(m_path);
    if (files.status != MessagesDatabase::Files::Status::ok) {
        if (files.status == MessagesDatabase::Files::Status::refused && files.problem != m_refusal)
            qWarning("Quellory: not reading the Messages database: %s", qPrintable(files.problem));
        m_refusal = files.problem;
        close();
        return nullptr;
    }
    m_refusal.clear();
    const Identity identity{files.device, files.inode, files.mode, files.owner, files.group};
    const auto moved = [](ino_t seen, ino_t now) { return seen != 0 && seen != now; };
    const bool logsReplaced = m_db && (moved(m_wal, files.wal) || moved(m_shm, files.shm));
    if (m_db && identity == m_identity && !m_failed && !logsReplaced) {
        m_wal = files.wal;
        m_shm = files.shm;
        return m_db;
    }
    close();
    if (logsReplaced)
        MessagesDatabase::closeKeptConnections(m_path);
    // No busy timeout: the main thread never waits for Messages; a busy database is tried at the next poll.
    sqlite3* db = nullptr;
    if (SqliteOpenGuard::open(m_path, &db, SQLITE_OPEN_READONLY) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    m_db = db;
    m_identity = identity;
    // Recorded once the connection has read through them (SQLite opens them with the first query).
    m_wal = 0;
    m_shm = 0;
    return m_db;
}

sqlite3_stmt* MessagesConnection::statement(const char* sql)
{
    sqlite3* db = get();
    if (!db)
        return nullptr;
    const auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second;
    sqlite3_stmt* prepared = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr); rc != SQLITE_OK) {
        sqlite3_finalize(prepared);
        failed(rc);
        return nullptr;
    }
    m_statements.emplace(sql, prepared);
    return prepared;
}

void MessagesConnection::close()
{
    for (const auto& [sql, prepared] : m_statements)
        sqlite3_finalize(prepared);
    m_statements.clear();
    sqlite3_close(m_db);
    m_db = nullptr;
    m_failed = false;
}

void MessagesConnection::failed(int rc)
{
    if (!isBusy(rc))
        m_failed = true;
}

bool MessagesConnection::isBusy(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}
