#pragma once

#include "platform/PhoneLink.h"
#include "platform/SendOutcome.h"

#include <QDateTime>
#include <QList>
#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AwayMode;
class Clock;
struct AwaySettings;
class MessagesConnection;
class QTimer;
class QUrl;
class UserDefaults;

// Answers texts that arrive in Messages on this machine while the user is away. It reads the Messages
// database read-only, every 20 seconds, from the row after the last one it has seen (kept in the user
// defaults under "away.mac.lastRowID", together with what identifies the database it came from), so texts
// already there when replying starts, by whatever path, are never answered, nor are those of a database put
// in its place. Each new one-to-one incoming text goes to Away Mode's decision; a reply goes out through
// MessageSender without waiting. Replies decided and not yet handed over are kept as in flight and settled at
// the next start against the texts Messages sent, so a reply goes out once even when the app ends in
// between; one the phone could not take yet stays in flight and goes at a later pass, while answering lasts.
// A pass over many new texts runs in slices and lets the event loop run between them. Main thread only.
class MacAwayReplier : public QObject {
    Q_OBJECT

public:
    using SendFunction = std::function<QFuture<SendOutcome>(const QString& text, const QString& handle)>;

    struct Dependencies {
        QString databasePath;                 // MessagesDatabase::defaultPath()
        UserDefaults* userDefaults = nullptr; // UserDefaults::standard()
        // Whether this machine replies right now (Away Mode or the birthday thank-you on, and this machine
        // the replying, sending one). Default: never; the app's instance asks Away Mode and the store.
        std::function<bool()> isReplying;
        std::function<AwayMode*()> awayMode; // AwayMode::shared()
        const Clock* clock = nullptr;        // Clock::system()
        SendFunction send;                   // MessageSender::sendAsync; its future always finishes
        // The phone replies leave through now (none: they stay in Messages on this computer), and what that
        // phone's own record says of a reply handed to it (PhoneLink::findSentText). The app's instance asks
        // the chosen phone; none given: no phone.
        std::function<std::optional<QString>()> phoneDevice;
        std::function<QFuture<PhoneLink::SentLookup>(const QString& handle, const QString& text,
                                                     const QDateTime& notBefore)>
            phoneRecord;
        // Opens a settings link; the app's window installs one (none: the link does nothing).
        std::function<void(const QUrl&)> openURL;
        int intervalMs = 20'000;
        // How long a slice of a pass may decide before it lets the event loop run.
        std::chrono::milliseconds sliceTime{20};
    };

    // One new incoming text.
    struct Incoming {
        qint64 rowID = 0;
        QString handle;              // a phone number or an e-mail address, as Messages keeps it
        std::optional<QString> text; // absent when the row has no plain text
        friend bool operator==(const Incoming&, const Incoming&) = default;
    };

