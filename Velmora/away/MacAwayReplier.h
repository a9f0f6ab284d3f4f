#pragma once

#include "sending/MessageSender.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AwayMode;
class Clock;
class MessagesConnection;
class QTimer;
class QUrl;
class UserDefaults;

// Answers texts that arrive in Messages on this machine while the user is away. It reads the Messages
// database read-only, every 20 seconds, from the row after the last one it has seen (kept in the user
// defaults under "away.mac.lastRowID"), so texts already there when replying starts are never answered.
// Each new one-to-one incoming text goes to Away Mode's decision; a reply goes out through MessageSender.
// Main thread only.
class MacAwayReplier : public QObject {
    Q_OBJECT

public:
    using SendFunction = std::function<std::optional<MessageSender::SendError>(const QString& text, const QString& handle)>;

    struct Dependencies {
        QString databasePath;                 // MessagesDatabase::defaultPath()
        UserDefaults* userDefaults = nullptr; // UserDefaults::standard()
        // Whether this machine replies right now (Away Mode or the birthday thank-you on, and this machine
        // the replying, sending one). Default: never; the app's instance asks Away Mode and the store.
        std::function<bool()> isReplying;
        std::function<AwayMode*()> awayMode; // AwayMode::shared()
        const Clock* clock = nullptr;        // Clock::system()
        SendFunction send;                   // MessageSender::send
        // Opens a settings link; the app's window installs one (none: the link does nothing).
        std::function<void(const QUrl&)> openURL;
        int intervalMs = 20'000;
    };

    // One new incoming text.
    struct Incoming {
        qint64 rowID = 0;
        QString handle;              // a phone number or an e-mail address, as Messages keeps it
        std::optional<QString> text; // absent when the row has no plain text
        friend bool operator==(const Incoming&, const Incoming&) = default;
    };

    static constexpr const char* lastRowKey = "away.mac.lastRowID";
    static constexpr const char* probeSql = "SELECT 1 FROM message LIMIT 1";
    static constexpr const char* maxRowSql = "SELECT MAX(ROWID) FROM message";
    static constexpr const char* newTextsSql = "SELECT m.ROWID, h.id, m.text\n"
                                               "FROM message m\n"
                                               "JOIN handle h ON h.ROWID = m.handle_id\n"
                                               "JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
                                               "JOIN chat c ON c.ROWID = cmj.chat_id\n"
                                               "WHERE m.ROWID > ? AND m.is_from_me = 0 AND m.item_type = 0 AND c.style = 45\n"
                                               "ORDER BY m.ROWID";
    // Where the settings link leads: our Privacy & Security dialog, which says where the database lives.
    static constexpr const char* fullDiskAccessURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

    explicit MacAwayReplier(Dependencies dependencies, QObject* parent = nullptr);
    ~MacAwayReplier() override;

    // The app's instance; created on first use.
    static MacAwayReplier& shared();

    // The 20-second poll timer, then the access probe and the row baseline. Does nothing once the timer exists.
    void start();
    bool isStarted() const { return m_timer != nullptr; }

    // One pass: reads the texts after the stored row and (while Away Mode is active or it is the user's
    // birthday) decides each through Away Mode; the newest row number and the replies decided are stored in
    // one write before anything is sent. A database that is busy or locked is left for the next pass.
    void poll();
    // Opens the database read-only and runs a one-row query; the outcome becomes hasMessagesAccess. A
    // database that is only busy keeps the last answer.
    void checkAccess();
    // While this machine replies, stores the newest row number unless a row number is stored; otherwise
    // forgets it.
    void syncBaseline();
    // The highest message row number (0 for an empty table); absent when the database can't be read.
    std::optional<qint64> maxRowID() const;
    // The one-to-one incoming texts after the row, oldest first; absent when the database couldn't be read
    // to the end (missing, unreadable, locked).
    std::optional<QList<Incoming>> fetchNew(qint64 after) const;

    // Opens the Privacy & Security settings where reading the Messages database is allowed.
    void openFullDiskAccessSettings();
    void setOpenURL(std::function<void(const QUrl&)> openURL) { m_deps.openURL = std::move(openURL); }

    bool hasMessagesAccess() const { return m_hasMessagesAccess; }
    // The error of the last reply that could not be sent; cleared by the next one sent.
    const std::optional<QString>& lastError() const { return m_lastError; }

signals:
    // hasMessagesAccess or lastError changed.
    void changed();

private:
    enum class Access { granted, denied, busy };

    Access probe() const;
    void setAccess(bool granted);
    void setLastError(const std::optional<QString>& error);
    struct Reply {
        QString text;
        QString handle;
    };
    // Asks Away Mode about each text, oldest first; the replies to send.
    QList<Reply> decide(const QList<Incoming>& texts);
    void send(const QList<Reply>& replies);
    UserDefaults& userDefaults() const;
    AwayMode& awayMode() const;
    const Clock& clock() const;
    bool isReplying() const;

    Dependencies m_deps;
    // Kept between polls; reopened when the file at the path changes.
    std::unique_ptr<MessagesConnection> m_messages;
    QTimer* m_timer = nullptr;
    bool m_busy = false;
    bool m_hasMessagesAccess = false;
    std::optional<QString> m_lastError;
};
