#include "AwayFixture.h"

#include "away/MacAwayReplier.h"
#include "platform/FolderHandle.h"
#include "platform/MessagesDatabase.h"
#include "platform/ThisComputer.h"
#include "platform/MessagesScriptHost.h"
#include "sending/MessageSender.h"
#include "support/LoopTurns.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <sqlite3.h>
#include <sys/stat.h>

#include <csignal>

namespace {

// A small Messages database written row by row, with what the stand-in never writes: group chats, rows of
// other kinds, rows without a handle or without text. Kept in the classic journal mode, so a test can lock
// readers out with an exclusive transaction.
class FixtureMessages {
public:
    static constexpr qint64 oneToOne = 45;
    static constexpr qint64 group = 43;

    explicit FixtureMessages(QString path) : m_path(std::move(path))
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        open();
        exec("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT, service TEXT, "
             "UNIQUE (id, service));"
             "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT, handle_id INTEGER DEFAULT 0, "
             "service TEXT, date INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, item_type INTEGER DEFAULT 0);"
             "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, style INTEGER, chat_identifier TEXT, "
             "service_name TEXT);"
             "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, message_date INTEGER DEFAULT 0, "
             "PRIMARY KEY (chat_id, message_id));");
    }
    ~FixtureMessages() { sqlite3_close(m_db); }

    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db); }

    // A handle (NULL id when absent) with its own one-to-one chat; answers the handle's row.
    qint64 addHandle(const std::optional<QString>& id, qint64 style = oneToOne)
    {
        insert("INSERT INTO handle (id, service) VALUES (?1, 'iMessage')", {id});
        const qint64 handle = sqlite3_last_insert_rowid(m_db);
        insert("INSERT INTO chat (style, chat_identifier, service_name) VALUES (?1, ?2, 'iMessage')",
               {QString::number(style), id});
        m_chats[handle] = sqlite3_last_insert_rowid(m_db);
        return handle;
    }

    // A message in the handle's chat; answers its row.
    qint64 add(qint64 handle, const std::optional<QString>& text, bool fromMe = false, int itemType = 0)
    {
        insert("INSERT INTO message (text, handle_id, service, is_from_me, item_type) VALUES (?1, ?2, 'iMessage', ?3, ?4)",
               {text, QString::number(handle), QString::number(fromMe ? 1 : 0), QString::number(itemType)});
        const qint64 row = sqlite3_last_insert_rowid(m_db);
        insert("INSERT INTO chat_message_join (chat_id, message_id) VALUES (?1, ?2)",
               {QString::number(m_chats.value(handle)), QString::number(row)});
        return row;
    }

