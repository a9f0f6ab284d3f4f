#include "away/MacAwayReplier.h"

#include "away/AwayMode.h"
#include "platform/MessagesDatabase.h"
#include "store/AppStore.h"
#include "platform/UserDefaults.h"

#include <QTimer>

#include <sqlite3.h>

namespace {

// A read-only connection for one query; closed when it goes out of scope, also after a failed open.
class ReadOnlyDatabase {
public:
    explicit ReadOnlyDatabase(const QString& path)
    {
        m_rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~ReadOnlyDatabase() { sqlite3_close(m_db); }
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    bool isOpen() const { return m_rc == SQLITE_OK; }
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    int m_rc = SQLITE_CANTOPEN;
};

} // namespace

MacAwayReplier::MacAwayReplier(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (m_deps.databasePath.isEmpty())
        m_deps.databasePath = MessagesDatabase::defaultPath();
}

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
    // Nothing is answered until Away Mode decides on replies; a poll only keeps the baseline in step.
    if (!isReplying())
        return;
    checkAccess();
    if (m_hasMessagesAccess && !userDefaults().contains(QString::fromLatin1(lastRowKey)))
        syncBaseline();
}

void MacAwayReplier::checkAccess()
{
    bool granted = false;
    {
        const ReadOnlyDatabase db(m_deps.databasePath);
        if (db.isOpen())
            granted = sqlite3_exec(db.handle(), "SELECT 1 FROM message LIMIT 1", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (granted != m_hasMessagesAccess) {
        m_hasMessagesAccess = granted;
        emit changed();
    }
}

std::optional<qint64> MacAwayReplier::maxRowID() const
{
    const ReadOnlyDatabase db(m_deps.databasePath);
    if (!db.isOpen())
        return std::nullopt;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.handle(), "SELECT MAX(ROWID) FROM message", -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    std::optional<qint64> result;
    if (sqlite3_step(statement) == SQLITE_ROW)
        result = sqlite3_column_int64(statement, 0); // NULL (an empty table) reads as 0
    sqlite3_finalize(statement);
    return result;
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
    if (userDefaults().contains(key))
        return;
    if (const std::optional<qint64> newest = maxRowID())
        userDefaults().setInteger(key, *newest);
}
