#include "away/MessagesConnection.h"

#include "platform/SqliteOpenGuard.h"

#include <QtDebug>

#include <sqlite3.h>
#include <sys/stat.h>

MessagesConnection::MessagesConnection(QString path) : m_path(std::move(path)), m_state(std::make_shared<State>())
{
    MessagesDatabase::keep(m_path, m_state);
}

MessagesConnection::~MessagesConnection() = default;

std::unique_lock<QMutex> MessagesConnection::hold()
{
    return std::unique_lock<QMutex>(m_state->mutex);
}

sqlite3* MessagesConnection::get()
{
    State& state = *m_state;
    state.waiting = false;
    const MessagesDatabase::Files files = MessagesDatabase::lookAt(m_path);
    if (files.status != MessagesDatabase::Files::Status::ok) {
        if (files.status == MessagesDatabase::Files::Status::refused && files.problem != m_refusal)
            qWarning("Quellory: not reading the Messages database: %s", qPrintable(files.problem));
        m_refusal = files.problem;
        state.closeNow(false);
        return nullptr;
    }
    m_refusal.clear();
    const Identity identity{files.device, files.inode, files.mode, files.owner, files.group};
    const auto moved = [](ino_t seen, ino_t now) { return seen != 0 && seen != now; };
    const bool logsMoved = state.db && (moved(state.wal, files.wal) || moved(state.shm, files.shm));
    if (state.db && identity == state.identity && !state.failed && !logsMoved) {
        if (state.wal != files.wal || state.shm != files.shm)
            MessagesDatabase::noteLogsInUse(m_path, files.wal, files.shm);
        state.wal = files.wal;
        state.shm = files.shm;
        return state.db;
    }
    state.closeNow(logsMoved);
    // Opened while another connection of this process still holds an old index of the log files, this one
    // would read that index too.
    if ((logsMoved || MessagesDatabase::logsInUseMoved(m_path, files))
        && !MessagesDatabase::closeKeptConnections(m_path, true, &state)) {
        state.waiting = true;
        return nullptr;
    }
    // No busy timeout: the main thread never waits for Messages; a busy database is tried at the next poll.
    sqlite3* db = nullptr;
    if (SqliteOpenGuard::open(m_path, &db, SQLITE_OPEN_READONLY) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    state.db = db;
    state.identity = identity;
    // Recorded once the connection has read through them (SQLite opens them with the first query).
    state.wal = 0;
    state.shm = 0;
    return state.db;
}

sqlite3_stmt* MessagesConnection::statement(const char* sql)
{
    sqlite3* db = get();
    if (!db)
        return nullptr;
    const auto found = m_state->statements.find(sql);
    if (found != m_state->statements.end())
        return found->second;
    sqlite3_stmt* prepared = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr); rc != SQLITE_OK) {
        sqlite3_finalize(prepared);
        failed(rc);
        return nullptr;
    }
    m_state->statements.emplace(sql, prepared);
    return prepared;
}

void MessagesConnection::close()
{
    m_state->closeNow(false);
}

void MessagesConnection::State::closeNow(bool logsMoved)
{
    for (const auto& [sql, prepared] : statements)
        sqlite3_finalize(prepared);
    statements.clear();
    // Closing must not tidy up by name the log files someone else has made since.
    if (db && logsMoved)
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
    db = nullptr;
    failed = false;
}

void MessagesConnection::State::close(bool logsMoved)
{
    const QMutexLocker locker(&mutex);
    closeNow(logsMoved);
}

void MessagesConnection::failed(int rc)
{
    if (!isBusy(rc))
        m_state->failed = true;
}

bool MessagesConnection::isBusy(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}