private:
    void open() { ASSERT_EQ(sqlite3_open(QFile::encodeName(m_path).constData(), &m_db), SQLITE_OK); }
    void insert(const char* sql, const QList<std::optional<QString>>& values)
    {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        for (int i = 0; i < values.size(); ++i) {
            if (values[i])
                sqlite3_bind_text(statement, i + 1, values[i]->toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(m_db);
        sqlite3_finalize(statement);
    }

    QString m_path;
    sqlite3* m_db = nullptr;
    QMap<qint64, qint64> m_chats;
};

class MacAwayReplierTest : public AwayFixture {
public:
    QString databasePath = home.dataDir() + "/Velmora/Messages/chat.db";
    bool replying = false;
    std::unique_ptr<AwayMode> away;
    // Replies go through the Messages stand-in into the same database, like the app's.
    MessagesScriptHost messages{MessagesDatabase(databasePath, clock), consents};
    QList<QPair<QString, QString>> sent; // text, handle
    // What the defaults file holds as each reply goes out: the stored row and the saved reply list's length.
    QList<QPair<qint64, qsizetype>> onDiskAtSend;
    // Runs as each reply is handed over, after it is counted in sent.
    std::function<void()> onSend;
    // When set, whether this machine replies; otherwise the flag above.
    std::function<bool()> replyingRule;
    // The app is killed as a reply is handed to Messages: what its files hold then is kept, and the send
    // never reaches Messages.
    bool killAtHandOver = false;
    std::optional<QByteArray> defaultsAtHandOver;
    std::optional<QByteArray> sharedAtHandOver;
    // When set, what the phone makes of every reply instead of Messages sending it (out of reach: nothing
    // handed over).
    std::optional<SendOutcome> phone;
    // The phone replies leave through (none: Messages on this computer), and what its record says of a reply
    // asked about (the handle and text asked for are noted).
    std::optional<QString> phoneDevice;
    PhoneLink::SentLookup::Result phoneSays = PhoneLink::SentLookup::Result::cantTell;
    QList<QPair<QString, QString>> askedThePhone;
    // This computer's defaults as the replier and Away Mode use them; another object on the same file after a
    // restart.
    AwayDevice* here = &device;
    std::unique_ptr<AwayDevice> restarted;

    MacAwayReplierTest() { consents.setMessagesAutomationStatus(AutomationAuthorization::authorized); }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void replace(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The app starts again after it was killed at the hand-over: its files as they were then, read afresh.
    void restartAfterTheKill()
    {
        ASSERT_TRUE(defaultsAtHandOver && sharedAtHandOver);
        replace(device.defaults.filePath(), *defaultsAtHandOver);
        replace(kvsPath, *sharedAtHandOver);
        restarted = std::make_unique<AwayDevice>(device.defaults.filePath(), kvsPath);
        here = restarted.get();
        away = makeAway(*here);
        killAtHandOver = false;
    }

    // Away Mode answering, a text from +15550100001, and the app killed as its reply is handed over; then
    // the app's files as they were then, read afresh, and nothing sent yet since.
    void cutOffAtTheHandOver()
    {
        makeDatabase(0);
        away = makeActiveAway();
        replying = true;
        auto replier = makeReplier();
        ASSERT_TRUE(started(*replier));
        ASSERT_TRUE(MessagesDatabase(databasePath, clock).deliverIncoming("+15550100001", "Are you around?").has_value());
        killAtHandOver = true;
        ASSERT_TRUE(runPass(*replier));
        replier.reset();
        ASSERT_NO_FATAL_FAILURE(restartAfterTheKill());
        sent.clear();
    }

    std::unique_ptr<MacAwayReplier> makeReplier() { return makeReplier(*here, databasePath, nullptr); }
    // A replier of a computer with these defaults and this Messages database, deciding through mode (the
    // fixture's away when none is given).
    std::unique_ptr<MacAwayReplier> makeReplier(AwayDevice& on, const QString& database, AwayMode* mode)
    {
        MacAwayReplier::Dependencies deps;
        deps.databasePath = database;
        deps.userDefaults = &on.defaults;
        deps.isReplying = [this] { return replyingRule ? replyingRule() : replying; };
        deps.awayMode = [this, mode] { return mode ? mode : away.get(); };
        deps.clock = &clock;
        // However slow the machine, a slice ends only at its number of replies: a pass over a few texts is one.
        deps.sliceTime = std::chrono::hours(1);
        deps.send = [this](const QString& text, const QString& handle) {
            sent.append({text, handle});
            if (onSend)
                onSend();
            const UserDefaults onDisk(device.defaults.filePath());
            const auto log = AwayMode::ReplyLog::decode(onDisk.data(AwayMode::logKey).value_or(QByteArray()));
            onDiskAtSend.append({onDisk.integer(MacAwayReplier::lastRowKey).value_or(-1), log ? log->entries.size() : 0});
            if (killAtHandOver) {
                if (!defaultsAtHandOver) {
                    defaultsAtHandOver = contents(device.defaults.filePath());
                    sharedAtHandOver = contents(kvsPath);
                }
                return QtFuture::makeReadyFuture(SendOutcome::handedOver());
            }
            if (phone)
                return QtFuture::makeReadyFuture(*phone);
            return MessageSender::sendAsync(text, handle, messages);
        };
        deps.phoneDevice = [this] { return phoneDevice; };
        deps.phoneRecord = [this](const QString& handle, const QString& text, const QDateTime&) {
            askedThePhone.append({text, handle});
            return QtFuture::makeReadyFuture(PhoneLink::SentLookup{phoneSays, std::nullopt});
        };
        auto replier = std::make_unique<MacAwayReplier>(deps);
        // Away Mode's changes reach this replier's baseline step, as in the app.
        baselineHook = [raw = replier.get()] { raw->syncBaseline(); };
        return replier;
    }

    // A Messages database of the stand-in holding the given number of incoming texts.
    void makeDatabase(int rows)
    {
        const MessagesDatabase database(databasePath);
        ASSERT_FALSE(database.ensureCreated().has_value());
        for (int i = 0; i < rows; ++i)
            ASSERT_TRUE(database.deliverIncoming("+15550100001", QStringLiteral("text %1").arg(i)).has_value());
    }

    std::optional<qint64> storedRow() const { return device.defaults.integer(MacAwayReplier::lastRowKey); }

    // Texts delivered by Messages, one after another from the given number of people in turn.
    void deliverFromPeople(int texts, int people)
    {
        const MessagesDatabase messagesApp(databasePath);
        for (int i = 0; i < texts; ++i)
            ASSERT_TRUE(messagesApp.deliverIncoming(QStringLiteral("+1555030%1").arg(1000 + i % people), "Hi").has_value());
    }

    // Serves events until the pass under way has gone through its last slice and every reply handed over
    // has answered; answers whether they did. The guard is for a hang only: a sanitized build on a loaded
    // machine takes minutes over a long pass.
    static bool finishPass(const MacAwayReplier& replier)
    {
        const auto busy = [&replier] { return replier.isBusy() || replier.hasRepliesUnderWay(); };
        QDeadlineTimer deadline(600000);
        while (busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !busy();
    }
    // An empty Messages database, Away Mode answering, and this computer's replier past its first pass (the
    // baseline); null when that pass did not end.
    std::unique_ptr<MacAwayReplier> replierAtItsBaseline()
    {
        makeDatabase(0);
        away = makeActiveAway();
        replying = true;
        auto replier = makeReplier();
        return runPass(*replier) ? std::move(replier) : nullptr;
    }
    // One pass, waited for to its end.
    static bool runPass(MacAwayReplier& replier)
    {
        replier.poll();
        return finishPass(replier);
    }
    // The start, waited for until its first look (after the shared records were read again) is done.
    static bool started(MacAwayReplier& replier)
    {
        replier.start();
        return finishPass(replier);
    }
    QStringList outboxHandles() const
    {
        QStringList handles;
        for (const MessagesDatabase::Row& row : MessagesDatabase(databasePath).outbox().value_or(QList<MessagesDatabase::Row>()))
            handles.prepend(row.handle);
        return handles;
    }
};

TEST_F(MacAwayReplierTest, AccessProbeNeedsAReadableMessagesDatabase)
{
    auto replier = makeReplier();
    QSignalSpy changed(replier.get(), &MacAwayReplier::changed);

    replier->checkAccess(); // no file: nothing opens, and nothing is created
    EXPECT_FALSE(replier->hasMessagesAccess());
    EXPECT_FALSE(QFile::exists(databasePath));
    EXPECT_FALSE(replier->maxRowID().has_value());
    EXPECT_FALSE(replier->fetchNew(0).has_value());

    QDir().mkpath(home.dataDir() + "/Velmora/Messages");
    QFile junk(databasePath);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    replier->checkAccess();
    EXPECT_FALSE(replier->hasMessagesAccess());
    EXPECT_EQ(changed.count(), 0);

    QFile::remove(databasePath);
    makeDatabase(0);
    replier->checkAccess();
    EXPECT_TRUE(replier->hasMessagesAccess());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(replier->maxRowID(), 0); // an empty table
}

TEST_F(MacAwayReplierTest, BaselineIsTakenOnceWhileReplyingAndForgottenOtherwise)
{
    makeDatabase(3);
    auto replier = makeReplier();

    device.defaults.setInteger(MacAwayReplier::lastRowKey, 1);
    replier->syncBaseline(); // not replying: the position goes
    EXPECT_FALSE(device.defaults.contains(MacAwayReplier::lastRowKey));

    replying = true;
    replier->syncBaseline();
    EXPECT_EQ(storedRow(), 3); // texts already there are never answered

    makeDatabase(2);
    replier->syncBaseline(); // a stored position is kept
    EXPECT_EQ(storedRow(), 3);

    // Something other than a row number under the key is replaced, not taken as a position for good.
    device.defaults.setString(MacAwayReplier::lastRowKey, "12");
    replier->syncBaseline();
    EXPECT_EQ(storedRow(), 5);
    device.defaults.setString(MacAwayReplier::lastRowKey, "junk");
    away = makeActiveAway();
    ASSERT_TRUE(runPass(*replier)); // a pass that finds no row number takes the baseline and answers nothing
    EXPECT_EQ(storedRow(), 5);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(MacAwayReplierTest, StartSchedulesOneTimerThenProbesAndTakesTheBaseline)
{
    makeDatabase(2);
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    EXPECT_TRUE(replier->isStarted());
    EXPECT_TRUE(replier->hasMessagesAccess());
    EXPECT_EQ(storedRow(), 2);

    // A second start leaves everything as it is.
    device.defaults.remove(MacAwayReplier::lastRowKey);
    ASSERT_TRUE(started(*replier));
    EXPECT_FALSE(device.defaults.contains(MacAwayReplier::lastRowKey));
    EXPECT_EQ(replier->findChildren<QTimer*>().size(), 1);
}

TEST_F(MacAwayReplierTest, AnswersEachOneToOneIncomingTextOnce)
{
    FixtureMessages db(databasePath);
    const qint64 ann = db.addHandle("+1 (555) 010-0001");
    const qint64 bob = db.addHandle("bob@example.com");
    const qint64 club = db.addHandle("chat-club", FixtureMessages::group);
    const qint64 nobody = db.addHandle(std::nullopt);
    const qint64 shortCode = db.addHandle("22000");
    const qint64 cara = db.addHandle("+15550100003");
    db.add(ann, "from before replying started");

    away = makeActiveAway();
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(runPass(*replier)); // first pass: the baseline only
    EXPECT_EQ(storedRow(), 1);
    EXPECT_TRUE(sent.isEmpty());

    db.add(ann, "Are you around?");
    db.add(club, "Group plans tonight?");            // a group chat
    db.add(ann, "I'll text you later", /*fromMe*/ true); // the user's own
    db.add(bob, std::nullopt, false, /*itemType*/ 1);   // not an ordinary message
    db.add(nobody, "who am I");                       // no handle
    db.add(ann, "Are you there?");                    // second text, same trip
    db.add(shortCode, "Your table is ready");
    db.add(cara, "Your verification code is 123456");
    const qint64 last = db.add(bob, std::nullopt);    // no text: decided without one

    const auto fetched = replier->fetchNew(1);
    ASSERT_TRUE(fetched.has_value());
    QList<qint64> rows;
    for (const MacAwayReplier::Incoming& text : *fetched)
        rows.append(text.rowID);
    EXPECT_EQ(rows, (QList<qint64>{2, 7, 8, 9, 10}));
    EXPECT_EQ(fetched->last(), (MacAwayReplier::Incoming{last, "bob@example.com", std::nullopt}));

    ASSERT_TRUE(runPass(*replier));
    const QString message = away->settings().message.trimmed();
    EXPECT_EQ(sent, (QList<QPair<QString, QString>>{{message, "+1 (555) 010-0001"}, {message, "bob@example.com"}}));
    // The newest row and both replies are on disk before the first reply goes out; handed over, they are
    // no longer in flight.
    EXPECT_EQ(onDiskAtSend, (QList<QPair<qint64, qsizetype>>{{last, 2}, {last, 2}}));
    EXPECT_FALSE(device.defaults.contains(MacAwayReplier::inFlightKey));
    // After the user's own text, the two replies the stand-in wrote.
    EXPECT_EQ(outboxHandles(), (QStringList{"+1 (555) 010-0001", "+1 (555) 010-0001", "bob@example.com"}));
    EXPECT_EQ(storedRow(), last);
    EXPECT_FALSE(replier->lastError().has_value());
    EXPECT_EQ(away->replies().size(), 2);

    ASSERT_TRUE(runPass(*replier)); // nothing new; the replies the stand-in wrote are the user's own
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(storedRow(), last);
}

TEST_F(MacAwayReplierTest, TextsReadWhileNotActiveStayUnanswered)
{
    FixtureMessages db(databasePath);
    const qint64 ann = db.addHandle("+15550100001");
    const qint64 bob = db.addHandle("+15550100002");
    const qint64 nobody = db.addHandle(std::nullopt);
    away = makeActiveAway();
    away->setFocus(false);
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(storedRow(), 0);

    db.add(ann, "Lunch?");
    ASSERT_TRUE(runPass(*replier)); // the Focus is off: read and passed over
    EXPECT_EQ(storedRow(), 1);
    away->setFocus(true);
    db.add(bob, "Call me");
    const qint64 unhandled = db.add(nobody, "no sender");
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent, (QList<QPair<QString, QString>>{{away->settings().message.trimmed(), "+15550100002"}}));
    // The newest row has no handle: the position stops at the last row that had one.
    EXPECT_EQ(storedRow(), unhandled - 1);

    // Thank-yous on and Away Mode off: only on the user's birthday.
    AwaySettings settings = away->settings();
    settings.enabled = false;
    settings.setThanksEnabled(true);
    settings.myBirthMonth = 7;
    settings.myBirthDay = 11;
    away->setSettings(settings);
    db.add(ann, "Happy birthday!");
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), 1);
    clock.set(at(2026, 7, 11, 9));
    db.add(bob, "Happy birthday!!");
    ASSERT_TRUE(runPass(*replier));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last().first, settings.thanksMessage().trimmed());
    EXPECT_EQ(sent.last().second, "+15550100002");
}

