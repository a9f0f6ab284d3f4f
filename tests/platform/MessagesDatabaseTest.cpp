/*
 * Tests a writer of a chat database against the read-only view the away replier takes of it. A
 * MessagesDatabase in the test home, driven by a fixed clock, appends outgoing texts and delivers
 * incoming ones. A Reader opens the same file read-only through SQLite to check rows, handles,
 * chats, file mode and journal mode, and to run the replier's own statement for texts after a
 * given row. Further tests cover outbox order, row numbers after a delete, verbatim storage,
 * failure when the folder or file is blocked or swapped, and conversion of moments to nanosecond
 * dates, held at the ends of the 64-bit range.
 */
#include "away/MacAwayReplier.h"
#include "platform/MessagesDatabase.h"

#include "support/RaceAt.h"
#include "support/TestHome.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>
#include <limits>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// A read-only connection, as the app's replier opens the database.
class Reader {
public:
    explicit Reader(const QString& path)
    {
        // m_rc keeps the open's result for ok(). The destructor closes m_db whether or not the
        // open succeeded; sqlite3_close accepts a null handle.
        m_rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~Reader() { sqlite3_close(m_db); }
    bool ok() const { return m_rc == SQLITE_OK; }

    // The rows of a query with one optional 64-bit parameter, every column as text ("NULL" for null).
    QList<QStringList> rows(const char* sql, std::optional<qint64> parameter = std::nullopt) const
    {
        sqlite3_stmt* statement = nullptr;
        // A failed prepare counts as a test failure and leaves statement null, so the step loop
        // finds no row and an empty list is returned.
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        // Only the first placeholder is bound; the replier's statement takes the last row number
        // already seen there.
        if (parameter)
            sqlite3_bind_int64(statement, 1, *parameter);
        QList<QStringList> result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // sqlite3_column_text turns integers into their decimal text, so dates and row
                // numbers compare as strings. The byte count is read after the text call so that
                // newlines and multi-byte characters come back whole.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                row.append(text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, i)) : QStringLiteral("NULL"));
            }
            result.append(row);
        }
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3* m_db = nullptr;
    int m_rc;
};

// The replier's statement for new one-to-one incoming texts.
const char* const kNewTexts = MacAwayReplier::newTextsSql;

class MessagesDatabaseTest : public ::testing::Test {
protected:
    TestHome home;
    // The clock stays where it is set, so stored dates are exact; a test can move it with advance.
    FixedClock clock{QDateTime(QDate(2024, 3, 5), QTime(9, 0), Qt::UTC)};
    MessagesDatabase database{home.dataDir() + "/Velmora/Messages/chat.db", clock};
};

TEST_F(MessagesDatabaseTest, DefaultPathIsInTheDataFolder)
{
    EXPECT_EQ(MessagesDatabase::defaultPath(), home.dataDir() + "/Velmora/Messages/chat.db");
}

TEST_F(MessagesDatabaseTest, ReplierStatementsReadIncomingOneToOneTextsOnly)
{
    ASSERT_TRUE(database.appendOutgoing("+15551230000", MessagesDatabase::iMessageService, "Happy birthday!"));
    const auto first = database.deliverIncoming("+15551230000", "Thanks!");
    const auto second = database.deliverIncoming("ana@example.com", "Are you around?");
    ASSERT_TRUE(first && second);

    Reader reader(database.filePath());
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader.rows("SELECT 1 FROM message LIMIT 1").size(), 1);
    // The second incoming text has the highest row, so nothing else was written after it.
    EXPECT_EQ(reader.rows("SELECT MAX(ROWID) FROM message"), QList<QStringList>{{QString::number(*second)}});
    // Given 0 as the last row seen, the statement returns both incoming texts in row order, as row
    // number, handle and text, and never the outgoing one. Given the first incoming row, it
    // returns only the later row, which is how the replier picks up where it stopped.
    EXPECT_EQ(reader.rows(kNewTexts, 0),
              (QList<QStringList>{{QString::number(*first), "+15551230000", "Thanks!"},
                                  {QString::number(*second), "ana@example.com", "Are you around?"}}));
    EXPECT_EQ(reader.rows(kNewTexts, *first),
              (QList<QStringList>{{QString::number(*second), "ana@example.com", "Are you around?"}}));
}