    static constexpr const char* lastRowKey = "away.mac.lastRowID";
    // What identifies the database the stored row belongs to.
    static constexpr const char* databaseKey = "away.mac.database";
    // Stored under databaseKey while there is no database at the path.
    static constexpr const char* noDatabase = "none";
    // When the stored position was taken (milliseconds since 1970): texts dated before it are not new, even when
    // they reach the database later (a phone out of reach hands its texts over when it is back).
    static constexpr const char* sinceKey = "away.mac.since";
    // Replies decided and handed to Messages whose sending is not settled yet.
    static constexpr const char* inFlightKey = "away.mac.inFlight.v1";
    static constexpr const char* lastErrorKey = "away.mac.lastError";
    // Stored with it: whether that reply waits rather than failed.
    static constexpr const char* lastErrorWaitsKey = "away.mac.lastErrorWaits";
    // The replies of the trip whose record reached this computer's defaults ({"session", "keys"}): a reply
    // of the shared log held by this computer and missing here was claimed by a run that ended before its
    // own write, and is in flight.
    static constexpr const char* claimsKey = "away.mac.claims.v1";
    // At most this many texts are read, and this long spent, before a pass lets the event loop run.
    static constexpr int sliceRows = 1000;
    static constexpr int sliceReplies = 16;
    static constexpr const char* probeSql = "SELECT 1 FROM message LIMIT 1";
    static constexpr const char* maxRowSql = "SELECT MAX(ROWID) FROM message";
    // Messages lead the join (CROSS JOIN fixes the order): the rows after the stored one come in ROWID order
    // straight from the table, never sorted, however many there are.
    static constexpr const char* newTextsSql = "SELECT m.ROWID, h.id, m.text\n"
                                               "FROM message m\n"
                                               "CROSS JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
                                               "JOIN chat c ON c.ROWID = cmj.chat_id\n"
                                               "JOIN handle h ON h.ROWID = m.handle_id\n"
                                               "WHERE m.ROWID > ? AND m.is_from_me = 0 AND m.item_type = 0 AND c.style = 45\n"
                                               "ORDER BY m.ROWID";
    // The same, up to a row: a slice covers a fixed number of rows, whatever share of them are texts to answer.
    // Texts dated before the position was taken are left out (a row without a date is kept).
    static constexpr const char* newTextsSliceSql = "SELECT m.ROWID, h.id, m.text\n"
                                                    "FROM message m\n"
                                                    "CROSS JOIN chat_message_join cmj ON cmj.message_id = m.ROWID\n"
                                                    "JOIN chat c ON c.ROWID = cmj.chat_id\n"
                                                    "JOIN handle h ON h.ROWID = m.handle_id\n"
                                                    "WHERE m.ROWID > ? AND m.ROWID <= ? AND (ifnull(m.date, 0) = 0 OR m.date >= ?) AND m.is_from_me = 0 AND m.item_type = 0 AND c.style = 45\n"
                                                    "ORDER BY m.ROWID";
    // The last row of a slice: the row so many rows on, if there are that many.
    static constexpr const char* sliceEndSql = "SELECT ROWID FROM message WHERE ROWID > ? ORDER BY ROWID LIMIT 1 OFFSET ?";
    static constexpr const char* firstRowSql = "SELECT ROWID, date FROM message ORDER BY ROWID LIMIT 1";
    // Where the settings link leads: our Privacy & Security dialog, which says where the database lives.
    static constexpr const char* fullDiskAccessURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

    explicit MacAwayReplier(Dependencies dependencies, QObject* parent = nullptr);
    ~MacAwayReplier() override;

    // The app's instance; created on first use.
    static MacAwayReplier& shared();

    // The 20-second poll timer, then (once the shared records are read again: isBusy() until then) the
    // access probe, the row baseline and the replies in flight. Does nothing once the timer exists.
    void start();
    bool isStarted() const { return m_timer != nullptr; }

    // One pass: reads the texts after the stored row and (while Away Mode is active or it is the user's
    // birthday) decides each through Away Mode; the newest row number and the replies decided are stored in
    // one write before anything is sent. A database that is busy or locked is left for the next pass. Many
    // new texts are gone through a slice at a time; the first slice runs before poll returns.
    void poll();
    // Whether a pass is under way (waiting for the shared records, between its slices, or deciding), or
    // the start's first look.
    bool isBusy() const { return m_busy; }
    // Whether replies handed to Messages have not answered yet.
    bool hasRepliesUnderWay() const { return !m_underWay.isEmpty(); }
    // Opens the database read-only and runs a one-row query; the outcome becomes hasMessagesAccess. A
    // database that is only busy keeps the last answer.
    void checkAccess();
    // While this machine replies, stores the newest row number unless a row number of this database is
    // stored, and also when answering starts (Away Mode becoming active, the user's birthday); otherwise
    // forgets it.
    void syncBaseline();
    // Runs the baseline step when whether this machine replies has changed since it last looked (the store's
    // "this computer sends" switch).
    void replyingMayHaveChanged();
    // Sends, once, each reply a previous run decided and did not get out, and each one the phone could not
    // take yet, while answering lasts; drops those Messages has sent (or, handed to the phone, those the
    // phone's own record holds as sent or failed). Those it cannot tell yet stay for the next time. The
    // outbox and the phone are read without waiting; the future finishes once the replies are settled.
    QFuture<void> settleInFlight();
    struct InFlight {
        QString handle;
        QString text;
        QDateTime date;
        std::optional<QString> device; // the phone it was handed to; none: Messages on this computer
        friend bool operator==(const InFlight&, const InFlight&) = default;
    };
    QList<InFlight> storedInFlight() const;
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
    // The reply lastError speaks of was not handed over (the phone out of reach, sending not allowed): it
    // waits and goes once it can, while answering lasts. Otherwise it failed.
    bool lastReplyWaits() const { return m_lastReplyWaits; }

signals:
    // hasMessagesAccess or lastError changed.
    void changed();
    // A pass went through its last slice.
    void passEnded();

private:
    enum class Access { granted, denied, busy };
    struct Pass {
        qint64 after = 0;                // the last row read
        qint64 notBefore = 0;            // Messages date: texts dated earlier are not answered
        std::optional<qint64> unwritten; // a decided text's row not yet stored
        QElapsedTimer sinceStored;       // since the stored row was last written
    };
    // How long a long pass may keep its position in memory: a synced write per slice would make the pass
    // over a restored history wait on the disk thousands of times. Texts re-read after a crash within that
    // time are decided again the same way (a person answered is in the reply list).
    static constexpr int storeRowEveryMilliseconds = 1000;
    // A clock that fell behind the time passed by more than this was set back.
    static constexpr qint64 clockToleranceMilliseconds = 2000;
    void storePassRow(bool now);