TEST_F(MacAwayReplierTest, FailedSendCountsAsRepliedAndShowsTheError)
{
    FixtureMessages db(databasePath);
    const qint64 ann = db.addHandle("+15550100001");
    const qint64 bob = db.addHandle("+15550100002");
    away = makeActiveAway();
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(runPass(*replier));

    messages.setUndeliverable("+15550100001", MessagesDatabase::iMessageService);
    messages.setUndeliverable("+15550100001", MessagesDatabase::smsService);
    QSignalSpy changed(replier.get(), &MacAwayReplier::changed);
    db.add(ann, "Hi");
    ASSERT_TRUE(runPass(*replier));
    ASSERT_TRUE(replier->lastError().has_value());
    EXPECT_FALSE(replier->lastError()->isEmpty());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(away->replies().size(), 1);

    db.add(ann, "Hello?"); // not tried again
    db.add(bob, "Hey");
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), 2);
    EXPECT_FALSE(replier->lastError().has_value());
    EXPECT_EQ(outboxHandles(), QStringList{"+15550100002"});
}

TEST_F(MacAwayReplierTest, RecreatedDatabaseTakesANewBaseline)
{
    makeDatabase(5);
    away = makeActiveAway();
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(storedRow(), 5);

    ASSERT_TRUE(QFile::remove(databasePath));
    QFile::remove(databasePath + "-wal");
    QFile::remove(databasePath + "-shm");
    makeDatabase(2); // rows 1 and 2, below the stored position
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(storedRow(), 2);
    EXPECT_TRUE(sent.isEmpty());

    ASSERT_TRUE(MessagesDatabase(databasePath).deliverIncoming("+15550100009", "New phone, who dis").has_value());
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(storedRow(), 3);
}

TEST_F(MacAwayReplierTest, ConnectionKeptBetweenPassesFollowsTheFileAtThePath)
{
    makeDatabase(2);
    auto replier = makeReplier();
    {
        const MessagesDatabase messagesApp(databasePath);
        // Each query sees what Messages committed since the last one, not the snapshot of the first.
        EXPECT_EQ(replier->maxRowID(), 2);
        ASSERT_TRUE(messagesApp.deliverIncoming("+15550100002", "Hello").has_value());
        EXPECT_EQ(replier->maxRowID(), 3);
        EXPECT_EQ(replier->fetchNew(2).value_or(QList<MacAwayReplier::Incoming>()).size(), 1);
        ASSERT_TRUE(messagesApp.deliverIncoming("+15550100003", "Hi").has_value());
        EXPECT_EQ(replier->fetchNew(2).value_or(QList<MacAwayReplier::Incoming>()).size(), 2);
    }

    // Another database moved into place (its log goes with the old one) is read from then on.
    const QString other = home.dataDir() + "/other.db";
    ASSERT_TRUE(MessagesDatabase(other).deliverIncoming("+15550100009", "Only one").has_value());
    QFile::remove(databasePath + "-wal");
    QFile::remove(databasePath + "-shm");
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(databasePath).constData()), 0);
    EXPECT_EQ(replier->maxRowID(), 1);

    // A file that is gone is no access, and nothing is made in its place.
    ASSERT_TRUE(QFile::remove(databasePath));
    replier->checkAccess();
    EXPECT_FALSE(replier->hasMessagesAccess());
    EXPECT_FALSE(replier->maxRowID().has_value());
    EXPECT_FALSE(QFile::exists(databasePath));
}