TEST_F(MessagesDatabaseTest, FileIsPrivateAndInWalMode)
{
    ASSERT_TRUE(database.deliverIncoming("+15551230000", "Hi"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(database.filePath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    Reader reader(database.filePath());
    // WAL mode lets the replier's read-only connection read while this writer holds a write open.
    EXPECT_EQ(reader.rows("PRAGMA journal_mode"), QList<QStringList>{{"wal"}});
}

TEST_F(MessagesDatabaseTest, OutgoingRowCarriesServiceHandleAndMessagesDate)
{
    const auto rowID = database.appendOutgoing("+447700900123", MessagesDatabase::smsService, "Hello");
    ASSERT_TRUE(rowID);

    // 2024-03-05T09:00:00Z is 731322000 seconds after the start of 2001.
    Reader reader(database.filePath());
    EXPECT_EQ(reader.rows("SELECT m.is_from_me, m.service, h.id, h.service, m.text, m.date, m.item_type "
                          "FROM message m JOIN handle h ON h.ROWID = m.handle_id"),
              (QList<QStringList>{{"1", "SMS", "+447700900123", "SMS", "Hello", "731322000000000000", "0"}}));

    const auto outbox = database.outbox();
    ASSERT_TRUE(outbox);
    // The outbox reads the same row back, with the stored nanosecond date turned back into the
    // clock's moment.
    EXPECT_EQ(*outbox, (QList<MessagesDatabase::Row>{{*rowID, "+447700900123", "SMS", "Hello", clock.now(), true}}));
}

TEST_F(MessagesDatabaseTest, ConversationsWithOnePersonShareOneChatPerService)
{
    ASSERT_TRUE(database.appendOutgoing("+15551230000", MessagesDatabase::iMessageService, "One"));
    ASSERT_TRUE(database.deliverIncoming("+15551230000", "Two"));
    ASSERT_TRUE(database.appendOutgoing("+15551230000", MessagesDatabase::smsService, "Three"));
    ASSERT_TRUE(database.deliverIncoming("+15559990000", "Four"));

    Reader reader(database.filePath());
    // The same number over two services gives two chats, and the other number gets its own. The
    // counts come out as 2, 1 and 1, since the incoming text without a service joins the default
    // service's chat.
    EXPECT_EQ(reader.rows("SELECT chat_identifier, service_name, style, COUNT(cmj.message_id) FROM chat c "
                          "JOIN chat_message_join cmj ON cmj.chat_id = c.ROWID GROUP BY c.ROWID ORDER BY c.ROWID"),
              (QList<QStringList>{{"+15551230000", "iMessage", "45", "2"},
                                  {"+15551230000", "SMS", "45", "1"},
                                  {"+15559990000", "iMessage", "45", "1"}}));
    // Three handles, one for each pair of address and service used above.
    EXPECT_EQ(reader.rows("SELECT COUNT(*) FROM handle"), QList<QStringList>{{"3"}});
}

TEST_F(MessagesDatabaseTest, OutboxListsSentRowsNewestFirst)
{
    const auto older = database.appendOutgoing("+15551230000", MessagesDatabase::iMessageService, "first");
    ASSERT_TRUE(database.deliverIncoming("+15551230000", "incoming"));
    // A clock that went back does not reorder the outbox.
    clock.advance(-3600);
    const auto newer = database.appendOutgoing("+15551230001", MessagesDatabase::smsService, "second");
    ASSERT_TRUE(older && newer);

    const auto outbox = database.outbox();
    ASSERT_TRUE(outbox);
    ASSERT_EQ(outbox->size(), 2);
    EXPECT_EQ((*outbox)[0].rowID, *newer);
    EXPECT_EQ((*outbox)[0].text, "second");
    EXPECT_EQ((*outbox)[1].rowID, *older);
}

TEST_F(MessagesDatabaseTest, MissingFileIsAnEmptyOutboxAndStaysMissing)
{
    const auto outbox = database.outbox();
    ASSERT_TRUE(outbox);
    EXPECT_TRUE(outbox->isEmpty());
    // Reading the outbox must not create the file.
    EXPECT_FALSE(QFileInfo::exists(database.filePath()));
}

TEST_F(MessagesDatabaseTest, RowNumbersAreNeverReused)
{
    // The replier remembers the highest row it saw; a row number given again would be skipped by it.
    ASSERT_TRUE(database.deliverIncoming("+15551230000", "one"));
    const auto second = database.deliverIncoming("+15551230000", "two");
    ASSERT_TRUE(second);
    {
        sqlite3* db = nullptr;
        // A separate read-write connection deletes the latest row without the database's
        // knowledge.
        ASSERT_EQ(sqlite3_open(QFile::encodeName(database.filePath()).constData(), &db), SQLITE_OK);
        const QByteArray remove = QStringLiteral("DELETE FROM message WHERE ROWID = %1").arg(*second).toUtf8();
        EXPECT_EQ(sqlite3_exec(db, remove.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const auto third = database.deliverIncoming("+15551230000", "three");
    ASSERT_TRUE(third);
    // By default SQLite gives the largest remaining row plus one, which would hand out the deleted
    // row's number again. The test demands a larger one.
    EXPECT_GT(*third, *second);
}

TEST_F(MessagesDatabaseTest, TextsAndHandlesAreStoredVerbatim)
{
    // Quotes, SQL comment marks, a backslash, an emoji and a newline must all come back byte for
    // byte as row 1, with both tables still in place.
    const QString handle = "x'); DROP TABLE handle; --";
    const QString text = "'; DELETE FROM message; -- \"quoted\" \\ 🎉\nline two";
    ASSERT_TRUE(database.deliverIncoming(handle, text));

    Reader reader(database.filePath());
    EXPECT_EQ(reader.rows(kNewTexts, 0), (QList<QStringList>{{"1", handle, text}}));
}

TEST_F(MessagesDatabaseTest, UnwritablePlaceIsAnError)
{
    QFile blocker(home.dataDir() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The database's folder would lie beneath a plain file, so it cannot be created.
    const MessagesDatabase blocked(blocker.fileName() + "/Messages/chat.db", clock);

    QString error;
    EXPECT_FALSE(blocked.deliverIncoming("+15551230000", "Hi", MessagesDatabase::iMessageService, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The database swapped for a FIFO or a link between the look at it and SQLite's open, as the outbox reads
// it and as a text is written: the call fails at once, nothing is followed (the database the link names is
// left as it was), and the database moved away keeps every row.
TEST_F(MessagesDatabaseTest, ADatabaseSwappedBeforeTheOpenIsNeitherFollowedNorWaitedOn)
{
    const QString other = home.path() + "/other.db";
    // A second database holding one row, the one a swapped-in link will name; it must stay
    // unchanged.
    ASSERT_TRUE(MessagesDatabase(other, clock).deliverIncoming("+15550000000", "elsewhere"));
    ASSERT_TRUE(database.deliverIncoming("+15551230000", "kept"));
    // The race is keyed by the database path with its folder resolved through canonicalFilePath.
    const QString opened = QFileInfo(QFileInfo(database.filePath()).absolutePath()).canonicalFilePath() + "/chat.db";
    const QString moved = database.filePath() + ".moved";
    const auto rowsOf = [](const QString& path) { return Reader(path).rows("SELECT text FROM message ORDER BY ROWID"); };

    const struct {
        const char* name;
        std::function<bool()> put;
    } swaps[] = {
        {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(database.filePath()).constData(), 0600) == 0; }},
        {"a link to another database", [&] { return QFile::link(other, database.filePath()); }},
    };
    const struct {
        const char* name;
        std::function<bool(QString* error)> call;
    } calls[] = {
        {"reading the outbox", [&](QString* error) { return MessagesDatabase(database.filePath(), clock).outbox(error).has_value(); }},
        {"writing a text",
         [&](QString* error) {
             return MessagesDatabase(database.filePath(), clock)
                 .deliverIncoming("+15551230000", "new", MessagesDatabase::iMessageService, error)
                 .has_value();
         }},
    };
    // Two swaps times two calls make four runs, each starting from the real database at its usual
    // path.
    for (const auto& swap : swaps) {
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(swap.name) + ", " + call.name);
            // No connection left open: SQLite would hand a new one the descriptor of a closed one rather
            // than open the file again.
            MessagesDatabase::closeKeptConnections(database.filePath(), false);
            QString error;
            {
                RaceAt race(FolderHandle::Step::opening, opened, [&] {
                    // At the opening step the real database moves aside, and a FIFO or a link
                    // takes its place.
                    ASSERT_TRUE(QFile::rename(database.filePath(), moved));
                    ASSERT_TRUE(swap.put());
                });
                EXPECT_FALSE(call.call(&error));
            }
            EXPECT_FALSE(error.isEmpty());
            EXPECT_EQ(rowsOf(other), QList<QStringList>{{"elsewhere"}});
            // Removes the FIFO or link and puts the moved database back for the next run.
            ASSERT_TRUE(QFile::remove(database.filePath()));
            ASSERT_TRUE(QFile::rename(moved, database.filePath()));
            // The moved database still holds its one row, so the failed call changed nothing in
            // it.
            EXPECT_EQ(rowsOf(database.filePath()), QList<QStringList>{{"kept"}});
        }
    }
}

TEST(MessagesDate, CountsNanosecondsSince2001)
{
    const QDateTime moment(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC);
    // One and a half seconds after the reference moment is 1,500,000,000 nanoseconds, and
    // converting back returns the same moment.
    EXPECT_EQ(MessagesDatabase::toMessagesDate(moment), 1'500'000'000);
    EXPECT_EQ(MessagesDatabase::fromMessagesDate(1'500'000'000), moment);
}

// 64 bits of nanoseconds reach from 1709 to 2293: a moment beyond is held at the end, never wrapped round.
TEST(MessagesDate, AMomentBeyondWhatTheDatesReachIsHeldAtTheEnd)
{
    // The largest qint64, 9223372036854775807, rounded down to whole milliseconds gives
    // 9223372036854000000.
    constexpr qint64 latest = std::numeric_limits<qint64>::max() / 1'000'000 * 1'000'000;
    struct Case {
        const char* name;
        QDateTime moment;
        bool holds;
        qint64 date;
    };
    // Only the first moment fits. Later moments, and a millisecond count that is really
    // microseconds, are held at latest. An earlier moment is held at minus latest, not at the
    // smallest qint64, and an invalid moment gives 0.
    const Case cases[] = {
        {"2293", QDateTime(QDate(2293, 1, 1), QTime(0, 0), Qt::UTC), true, 9'214'646'400'000'000'000},
        {"2400", QDateTime(QDate(2400, 1, 1), QTime(0, 0), Qt::UTC), false, latest},
        {"microseconds read as milliseconds", QDateTime::fromMSecsSinceEpoch(1'772'700'000'000'000, Qt::UTC), false, latest},
        {"1600", QDateTime(QDate(1600, 1, 1), QTime(0, 0), Qt::UTC), false, -latest},
        {"no date", QDateTime(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessagesDatabase::holdsDate(c.moment), c.holds);
        EXPECT_EQ(MessagesDatabase::toMessagesDate(c.moment), c.date);
    }
}

} // namespace
