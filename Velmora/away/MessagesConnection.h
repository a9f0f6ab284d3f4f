#pragma once

#include "platform/MessagesDatabase.h"

#include <QMutex>
#include <QString>

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// A read-only connection to the Messages database, kept from one poll to the next: opening the file anew
// for every query costs more than the queries (SQLite reads the schema again and rebuilds the log's index
// as the file's first reader). Before each use the file at the path is looked at again: another file there
// (a database made anew), another owner or mode (reading taken away), or a -wal or -shm file deleted or
// replaced under the connection (which would keep it reading an old index for good) opens it afresh; no
// file, or anything but a regular file (a FIFO would block the open for good), closes the connection.
// Statements are prepared once per connection.
//
// Used on one thread; the process's Messages writer may close it from its own thread when it finds the log
// files moved, so every use of the connection and its statements happens while holding it (hold()).
class MessagesConnection {
public:
    explicit MessagesConnection(QString path);
    ~MessagesConnection();
    MessagesConnection(const MessagesConnection&) = delete;
    MessagesConnection& operator=(const MessagesConnection&) = delete;

    // Keeps the connection from being closed elsewhere while it is used.
    [[nodiscard]] std::unique_lock<QMutex> hold();

    // The connection to the file now at the path, opened read-only when needed; nullptr when there is no
    // file, it can't be opened or it must wait (busy()).
    sqlite3* get();
    // The last get() found the log files moved and could not close this process's writer yet (it is
    // writing): the connection opens once that write is over.
    bool busy() const { return m_state->waiting; }

    // The statement for the SQL on the current connection, prepared on first use; nullptr when it can't be.
    // The caller resets it when done, so no read stays open between polls.
    sqlite3_stmt* statement(const char* sql);

    // Drops the connection, so the next use opens the file afresh.
    void close();
    // After a query ended with the result code: the connection is dropped at the next use unless the
    // database was only busy or locked (Messages writing), which the next poll simply tries again. Not at
    // once: the caller still holds the statement, and resets it after this.
    void failed(int rc);
    static bool isBusy(int rc);
    // The inode of the database file the connection is open on; 0 when none is.
    ino_t inode() const { return m_state->db ? m_state->identity.inode : 0; }

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        mode_t mode = 0;
        uid_t owner = 0;
        gid_t group = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    struct State : MessagesDatabase::KeptConnection {
        QMutex mutex;
        sqlite3* db = nullptr;
        Identity identity;
        ino_t wal = 0; // the companions last seen while the connection was open; 0: none
        ino_t shm = 0;
        bool failed = false;  // a query failed: reopen at the next use
        bool waiting = false; // see busy()
        std::map<std::string, sqlite3_stmt*> statements;
        void closeNow(bool logsMoved);
        void close(bool logsMoved) override; // from elsewhere: waits for a use under way
        ~State() override { closeNow(false); }
    };

    QString m_path;
    QString m_refusal; // the last refusal logged
    std::shared_ptr<State> m_state;
};