// Messages changing its tables under the kept statements (an update of the app): the queries fail, the
// connection is dropped and the next query reads the database as it is then.
TEST_F(MacAwayReplierTest, QueriesFailingOnAChangedSchemaDropTheConnectionAndRecover)
{
    FixtureMessages db(databasePath);
    const qint64 ann = db.addHandle("+15550100001");
    db.add(ann, "Hi");
    auto replier = makeReplier();
    ASSERT_EQ(replier->maxRowID(), 1);
    ASSERT_EQ(replier->fetchNew(0).value_or(QList<MacAwayReplier::Incoming>()).size(), 1);

    db.exec("ALTER TABLE message RENAME TO message_old");
    EXPECT_FALSE(replier->maxRowID().has_value());
    EXPECT_FALSE(replier->fetchNew(0).has_value());

    db.exec("ALTER TABLE message_old RENAME TO message");
    db.add(ann, "Still there?");
    EXPECT_EQ(replier->maxRowID(), 2);
    EXPECT_EQ(replier->fetchNew(0).value_or(QList<MacAwayReplier::Incoming>()).size(), 2);
}

TEST_F(MacAwayReplierTest, LockedDatabaseIsReadAtTheNextPass)
{
    FixtureMessages db(databasePath);
    const qint64 ann = db.addHandle("+15550100001");
    away = makeActiveAway();
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    ASSERT_TRUE(replier->hasMessagesAccess());
    db.add(ann, "Hi there");

    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath).constData(), &lock), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(runPass(*replier));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(storedRow(), 0);
    EXPECT_TRUE(replier->hasMessagesAccess()); // busy is not a lost permission
    EXPECT_FALSE(replier->fetchNew(0).has_value());

    sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    EXPECT_TRUE(replier->findChild<QTimer*>()->isActive());
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(storedRow(), 1);
}

// Whatever starts replying here (another computer's settings, this computer's sending switch, the Focus),
// the texts that arrived while it was off are not answered.
TEST_F(MacAwayReplierTest, ReplyingThatStartsByAnyPathTakesABaselineFirst)
{
    makeDatabase(1);
    const MessagesDatabase messagesApp(databasePath);
    bool macSends = true;
    away = makeActiveAway();
    replyingRule = [&] { return away->wantsMacReplies() && macSends; };
    auto replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    ASSERT_EQ(storedRow(), 1);
    const auto deliver = [&](int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(messagesApp.deliverIncoming(QStringLiteral("+1555010%1").arg(1000 + i), "Hi").has_value());
    };

    // Turned off and on again on the other computer, taken over here.
    AwayDevice laptop(home.configDir() + "/laptop/defaults.json", kvsPath);
    auto there = makeAway(laptop);
    there->reloadFromCloud();
    const auto editThere = [&](bool enabled) {
        clock.advance(60);
        AwaySettings settings = there->settings();
        settings.enabled = enabled;
        there->setSettings(settings);
        ASSERT_TRUE(settle(laptop.kvs));
        ASSERT_TRUE(finished(away->reloadFromFile()));
    };
    editThere(false);
    EXPECT_FALSE(storedRow().has_value());
    deliver(3);
    ASSERT_TRUE(runPass(*replier));
    editThere(true);
    ASSERT_TRUE(runPass(*replier));
    EXPECT_TRUE(sent.isEmpty());

    // This computer set not to send, then to send again, between two passes.
    macSends = false;
    replier->replyingMayHaveChanged();
    deliver(2);
    macSends = true;
    replier->replyingMayHaveChanged();
    ASSERT_TRUE(runPass(*replier));
    EXPECT_TRUE(sent.isEmpty());

    // The Focus turned off and on between two passes.
    away->setFocus(false);
    deliver(1);
    away->setFocus(true);
    ASSERT_TRUE(runPass(*replier));
    EXPECT_TRUE(sent.isEmpty());

    ASSERT_TRUE(messagesApp.deliverIncoming("+15550109999", "Anyone home?").has_value());
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent, (QList<QPair<QString, QString>>{{away->settings().message.trimmed(), "+15550109999"}}));
}

// A restored backup or an imported history put in place of the database, with more rows than the
// position: its texts are old, not new.
TEST_F(MacAwayReplierTest, AnotherDatabasePutInPlaceIsNotAnswered)
{
    const auto historyOf = [&](const QString& path, const QDateTime& when, int people) {
        FixedClock then(when);
        const MessagesDatabase history(path, then);
        for (int i = 0; i < people; ++i)
            ASSERT_TRUE(history.deliverIncoming(QStringLiteral("+1555020%1").arg(1000 + i), "Old news").has_value());
    };
    historyOf(databasePath, at(2026, 7, 1), 2);
    away = makeActiveAway();
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(runPass(*replier));
    ASSERT_EQ(storedRow(), 2);

    // Moved into place: another file.
    const QString moved = home.dataDir() + "/moved.db";
    historyOf(moved, at(2025, 1, 1), 20);
    QFile::remove(databasePath + "-wal");
    QFile::remove(databasePath + "-shm");
    ASSERT_EQ(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(databasePath).constData()), 0);
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(storedRow(), 20);
    EXPECT_TRUE(sent.isEmpty());

    // Copied over the file itself (the same file, other rows).
    const QString copied = home.dataDir() + "/copied.db";
    historyOf(copied, at(2024, 1, 1), 30);
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(copied).constData(), &from), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath).constData(), &to), SQLITE_OK);
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    sqlite3_backup_finish(backup);
    sqlite3_close(to);
    sqlite3_close(from);
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(storedRow(), 30);
    EXPECT_TRUE(sent.isEmpty());

    // Texts that arrive afterwards are answered as usual.
    ASSERT_TRUE(MessagesDatabase(databasePath).deliverIncoming("+15550109999", "Back?").has_value());
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), 1);
}

// The app killed as Messages is handed a reply: the next start sends it, once.
TEST_F(MacAwayReplierTest, AReplyCutOffByTheEndOfTheAppGoesOutOnceAtTheNextStart)
{
    makeDatabase(0);
    const MessagesDatabase messagesApp(databasePath);
    away = makeActiveAway();
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    ASSERT_TRUE(messagesApp.deliverIncoming("+15550100001", "Are you around?").has_value());
    killAtHandOver = true;
    ASSERT_TRUE(runPass(*replier));
    replier.reset();
    ASSERT_NO_FATAL_FAILURE(restartAfterTheKill());
    ASSERT_TRUE(outboxHandles().isEmpty());
    EXPECT_EQ(away->replies().size(), 1); // listed under "Replied this trip"

    replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    ASSERT_TRUE(finishPass(*replier));
    EXPECT_EQ(outboxHandles(), QStringList{"+15550100001"});
    replier.reset();
    replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    ASSERT_TRUE(finishPass(*replier));
    EXPECT_EQ(outboxHandles(), QStringList{"+15550100001"});
    EXPECT_FALSE(here->defaults.contains(MacAwayReplier::inFlightKey));

    // The person who was answered late is not answered again.
    ASSERT_TRUE(messagesApp.deliverIncoming("+15550100001", "Hello again").has_value());
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(outboxHandles(), QStringList{"+15550100001"});
}