    Access probe() const;
    void setAccess(bool granted);
    void setLastError(const std::optional<QString>& error, bool waits = false);
    struct Reply {
        QString text;
        QString handle;
    };
    // The pass itself, once the shared records have been read again.
    void beginPass();
    // Then, once the replies cut off earlier are settled, the texts after the stored row.
    void readNewTexts();
    // One slice of the pass under way; schedules the next one while there is more.
    void runSlice();
    void nextSlice(bool more);
    void endPass();
    struct Slice {
        QList<Incoming> texts;
        qint64 lastRow = 0; // the last row covered, with a sender or not
        bool more = false;  // rows after lastRow were left for the next slice
    };
    // A slice (limit rows, texts dated from notBefore on), or every new text when no limit is given.
    std::optional<Slice> fetch(qint64 after, std::optional<int> limit, qint64 notBefore) const;
    // The Messages date from which texts are new: the moment the position was taken, or answering began.
    qint64 newFrom() const;
    QDateTime notLaterThanNow(const QDateTime& moment) const;
    void followClockChanges();
    void noteRestartElsewhere(const AwaySettings& before);
    // Hands the replies to Messages without waiting; their outcomes are dealt with once every reply under way
    // has answered (repliesDone).
    void send(const QList<Reply>& replies);
    // For each reply whose outcome has come: handed over, failed or maybe gone out, it leaves the in-flight
    // list (it is never sent again); nothing handed over (the phone out of reach, sending not allowed), it
    // stays for a later pass.
    void repliesDone();
    bool isUnderWay(const QString& handle, const QString& text) const;
    // What a look at the outbox (and the phone) told of a reply in flight.
    enum class Verdict { out, notOut, cantTell };
    void settle(const QList<InFlight>& entries, const QList<Verdict>& verdicts);
    std::optional<QString> phoneDevice() const;
    void storeInFlight(const QList<InFlight>& entries);
    // The keys of this trip's replies on record here (claimsKey); empty for another trip's.
    QSet<QString> storedClaims() const;
    void storeClaims(const QSet<QString>& keys);
    // Replies this computer claimed in the shared log with no record of its own go into the in-flight list.
    void takeOverCutOffClaims();
    void storeLastError();
    // inode, first row and its date of the database now at the path; absent when it can't be read.
    std::optional<QString> databaseIdentity();
    static bool sameDatabase(const QString& stored, const QString& current);
    void takeBaseline();
    bool isAnswering() const;
    UserDefaults& userDefaults() const;
    AwayMode& awayMode() const;
    const Clock& clock() const;
    bool isReplying() const;

    Dependencies m_deps;
    // Kept between polls; reopened when the file at the path changes.
    std::unique_ptr<MessagesConnection> m_messages;
    QTimer* m_timer = nullptr;
    bool m_busy = false;
    bool m_starting = false;  // start's reload and settling are under way
    bool m_pollAsked = false; // a poll asked for meanwhile, run after them
    quint64 m_baselines = 0;  // baselines taken, so a slice that waited knows one came after its rows
    struct UnderWay {
        Reply reply;
        QFuture<SendOutcome> outcome;
    };
    QList<UnderWay> m_underWay; // handed to Messages, outcome still to come
    bool m_settleQueued = false; // repliesDone is queued
    Pass m_pass;
    QDateTime m_lastLookAt;          // the clock at the last pass
    QElapsedTimer m_lastLook;        // since then
    std::optional<bool> m_answering; // whether the last look found Away Mode answering
    std::optional<bool> m_replying;  // whether the last look found this machine replying
    bool m_hasMessagesAccess = false;
    std::optional<QString> m_lastError;
    bool m_lastReplyWaits = false;
};
