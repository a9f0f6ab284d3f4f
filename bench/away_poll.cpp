// Time of one Messages poll over a database of 1,000,000 messages of which the last 10 are new (8 of them
// one-to-one texts from 8 people, one the user's own, one in a group chat). Prints the median of repeated
// runs (and the fastest, see measure):
//   away_poll_1m_rows_ms               the pass while the user is away: access probe, query after the stored
//                                      row, each text decided, the stored row and the reply list written
//                                      (user defaults and the shared key-value file), then each reply sent
//                                      through MessageSender into the Messages stand-in's database
//   away_poll_1m_rows_passed_over_ms   the same pass with Away Mode on but its Focus off: the texts are read
//                                      and passed over, nothing is answered
//   away_poll_1m_rows_fetch_ms         the query alone
//   away_poll_store_row_ms             writing the stored row to the user defaults file alone
//   away_poll_1m_new_rows_max_stall_ms the longest the event loop waits while one pass goes through all
//                                      1,000,000 rows as new (a restored history, a long time off): the pass
//                                      runs in slices; the total time of that pass is printed beside it
// Before each run (untimed) the stored row goes back before the new texts and the trip's reply list is
// emptied (and written to the shared file), so every pass reads and answers the same texts.

#include "BenchStore.h"
#include "StallMeter.h"

#include "away/AwayMode.h"
#include "away/MacAwayReplier.h"
#include "model/RawContact.h"
#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "platform/UserDefaults.h"
#include "sending/MessageSender.h"
#include "store/GroupMembership.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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

// No one in Family or Friends, so every sender gets the away reply.
class NoGroups : public GroupMembership {
public:
    QSet<QString> members(PersonGroup) const override { return {}; }
    void refreshFromGroups() override {}
};

// Each figure as soon as it is known: the last one takes a while.
template <class... Args>
void report(const char* format, Args... args)
{
    std::printf(format, args...);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const BenchHome home; // before the application object, so nothing reaches the real home
    QCoreApplication app(argc, argv);
    const QString path = home.path() + "/chat.db";
    if (!fill(path))
        return 1;

    const QTimeZone zone("America/New_York");
    FixedClock clock(QDateTime(QDate(2026, 7, 10), QTime(10, 30), zone));
    const Calendar calendar(zone, QLocale(QLocale::English, QLocale::UnitedStates));
    UserDefaults defaults(home.path() + "/defaults.json");
    KeyValueStore kvs(home.path() + "/kvs.json");
    PrivacyConsents consents(home.path() + "/privacy.json");
    consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    MessagesScriptHost messages(MessagesDatabase(path, clock), consents);
    NoGroups groups;

    AwayMode::Dependencies awayDeps;
    awayDeps.userDefaults = &defaults;
    awayDeps.keyValueStore = &kvs;
    awayDeps.clock = &clock;
    awayDeps.calendar = [&calendar] { return calendar; };
    awayDeps.groups = [&groups] { return &groups; };
    awayDeps.rawContacts = [] { return QList<RawContact>(); };
    AwayMode away(awayDeps);
    AwaySettings settings = away.settings();
    settings.enabled = true;
    settings.sender = AwaySender::mac;
    settings.start = QDateTime(QDate(2026, 7, 10), QTime(0, 0), zone);
    settings.end = QDateTime(QDate(2026, 7, 13), QTime(0, 0), zone);
    away.setSettings(settings);

    MacAwayReplier::Dependencies deps;
    deps.databasePath = path;
    deps.userDefaults = &defaults;
    deps.isReplying = [] { return true; };
    deps.awayMode = [&away] { return &away; };
    deps.clock = &clock;
    qsizetype sent = 0;
    deps.send = [&](const QString& text, const QString& handle) {
        ++sent;
        return MessageSender::sendAsync(text, handle, messages);
    };
    MacAwayReplier replier(deps);

    const QString key = QString::fromLatin1(MacAwayReplier::lastRowKey);
    const auto rewind = [&] {
        defaults.setInteger(key, totalRows - newRows);
        away.setReplies({});
        away.saveReplyLog();
        sent = 0;
        // The emptied log reaches the shared file here, not inside the timed pass.
        const QFuture<bool> written = kvs.synchronizeAsync();
        while (!written.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    };

    away.setFocus(true);
    // A pass to its end: its replies are handed over without waiting, and it ends once they have answered.
    const auto passToItsEnd = [&] {
        replier.poll();
        while (replier.isBusy() || replier.hasRepliesUnderWay())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    };
    const Times answered = measure(21, rewind, passToItsEnd);
    if (defaults.integer(key) != totalRows || sent != 8 || replier.lastError()) {
        std::fprintf(stderr, "away_poll: the pass did not answer the new texts (%lld sent)\n", static_cast<long long>(sent));
        return 1;
    }
    report("away_poll_1m_rows_ms: %.3f (8 replies; fastest %.3f)\n", answered.median, answered.fastest);
    away.setFocus(false);
    const Times passedOver = measure(21, rewind, passToItsEnd);
    if (defaults.integer(key) != totalRows || sent != 0) {
        std::fprintf(stderr, "away_poll: the pass did not read the new rows\n");
        return 1;
    }
    report("away_poll_1m_rows_passed_over_ms: %.3f (fastest %.3f)\n", passedOver.median, passedOver.fastest);
    qsizetype fetched = 0;
    const Times fetch = measure(21, [] {}, [&] { fetched = replier.fetchNew(totalRows - newRows).value_or(QList<MacAwayReplier::Incoming>()).size(); });
    report("away_poll_1m_rows_fetch_ms: %.3f (%lld texts)\n", fetch.median, static_cast<long long>(fetched));
    qint64 row = 0;
    const Times store = measure(21, [] {}, [&] { defaults.setInteger(key, ++row); });
    report("away_poll_store_row_ms: %.3f (fastest %.3f)\n", store.median, store.fastest);
    // Every row new: the longest wait of the event loop between two of its turns while the pass runs.
    away.setFocus(true);
    defaults.setInteger(key, 0);
    away.setReplies({});
    away.saveReplyLog();
    sent = 0;
    StallMeter stall;
    QElapsedTimer whole;
    whole.start();
    stall.start();
    replier.poll();
    const double longest = stall.until([&replier] { return !replier.isBusy() && !replier.hasRepliesUnderWay(); });
    const double wholePass = static_cast<double>(whole.nsecsElapsed()) / 1e6;
    if (defaults.integer(key) != totalRows) {
        std::fprintf(stderr, "away_poll: the pass over every row did not reach the last one\n");
        return 1;
    }

    report("away_poll_1m_new_rows_max_stall_ms: %.3f (whole pass %.0f ms, %lld replies; the GUI thread's most "
           "work between two turns %.3f ms)\n",
           longest, wholePass, static_cast<long long>(sent), stall.longestBusyMs());
    return 0;
}