// A reply handed to Messages is done with: a conversation deleted or an older copy of the database put back
// before the next start sends nothing again.
TEST_F(MacAwayReplierTest, AReplyHandedOverIsNeverSentAgain)
{
    makeDatabase(0);
    const MessagesDatabase messagesApp(databasePath);
    away = makeActiveAway();
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    ASSERT_TRUE(messagesApp.deliverIncoming("+15550100002", "Hello?").has_value());
    ASSERT_TRUE(runPass(*replier));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(device.defaults.contains(MacAwayReplier::inFlightKey));
    replier.reset();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM message WHERE is_from_me = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(outboxHandles().isEmpty());
    replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), 1);
    EXPECT_TRUE(outboxHandles().isEmpty());
}

// Two computers on one shared folder, each with its defaults and its Messages database, the same text
// reaching both. This fixture's are computer A's; B has its own.
class TwoComputersTest : public MacAwayReplierTest {
public:
    AwayDevice b{home.configDir() + "/b/defaults.json", kvsPath};
    QString databaseB = home.dataDir() + "/b/Messages/chat.db";

    // Runs computer A's replier in a process of its own, which ends the moment the first decision it
    // writes is half written: between the shared log and its own defaults, whichever comes second.
    void runAUntilKilled()
    {
        QProcess computerA;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_A_DEFAULTS", device.defaults.filePath());
        environment.insert("VELMORA_A_SHARED", kvsPath);
        environment.insert("VELMORA_A_DATABASE", databasePath);
        computerA.setProcessEnvironment(environment);
        computerA.setProcessChannelMode(QProcess::MergedChannels);
        computerA.start(QCoreApplication::applicationFilePath(),
                        {"--gtest_filter=TwoComputersProcess.RepliesUntilKilledBetweenTheTwoWritesOfADecision"});
        ASSERT_TRUE(computerA.waitForFinished(60000));
        ASSERT_EQ(computerA.exitStatus(), QProcess::CrashExit) << computerA.readAll().toStdString();
    }
};

// Run as a child process by the test below: computer A, killed between the two writes of its decision.
class TwoComputersProcess : public MacAwayReplierTest {};

TEST_F(TwoComputersProcess, RepliesUntilKilledBetweenTheTwoWritesOfADecision)
{
    const QString defaultsPath = qEnvironmentVariable("VELMORA_A_DEFAULTS");
    if (defaultsPath.isEmpty())
        GTEST_SKIP() << "runs only as the child of TwoComputersTest";
    AwayDevice a(defaultsPath, qEnvironmentVariable("VELMORA_A_SHARED"));
    away = makeAway(a);
    replying = true;
    auto replier = makeReplier(a, qEnvironmentVariable("VELMORA_A_DATABASE"), nullptr);
    ASSERT_TRUE(started(*replier));
    ThisComputer::id(a.defaults); // made by an earlier run, so the pass writes nothing before its decision
    QSet<QString> written;
    FolderHandle::setRaceHook([&written](FolderHandle::Step step, const QString& name) {
        if (step != FolderHandle::Step::replacing)
            return;
        written.insert(name);
        if (written.contains("kvs.json") && written.contains("defaults.json"))
            ::raise(SIGKILL);
    });
    runPass(*replier);
    FolderHandle::setRaceHook({});
    replier.reset();
    away.reset();
    ADD_FAILURE() << "the pass ended without writing a decision to both files; sent " << sent.size();
}

// A computer that ends between writing its claim of a reply and its own record of it: the other computer
// does not answer the same person, and the reply goes out once, from the computer that claimed it.
TEST_F(TwoComputersTest, AComputerKilledBetweenTheTwoWritesOfAReplyNeverMakesItGoTwice)
{
    makeDatabase(0);
    ASSERT_FALSE(MessagesDatabase(databaseB).ensureCreated().has_value());
    away = makeActiveAway();
    replying = true;
    ASSERT_TRUE(started(*makeReplier())); // A's position, before the text
    baselineHook = {};
    ASSERT_TRUE(settle(device.kvs)); // A's trip in the shared file
    auto awayB = makeAway(b);
    auto replierB = makeReplier(b, databaseB, awayB.get());
    ASSERT_TRUE(started(*replierB));

    for (const QString& database : {databasePath, databaseB})
        ASSERT_TRUE(MessagesDatabase(database).deliverIncoming("+15550100001", "Are you around?").has_value());
    ASSERT_NO_FATAL_FAILURE(runAUntilKilled());

    ASSERT_TRUE(runPass(*replierB));
    EXPECT_TRUE(sent.isEmpty()) << "B answered a person A had claimed";

    // A starts again, on its files as the kill left them, and sends the reply it claimed: once.
    for (int run = 0; run < 2; ++run) {
        restarted = std::make_unique<AwayDevice>(device.defaults.filePath(), kvsPath);
        here = restarted.get();
        away = makeAway(*here);
        auto replierA = makeReplier();
        ASSERT_TRUE(started(*replierA));
        ASSERT_TRUE(runPass(*replierA));
        baselineHook = {};
    }
    EXPECT_EQ(outboxHandles(), QStringList{"+15550100001"});
    EXPECT_EQ(sent.size(), 1);
    ASSERT_TRUE(runPass(*replierB));
    EXPECT_EQ(sent.size(), 1);
}

// The phone out of reach when a reply is due: nothing was handed over, so the reply waits, and that is what
// the user is told. It goes once when the phone is back within the trip; one still waiting when the trip is
// over is no longer owed.
TEST_F(MacAwayReplierTest, AReplyThePhoneCouldNotTakeGoesOnceWhenItIsBackWithinTheTrip)
{
    makeDatabase(0);
    const MessagesDatabase messagesApp(databasePath);
    away = makeActiveAway();
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    const QString outOfReach = "Pixel 7 is out of reach. Texts wait until it is back.";

    phone = SendOutcome::waitsForPhone(outOfReach);
    ASSERT_TRUE(messagesApp.deliverIncoming("+15550100001", "Are you around?").has_value());
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(replier->lastError(), outOfReach);
    EXPECT_TRUE(replier->lastReplyWaits());
    ASSERT_TRUE(runPass(*replier)); // still out of reach: tried again, nothing more
    EXPECT_EQ(sent.size(), 2);
    EXPECT_TRUE(outboxHandles().isEmpty());

    phone.reset(); // back, with a second text from the same person
    ASSERT_TRUE(messagesApp.deliverIncoming("+15550100001", "Hello?").has_value());
    ASSERT_TRUE(runPass(*replier));
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(outboxHandles(), QStringList{"+15550100001"});
    EXPECT_FALSE(replier->lastError().has_value());
    EXPECT_FALSE(here->defaults.contains(MacAwayReplier::inFlightKey));

    // Out of reach until the trip has ended.
    phone = SendOutcome::waitsForPhone(outOfReach);
    ASSERT_TRUE(messagesApp.deliverIncoming("+15550100002", "Dinner?").has_value());
    ASSERT_TRUE(runPass(*replier));
    phone.reset();
    clock.set(at(2026, 7, 14, 9));
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(outboxHandles(), QStringList{"+15550100001"});
    EXPECT_FALSE(here->defaults.contains(MacAwayReplier::inFlightKey));
}

