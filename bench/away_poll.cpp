// Time of one Messages poll over a database of 1,000,000 messages of which the last 10 are new. Away Mode
// is off, so the pass reads the new texts and moves the stored row past them without answering. Prints the
// median of repeated runs:
//   away_poll_1m_rows_ms         the whole pass: access probe, query after the stored row, stored row written
//   away_poll_1m_rows_fetch_ms   the query alone (open, read the 10 rows, close)
//   away_poll_store_row_ms       writing the stored row to the user defaults file alone

#include "away/AwayMode.h"
#include "away/MacAwayReplier.h"
#include "model/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/MessagesDatabase.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr qint64 totalRows = 1'000'000;
constexpr qint64 newRows = 10;

bool exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "away_poll: %s\n", sqlite3_errmsg(db));
    return false;
}

// 100 people in one-to-one chats, a few group chats and the user's own texts among the rows.
bool fill(const QString& path)
{
    if (const auto error = MessagesDatabase(path).ensureCreated()) {
        std::fprintf(stderr, "away_poll: %s\n", qPrintable(*error));
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        return false;
    bool ok = exec(db, "BEGIN");
    for (int person = 1; ok && person <= 100; ++person) {
        const QByteArray sql = QStringLiteral("INSERT INTO handle (id, service) VALUES ('+1555010%1', 'iMessage');"
                                              "INSERT INTO chat (style, chat_identifier, service_name) "
                                              "VALUES (%2, '+1555010%1', 'iMessage');")
                                   .arg(person, 4, 10, QLatin1Char('0'))
                                   .arg(person % 10 == 0 ? 43 : 45)
                                   .toUtf8();
        ok = exec(db, sql.constData());
    }
    sqlite3_stmt* message = nullptr;
    sqlite3_stmt* join = nullptr;
    ok = ok
        && sqlite3_prepare_v2(db, "INSERT INTO message (ROWID, text, handle_id, service, is_from_me, item_type) "
                                  "VALUES (?1, 'See you soon', ?2, 'iMessage', ?3, 0)", -1, &message, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "INSERT INTO chat_message_join (chat_id, message_id) VALUES (?1, ?2)", -1, &join,
                              nullptr) == SQLITE_OK;
    for (qint64 row = 1; ok && row <= totalRows; ++row) {
        const qint64 person = row % 100 + 1;
        sqlite3_bind_int64(message, 1, row);
        sqlite3_bind_int64(message, 2, person);
        sqlite3_bind_int64(message, 3, row % 7 == 0 ? 1 : 0);
        sqlite3_bind_int64(join, 1, person);
        sqlite3_bind_int64(join, 2, row);
        ok = sqlite3_step(message) == SQLITE_DONE && sqlite3_step(join) == SQLITE_DONE;
        sqlite3_reset(message);
        sqlite3_reset(join);
    }
    sqlite3_finalize(message);
    sqlite3_finalize(join);
    ok = ok && exec(db, "COMMIT") && exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    return ok;
}

double medianMs(int runs, const std::function<void()>& before, const std::function<void()>& work)
{
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        before();
        QElapsedTimer timer;
        timer.start();
        work();
        times.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = dir.path() + "/chat.db";
    if (!fill(path))
        return 1;

    UserDefaults defaults(dir.path() + "/defaults.json");
    KeyValueStore kvs(dir.path() + "/kvs.json");
    AwayMode::Dependencies awayDeps;
    awayDeps.userDefaults = &defaults;
    awayDeps.keyValueStore = &kvs;
    AwayMode away(awayDeps);

    MacAwayReplier::Dependencies deps;
    deps.databasePath = path;
    deps.userDefaults = &defaults;
    deps.isReplying = [] { return true; };
    deps.awayMode = [&away] { return &away; };
    MacAwayReplier replier(deps);

    const QString key = QString::fromLatin1(MacAwayReplier::lastRowKey);
    const auto rewind = [&] { defaults.setInteger(key, totalRows - newRows); };
    const double pass = medianMs(21, rewind, [&] { replier.poll(); });
    if (defaults.integer(key) != totalRows) {
        std::fprintf(stderr, "away_poll: the pass did not read the new rows\n");
        return 1;
    }
    qsizetype fetched = 0;
    const double fetch = medianMs(21, [] {}, [&] { fetched = replier.fetchNew(totalRows - newRows).value_or(QList<MacAwayReplier::Incoming>()).size(); });
    qint64 row = 0;
    const double store = medianMs(21, [] {}, [&] { defaults.setInteger(key, ++row); });
    std::printf("away_poll_1m_rows_ms: %.3f\n", pass);
    std::printf("away_poll_1m_rows_fetch_ms: %.3f (%lld texts)\n", fetch, static_cast<long long>(fetched));
    std::printf("away_poll_store_row_ms: %.3f\n", store);
    return 0;
}
