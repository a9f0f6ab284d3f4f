#pragma once

#include <QString>

struct sqlite3;

// SQLite opens a database and its companions (-wal, -shm, journals) by path with open(2): a FIFO put in
// place of one would block the open for good, and a link would be followed. Once installed (for the whole
// process: every SQLite connection shares the unix VFS's system calls), every open SQLite makes goes
// through the same rule as the app's own files: no link at the name followed, never blocking, and only a
// regular file kept (SQLite also opens the folder of a database to sync it, and /dev/null and /dev/urandom;
// those stay allowed). Anything else fails the open as a file that cannot be opened.
class SqliteOpenGuard {
public:
    // Installs the rule; later calls do nothing. Call it before the first connection opens.
    static void install();

    // sqlite3_open_v2 of the database at path with flags, under the rule, and refusing a link at the path
    // itself (SQLite would resolve one by name before opening): the folders on the way are the user's own
    // place, and their links are resolved once, before the open. The caller closes *db whatever the answer.
    static int open(const QString& path, sqlite3** db, int flags);
};