// Nothing at the database's place is opened blocking: a FIFO there (or in place of its log) is no access.
TEST_F(MacAwayReplierTest, AFifoInPlaceOfTheDatabaseNeverBlocks)
{
    away = makeActiveAway();
    replying = true;
    QDir().mkpath(QFileInfo(databasePath).absolutePath());
    ASSERT_EQ(mkfifo(QFile::encodeName(databasePath).constData(), 0600), 0);
    auto replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    EXPECT_FALSE(replier->hasMessagesAccess());
    ASSERT_TRUE(runPass(*replier));
    QString error;
    EXPECT_FALSE(MessagesDatabase(databasePath).deliverIncoming("+15550100001", "Hi", MessagesDatabase::iMessageService, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(MessagesDatabase(databasePath).outbox().has_value());
    const auto sent = resultOf(MessageSender::sendAsync("Hi", "+15550100001", messages), 120000);
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->wasHandedOver());

    ASSERT_TRUE(QFile::remove(databasePath));
    makeDatabase(1);
    QFile::remove(databasePath + "-wal");
    ASSERT_EQ(mkfifo(QFile::encodeName(databasePath + "-wal").constData(), 0600), 0);
    replier->checkAccess();
    EXPECT_FALSE(replier->hasMessagesAccess());
    EXPECT_FALSE(MessagesDatabase(databasePath).outbox().has_value());
    ASSERT_TRUE(QFile::remove(databasePath + "-wal"));
    replier->checkAccess();
    EXPECT_TRUE(replier->hasMessagesAccess());
}

// Run as a child process by the tests below: Messages delivering a text from another process, or another
// process counting the one-to-one texts it sees.
TEST(MessagesDeliveryProcess, DeliversTheTextItIsGiven)
{
    const QString path = qEnvironmentVariable("VELMORA_DELIVER_DB");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of MacAwayReplierTest's tests of deleted log files";
    if (qEnvironmentVariableIsSet("VELMORA_EXPECT_TEXTS")) {
        TestHome home;
        UserDefaults defaults(home.configDir() + "/defaults.json");
        MacAwayReplier::Dependencies deps;
        deps.databasePath = path;
        deps.userDefaults = &defaults;
        const MacAwayReplier reader(deps);
        EXPECT_EQ(reader.fetchNew(0).value_or(QList<MacAwayReplier::Incoming>()).size(),
                  qEnvironmentVariableIntValue("VELMORA_EXPECT_TEXTS"));
        return;
    }
    QString error;
    ASSERT_TRUE(MessagesDatabase(path).deliverIncoming(qEnvironmentVariable("VELMORA_DELIVER_FROM"), "Hi",
                                                       MessagesDatabase::iMessageService, &error))
        << error.toStdString();
}

class DeletedLogFilesTest : public MacAwayReplierTest {
public:
    void deleteLogs()
    {
        QFile::remove(databasePath + "-wal");
        QFile::remove(databasePath + "-shm");
    }
    // Runs the Messages app in another process: delivering a text from the handle, or counting the texts.
    void inAnotherProcess(const char* name, const QString& value)
    {
        QProcess messagesApp;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_DELIVER_DB", databasePath);
        environment.insert(name, value);
        messagesApp.setProcessEnvironment(environment);
        messagesApp.setProcessChannelMode(QProcess::MergedChannels);
        messagesApp.start(QCoreApplication::applicationFilePath(),
                          {"--gtest_filter=MessagesDeliveryProcess.DeliversTheTextItIsGiven"});
        ASSERT_TRUE(messagesApp.waitForFinished(60000));
        const QByteArray output = messagesApp.readAll();
        ASSERT_EQ(messagesApp.exitCode(), 0) << output.toStdString();
        ASSERT_FALSE(output.contains("[  FAILED  ]")) << output.toStdString();
    }
    void deliverElsewhere(const QString& from) { inAnotherProcess("VELMORA_DELIVER_FROM", from); }
    void deliverHere(const QString& from)
    {
        QString error;
        ASSERT_TRUE(MessagesDatabase(databasePath).deliverIncoming(from, "Hi", MessagesDatabase::iMessageService, &error))
            << error.toStdString();
    }
};

// The log files deleted while the app runs: the kept connections notice and open the database again, so
// new texts are seen and replies reach the outbox.
TEST_F(DeletedLogFilesTest, DeletedLogFilesAreNoticedAndTheDatabaseOpenedAgain)
{
    makeDatabase(1);
    away = makeActiveAway();
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(runPass(*replier));
    ASSERT_EQ(storedRow(), 1);
    deleteLogs();
    ASSERT_NO_FATAL_FAILURE(deliverElsewhere("+15550100001"));
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(outboxHandles(), QStringList{"+15550100001"});
}

// The log files deleted while this process writes: what it wrote before is in the database file already,
// and after it writes into new ones while another process writes and closes. That one must see this
// process's hold on the new files, not take itself for their last user and delete them as it closes. Every
// text is there for every process, and each is answered.
TEST_F(DeletedLogFilesTest, TextsWrittenAroundADeletionOfTheLogFilesAreKept)
{
    makeDatabase(0);
    away = makeActiveAway();
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(runPass(*replier));
    ASSERT_EQ(storedRow(), 0);
    ASSERT_NO_FATAL_FAILURE(deliverHere("+15550100001"));
    deleteLogs();
    ASSERT_NO_FATAL_FAILURE(deliverHere("+15550100002"));
    ASSERT_NO_FATAL_FAILURE(deliverElsewhere("+15550100003"));
    ASSERT_NO_FATAL_FAILURE(deliverHere("+15550100004"));
    ASSERT_NO_FATAL_FAILURE(deliverElsewhere("+15550100005"));
    ASSERT_NO_FATAL_FAILURE(inAnotherProcess("VELMORA_EXPECT_TEXTS", "5"));
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), 5);
    ASSERT_NO_FATAL_FAILURE(deliverElsewhere("+15550100006"));
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), 6);
}

// Many new texts are gone through a slice at a time, with the event loop running in between.
TEST_F(MacAwayReplierTest, APassOverManyTextsLetsTheEventLoopRunBetweenSlices)
{
    auto replier = replierAtItsBaseline();
    ASSERT_TRUE(replier);
    constexpr int people = 60; // a few slices of sliceReplies each
    ASSERT_NO_FATAL_FAILURE(deliverFromPeople(2 * people, people));
    const LoopTurns turns;
    replier->poll();
    EXPECT_TRUE(replier->isBusy());
    ASSERT_TRUE(runPass(*replier)); // a pass is under way: nothing more
    EXPECT_GT(turns.count, 2);
    EXPECT_EQ(sent.size(), people);
    EXPECT_EQ(storedRow(), 2 * people);
    EXPECT_EQ(away->replies().size(), people);
}

