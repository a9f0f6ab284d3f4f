#include "away/MessagesConnection.h"

#include <QFile>

#include <sqlite3.h>
#include <sys/stat.h>

MessagesConnection::MessagesConnection(QString path) : m_path(std::move(path)) {}

MessagesConnection::~MessagesConnection()
{
    close();
}

sqlite3* MessagesConnection::get()
{
    const QByteArray path = QFile::encodeName(m_path);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        close();
        return nullptr;
    }
    const Identity identity{info.st_dev, info.st_ino, info.st_mode, info.st_uid, info.st_gid};
    if (m_db && identity == m_identity && !m_failed)
        return m_db;
    close();
    // No busy timeout: the main thread never waits for Messages; a busy database is tried at the next poll.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    m_db = db;
    m_identity = identity;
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
