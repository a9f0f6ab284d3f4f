#include "away/MacAwayReplier.h"

#include "away/AwayMode.h"
#include "away/MessagesConnection.h"
#include "model/Clock.h"
#include "platform/MessagesDatabase.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"

#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <sqlite3.h>

namespace {

std::optional<QString> columnText(sqlite3_stmt* statement, int column)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column));
}

} // namespace

MacAwayReplier::MacAwayReplier(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (m_deps.databasePath.isEmpty())
        m_deps.databasePath = MessagesDatabase::defaultPath();
    m_messages = std::make_unique<MessagesConnection>(m_deps.databasePath);
}

MacAwayReplier::~MacAwayReplier() = default;

MacAwayReplier& MacAwayReplier::shared()
{
    static MacAwayReplier* replier = [] {
        Dependencies deps;
        deps.isReplying = [] { return AwayMode::shared().wantsMacReplies() && AppStore::shared().settings().macSends(); };
        return new MacAwayReplier(std::move(deps));
    }();
    return *replier;
}

UserDefaults& MacAwayReplier::userDefaults() const
{
    return m_deps.userDefaults ? *m_deps.userDefaults : UserDefaults::standard();
}

AwayMode& MacAwayReplier::awayMode() const
{
    AwayMode* away = m_deps.awayMode ? m_deps.awayMode() : nullptr;
    return away ? *away : AwayMode::shared();
}

const Clock& MacAwayReplier::clock() const
{
    return m_deps.clock ? *m_deps.clock : Clock::system();
}

bool MacAwayReplier::isReplying() const
{
    return m_deps.isReplying && m_deps.isReplying();
}

void MacAwayReplier::start()
{
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(m_deps.intervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { QTimer::singleShot(0, this, &MacAwayReplier::poll); });
    m_timer->start();
    checkAccess();
    syncBaseline();
}

void MacAwayReplier::poll()
{
    if (m_busy || !isReplying())
        return;
    const Access access = probe();
    if (access != Access::busy)
        setAccess(access == Access::granted);
    if (access != Access::granted)
        return;

    const QString key = QString::fromLatin1(lastRowKey);
    const std::optional<qint64> stored = userDefaults().integer(key);
    if (!stored) {
        syncBaseline();
        return;
    }

    m_busy = true;
    const auto done = qScopeGuard([this] { m_busy = false; });
    const std::optional<QList<Incoming>> texts = fetchNew(*stored);
    if (!texts)
        return; // busy or unreadable: the same rows are read at the next pass
    if (texts->isEmpty()) {
        // A database that was made anew numbers its rows from the start again: without a new baseline
        // nothing in it would ever be newer than the stored row.
        const std::optional<qint64> newest = maxRowID();
        if (newest && *newest < *stored)
            userDefaults().setInteger(key, *newest);
        return;
    }
    QList<Reply> replies;
    {
        // The stored row and the pass's replies reach the defaults file in one write, before anything is
        // answered: a text is read at most once, and a reply that then fails or is cut off is not tried again.
        const UserDefaults::WriteBatch oneWrite(userDefaults());
        userDefaults().setInteger(key, texts->last().rowID);
        AwayMode& away = awayMode();
        if (away.isActive() || away.isMyBirthday(clock().now()))
            replies = decide(*texts); // otherwise passed over unanswered
    }
    send(replies);
}

QList<MacAwayReplier::Reply> MacAwayReplier::decide(const QList<Incoming>& texts)
{
    AwayMode& away = awayMode();
    // The decisions record their replies; the list is saved once for the whole pass.
    const AwayMode::ReplyLogBatch batch(away);
    QList<Reply> replies;
    for (const Incoming& incoming : texts) {
        const AwayMode::Decision decision = away.decide(incoming.handle, incoming.text, clock().now(), true);
        if (decision.isReply())
            replies.append({decision.text, incoming.handle});
    }
    return replies;
}

void MacAwayReplier::send(const QList<Reply>& replies)
{
    for (const Reply& reply : replies) {
        const std::optional<MessageSender::SendError> failure =
            m_deps.send ? m_deps.send(reply.text, reply.handle) : MessageSender::send(reply.text, reply.handle);
        setLastError(failure ? std::optional<QString>(failure->message) : std::nullopt);
    }
}

MacAwayReplier::Access MacAwayReplier::probe() const
{
    sqlite3* db = m_messages->get();
    if (!db)
        return Access::denied;
    const int rc = sqlite3_exec(db, probeSql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return Access::granted;
    m_messages->failed(rc);
    return MessagesConnection::isBusy(rc) ? Access::busy : Access::denied;
}

void MacAwayReplier::checkAccess()
{
    const Access access = probe();
    if (access != Access::busy)
        setAccess(access == Access::granted);
}

void MacAwayReplier::setAccess(bool granted)
{
    if (granted != m_hasMessagesAccess) {
        m_hasMessagesAccess = granted;
        emit changed();
    }
}

void MacAwayReplier::setLastError(const std::optional<QString>& error)
{
    if (error != m_lastError) {
        m_lastError = error;
        emit changed();
    }
}

std::optional<qint64> MacAwayReplier::maxRowID() const
{
    sqlite3_stmt* query = m_messages->statement(maxRowSql);
    if (!query)
        return std::nullopt;
    // Reset at once: a statement left on its row would keep this connection reading an old snapshot.
    const auto reset = qScopeGuard([query] { sqlite3_reset(query); });
    const int rc = sqlite3_step(query);
    if (rc != SQLITE_ROW) {
        m_messages->failed(rc);
        return std::nullopt;
    }
    return sqlite3_column_int64(query, 0); // NULL (an empty table) reads as 0
}

std::optional<QList<MacAwayReplier::Incoming>> MacAwayReplier::fetchNew(qint64 after) const
{
    sqlite3_stmt* query = m_messages->statement(newTextsSql);
    if (!query)
        return std::nullopt;
    const auto reset = qScopeGuard([query] { sqlite3_reset(query); });
    sqlite3_bind_int64(query, 1, after);
    QList<Incoming> texts;
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        const std::optional<QString> handle = columnText(query, 1);
        if (!handle)
            continue; // no sender to answer
        texts.append({sqlite3_column_int64(query, 0), *handle, columnText(query, 2)});
    }
    // Rows cut short by a lock are read again in full next time rather than half now.
    if (rc != SQLITE_DONE) {
        m_messages->failed(rc);
        return std::nullopt;
    }
    return texts;
}

void MacAwayReplier::syncBaseline()
{
    const QString key = QString::fromLatin1(lastRowKey);
    if (!isReplying()) {
        // Forgetting the position means texts that arrive while replying is off are never answered.
        if (userDefaults().contains(key))
            userDefaults().remove(key);
        return;
    }
    // Only a row number counts as a position: anything else under the key would hold the replier back for
    // good, so it is replaced by a fresh baseline.
    if (userDefaults().integer(key))
        return;
    if (const std::optional<qint64> newest = maxRowID())
        userDefaults().setInteger(key, *newest);
}

void MacAwayReplier::openFullDiskAccessSettings()
{
    const QUrl url(QString::fromLatin1(fullDiskAccessURL));
    if (url.isValid() && m_deps.openURL)
        m_deps.openURL(url);
}