// Another program holds the shared file's lock while a text is to be answered (a slow network folder, a hung
// process): the event loop keeps turning, nothing is decided or sent without the lock, and once the lock is
// free the reply goes, once.
TEST_F(MacAwayReplierTest, WhileAnotherProgramHoldsTheSharedLockTheReplyWaitsAndGoesOnceWhenItIsFree)
{
    auto replier = replierAtItsBaseline();
    ASSERT_TRUE(replier);
    ASSERT_TRUE(MessagesDatabase(databasePath).deliverIncoming("+15550100001", "Are you around?").has_value());

    OtherProgramHoldsTheLock holder(kvsPath);
    ASSERT_TRUE(holder.holds());
    const LoopTurns turns;
    replier->poll();
    ASSERT_TRUE(serveEventsUntil([&turns] { return turns.count >= 50; }, 60000)) << "the event loop stood still";
    EXPECT_TRUE(replier->isBusy());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(away->replies().isEmpty());

    ASSERT_TRUE(holder.release());
    ASSERT_TRUE(finishPass(*replier));
    EXPECT_EQ(sent, (QList<QPair<QString, QString>>{{away->settings().message.trimmed(), "+15550100001"}}));
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), 1);
    const auto shared = AwayMode::ReplyLog::decode(StoredFile(kvsPath).data(AwayMode::logKey).value_or(QByteArray()));
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(shared->entries.size(), 1);
}

// The Focus off and on again while a pass is under way: the new baseline holds, the pass goes on from it
// and the texts that came before it are not answered.
TEST_F(MacAwayReplierTest, ABaselineTakenDuringAPassHolds)
{
    auto replier = replierAtItsBaseline();
    ASSERT_TRUE(replier);
    constexpr int people = 100;
    ASSERT_NO_FATAL_FAILURE(deliverFromPeople(people, people));
    // The Focus goes off and on as the first slice's replies go out.
    std::optional<qint64> baseline;
    onSend = [&] {
        if (sent.size() != 1)
            return;
        away->setFocus(false);
        away->setFocus(true);
        baseline = storedRow();
    };
    ASSERT_TRUE(runPass(*replier));
    ASSERT_TRUE(baseline.has_value());
    EXPECT_EQ(sent.size(), MacAwayReplier::sliceReplies);
    EXPECT_EQ(storedRow(), baseline);
}

// A phone out of reach hands over what reached it only when it is back: a text dated before replying started
// is not answered, however late it reaches the database.
TEST_F(MacAwayReplierTest, TextsDatedBeforeReplyingStartedAreNotAnswered)
{
    auto replier = replierAtItsBaseline();
    ASSERT_TRUE(replier);
    const FixedClock before(clock.now().addSecs(-3600));
    const FixedClock after(clock.now().addSecs(60));
    ASSERT_TRUE(MessagesDatabase(databasePath, before).deliverIncoming("+15550100001", "Sent while out of reach").has_value());
    ASSERT_TRUE(MessagesDatabase(databasePath, after).deliverIncoming("+15550100002", "Are you around?").has_value());
    ASSERT_TRUE(runPass(*replier));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().second, "+15550100002");
}

// While this app was not running, replying was turned off and on again on another computer and texts arrived
// in between: at the next start none of them is answered, whatever this computer still had on file. Texts
// that come after are.
TEST_F(MacAwayReplierTest, TextsThatArrivedWhileReplyingWasOffElsewhereAreNotAnsweredAtTheNextStart)
{
    makeDatabase(0);
    const MessagesDatabase messagesApp(databasePath, clock);
    struct Case {
        const char* name;
        std::function<void(AwayMode& there, bool on)> turn;
    };
    const Case cases[] = {
        {"Away Mode",
         [](AwayMode& there, bool on) {
             AwaySettings settings = there.settings();
             settings.enabled = on;
             there.setSettings(settings);
         }},
        {"the Focus", [](AwayMode& there, bool on) { there.setFocus(on); }},
    };
    int person = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        baselineHook = nullptr; // the last case's replier is gone
        away = makeActiveAway();
        replying = true;
        auto replier = makeReplier();
        ASSERT_TRUE(started(*replier));
        replier.reset();
        baselineHook = nullptr;
        away.reset(); // this app quits

        AwayDevice laptop(home.configDir() + "/laptop/defaults.json", kvsPath);
        auto there = makeAway(laptop);
        ASSERT_TRUE(finished(there->reloadFromFile()));
        clock.advance(60);
        c.turn(*there, false);
        for (int i = 0; i < 3; ++i) {
            clock.advance(60);
            ASSERT_TRUE(messagesApp.deliverIncoming(QStringLiteral("+1555040%1").arg(1000 + person++), "Hi").has_value());
        }
        clock.advance(60);
        c.turn(*there, true);
        ASSERT_TRUE(settle(laptop.kvs));
        clock.advance(60);

        away = makeAway();
        replier = makeReplier();
        ASSERT_TRUE(started(*replier));
        ASSERT_TRUE(runPass(*replier));
        EXPECT_TRUE(sent.isEmpty());

        clock.advance(60);
        ASSERT_TRUE(messagesApp.deliverIncoming(QStringLiteral("+1555040%1").arg(1000 + person++), "After").has_value());
        ASSERT_TRUE(runPass(*replier));
        EXPECT_EQ(sent.size(), 1);
    }
}

// Nothing stood at the database's place when replying started: the first database made there (by the phone's
// first text, or quellory-messages receive) holds only news, and its first text is answered, once.
TEST_F(MacAwayReplierTest, TheFirstTextIntoANewDatabaseIsAnswered)
{
    away = makeActiveAway();
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    EXPECT_EQ(storedRow(), 0);
    clock.advance(5);
    ASSERT_TRUE(MessagesDatabase(databasePath, clock).deliverIncoming("+15550100001", "First!").has_value());
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent, (QList<QPair<QString, QString>>{{away->settings().message.trimmed(), "+15550100001"}}));
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), 1);
}

// The clock set back three hours during the trip, or a day fast when the Focus came on and then corrected:
// every text that arrives afterwards is answered, once.
TEST_F(MacAwayReplierTest, AClockSetBackOrForwardNeverMakesATextUnanswerable)
{
    makeDatabase(0);
    const MessagesDatabase messagesApp(databasePath, clock);
    away = makeActiveAway();
    replying = true;
    auto replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    const auto textAndPass = [&](const QString& from) {
        ASSERT_TRUE(messagesApp.deliverIncoming(from, "Hi").has_value());
        ASSERT_TRUE(runPass(*replier));
    };
    clock.advance(60);
    ASSERT_NO_FATAL_FAILURE(textAndPass("+15550100001"));

    clock.advance(-3 * 3600);
    ASSERT_NO_FATAL_FAILURE(textAndPass("+15550100002"));

    clock.advance(24 * 3600);
    away->setFocus(false);
    away->setFocus(true);
    ASSERT_TRUE(runPass(*replier));
    clock.advance(-24 * 3600 + 60);
    ASSERT_NO_FATAL_FAILURE(textAndPass("+15550100003"));

    clock.advance(3 * 3600);
    ASSERT_NO_FATAL_FAILURE(textAndPass("+15550100004"));
    ASSERT_NO_FATAL_FAILURE(textAndPass("+15550100001"));
    QStringList answered;
    for (const auto& reply : std::as_const(sent))
        answered.append(reply.second);
    EXPECT_EQ(answered, (QStringList{"+15550100001", "+15550100002", "+15550100003", "+15550100004"}));
}

// A start that cannot read the database cannot tell whether the reply it was handing over went out: the
// reply stays in flight through the passes that follow and is settled, once, when the database can be read.
TEST_F(MacAwayReplierTest, AReplyThatCannotBeCheckedAtStartIsKeptUntilItCanBe)
{
    ASSERT_NO_FATAL_FAILURE(cutOffAtTheHandOver());
    const MessagesDatabase messagesApp(databasePath, clock);

    const QString aside = databasePath + ".aside";
    ASSERT_TRUE(QFile::rename(databasePath, aside));
    ASSERT_NO_FATAL_FAILURE(replace(databasePath, QByteArray(4096, 'x')));
    auto replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    ASSERT_TRUE(runPass(*replier));
    EXPECT_TRUE(here->defaults.contains(MacAwayReplier::inFlightKey));

    ASSERT_TRUE(QFile::remove(databasePath));
    ASSERT_TRUE(QFile::rename(aside, databasePath));
    clock.advance(60);
    ASSERT_TRUE(messagesApp.deliverIncoming("+15550100002", "Hello?").has_value());
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(outboxHandles(), (QStringList{"+15550100001", "+15550100002"}));
    EXPECT_FALSE(here->defaults.contains(MacAwayReplier::inFlightKey));
}

// Another program keeps the Messages database locked as the app starts again with a reply cut off: the outbox
// is read on a worker, so the window keeps turning while the read waits for the lock (seconds), and nothing is
// sent; once the lock is gone the reply that did not go out goes, once.
TEST_F(MacAwayReplierTest, ACutOffReplyIsCheckedWithoutHoldingUpTheWindowWhileTheDatabaseIsLocked)
{
    ASSERT_NO_FATAL_FAILURE(cutOffAtTheHandOver());

    // A database no connection of this process has open (the fixture's Messages keeps one to its own), locked
    // for good: no reader gets in until the locking connection lets go.
    const QString lockedPath = home.dataDir() + "/Velmora/Messages/locked.db";
    ASSERT_FALSE(MessagesDatabase(lockedPath).ensureCreated().has_value());
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(lockedPath).constData(), &locker), SQLITE_OK);
    const auto closeLocker = qScopeGuard([&locker] { sqlite3_close(locker); });
    ASSERT_EQ(sqlite3_exec(locker, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                   "UPDATE message SET text = text WHERE 0;", nullptr, nullptr, nullptr),
              SQLITE_OK) << sqlite3_errmsg(locker);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(lockedPath).constData(), &reader, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM message", nullptr, nullptr, nullptr), SQLITE_BUSY)
        << "the lock does not keep readers out";
    sqlite3_close(reader);

    auto replier = makeReplier(*here, lockedPath, nullptr);
    const LoopTurns turns;
    replier->start();
    // The look at the outbox waits out the database's busy time (seconds) on the worker; the window turns
    // meanwhile.
    ASSERT_TRUE(serveEventsUntil([&] { return turns.count >= 20 || !replier->isBusy(); }, 60000));
    EXPECT_TRUE(replier->isBusy()) << "the start waited for the database on the window's thread";
    EXPECT_TRUE(sent.isEmpty());
    ASSERT_TRUE(finishPass(*replier));
    EXPECT_TRUE(sent.isEmpty()); // whether it went out could not be told: it waits
    EXPECT_TRUE(here->defaults.contains(MacAwayReplier::inFlightKey));

    sqlite3_close(std::exchange(locker, nullptr));
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent, (QList<QPair<QString, QString>>{{away->settings().message.trimmed(), "+15550100001"}}));
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), 1);
    EXPECT_FALSE(here->defaults.contains(MacAwayReplier::inFlightKey));
}

// The app is killed as a reply is handed to the phone. A reply handed to the phone gets its row in the outbox
// only once the phone reports it sent, so at the next start the phone's own record tells what became of it:
// sent or failed, it is given; never on the phone, it goes now, once; when the phone can't tell (out of reach)
// or another phone is chosen since, it waits.
struct CutOffAtThePhone {
    const char* name;
    PhoneLink::SentLookup::Result phoneSays;
    bool otherPhoneSince;
    bool sentAgain;
    bool keptInFlight;
};

class MacAwayReplierPhoneTest : public MacAwayReplierTest, public ::testing::WithParamInterface<CutOffAtThePhone> {};

TEST_P(MacAwayReplierPhoneTest, AReplyCutOffAtThePhoneIsSettledByThePhonesRecord)
{
    const CutOffAtThePhone& c = GetParam();
    phoneDevice = "pixel";
    ASSERT_NO_FATAL_FAILURE(cutOffAtTheHandOver());

    phoneSays = c.phoneSays;
    if (c.otherPhoneSince)
        phoneDevice = "tablet";
    auto replier = makeReplier();
    ASSERT_TRUE(started(*replier));
    using Replies = QList<QPair<QString, QString>>;
    const Replies theReply{{away->settings().message.trimmed(), "+15550100001"}};
    EXPECT_EQ(askedThePhone, c.otherPhoneSince ? Replies() : theReply);
    EXPECT_EQ(sent, c.sentAgain ? theReply : Replies());
    EXPECT_EQ(here->defaults.contains(MacAwayReplier::inFlightKey), c.keptInFlight);
    ASSERT_TRUE(runPass(*replier));
    EXPECT_EQ(sent.size(), c.sentAgain ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MacAwayReplierPhoneTest,
    ::testing::Values(CutOffAtThePhone{"sent", PhoneLink::SentLookup::Result::sent, false, false, false},
                      CutOffAtThePhone{"failed", PhoneLink::SentLookup::Result::failed, false, false, false},
                      CutOffAtThePhone{"notOnThePhone", PhoneLink::SentLookup::Result::notSent, false, true, false},
                      CutOffAtThePhone{"phoneCantTell", PhoneLink::SentLookup::Result::cantTell, false, false, true},
                      CutOffAtThePhone{"anotherPhoneSince", PhoneLink::SentLookup::Result::sent, true, false, true}),
    [](const ::testing::TestParamInfo<CutOffAtThePhone>& info) { return std::string(info.param.name); });

TEST_F(MacAwayReplierTest, NothingHappensWhileAnotherDeviceReplies)
{
    makeDatabase(1);
    away = makeActiveAway();
    auto replier = makeReplier();
    ASSERT_TRUE(runPass(*replier));
    EXPECT_FALSE(replier->hasMessagesAccess()); // not even probed
    EXPECT_FALSE(device.defaults.contains(MacAwayReplier::lastRowKey));
}

} // namespace
