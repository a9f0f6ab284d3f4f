#pragma once

#include "model/Clock.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <sys/types.h>

#include <memory>
#include <optional>

// The Messages app's database, kept by our Messages stand-in: the tables and columns that readers of the
// real one query (handle, message, chat, chat_message_join), in WAL mode so the app can poll it read-only
// while the stand-in writes. Every write is one transaction, seen by other processes (the app,
// quellory-messages) as soon as it commits. Reads open the file for the call; writes go through one
// connection per database and process, kept while the file stays the same one. Writing may wait for another
// process's transaction: call the write functions off the GUI thread.
class MessagesDatabase {
public:
    // Account service types as Messages names them in its rows.
    static inline const QString iMessageService = QStringLiteral("iMessage");
    static inline const QString smsService = QStringLiteral("SMS");

    // The style Messages gives a conversation with one other person.
    static constexpr qint64 oneToOneChatStyle = 45;

    // One row of the message table, as the outbox shows it.
    struct Row {
        qint64 rowID = 0;
        QString handle;
        QString service;
        QString text;
        QDateTime date;
        bool isFromMe = false;
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit MessagesDatabase(QString filePath = defaultPath(), const Clock& clock = Clock::system());

    // $DATA/Velmora/Messages/chat.db
    static QString defaultPath();

    QString filePath() const { return m_filePath; }

    // Creates the file (mode 0600) and the tables when missing. The write calls do this themselves.
    std::optional<QString> ensureCreated() const;

    // What follows a write: the log copied into the database file at once, or another write of this process
    // right behind it, which copies both (a burst of texts then copies the log once, after its last).
    enum class Then { copyLog, anotherWrite };

    // A text the user sent: an outgoing row (is_from_me 1) in the one-to-one chat with the handle on the
    // given service. Answers the new row's number, or nothing with *error set.
    std::optional<qint64> appendOutgoing(const QString& handle, const QString& service, const QString& text,
                                         QString* error = nullptr, Then then = Then::copyLog) const;

    // A text that arrived from the handle, delivered into the one-to-one chat with it.
    std::optional<qint64> deliverIncoming(const QString& handle, const QString& text,
                                          const QString& service = iMessageService, QString* error = nullptr) const;

    // A text the paired phone reported, with the phone's own identity for it: device, thread and message.
    struct PhoneText {
        QString device;
        qint64 threadID = 0;
        qint64 uID = 0;
        QString handle;
        QString text;
        QDateTime date;
        bool isFromMe = false;
        // A message that makes no row (a picture, a draft, a group text) is only noted, so it reads as known.
        bool noteOnly = false;
    };
    struct Mirrored {
        qint64 rowID = 0;    // 0: noted only
        bool added = false;  // false: mirrored before, or matched to the row our own send wrote
        bool known = false;  // the phone's message was mirrored or noted before this call
        friend bool operator==(const Mirrored&, const Mirrored&) = default;
    };
    // Mirrors a phone's text once, however often the phone reports it. An incoming text becomes an incoming
    // row in the one-to-one SMS chat with the handle, dated when the phone got it; a text the phone sent is
    // matched to the outgoing row our own send wrote (same number and text, within ten minutes), or else
    // recorded as a new outgoing row.
    std::optional<Mirrored> mirrorPhoneText(const PhoneText& text, QString* error = nullptr) const;
    // The same for many, in one transaction; the answers follow the texts' order.
    std::optional<QList<Mirrored>> mirrorPhoneTexts(const QList<PhoneText>& texts, QString* error = nullptr) const;

    // The outgoing rows, newest first. A missing file is an empty outbox.
    std::optional<QList<Row>> outbox(QString* error = nullptr) const;
    // The outgoing rows dated at or after the moment, newest first.
    std::optional<QList<Row>> outgoingSince(const QDateTime& since, QString* error = nullptr) const;

    // The database file and its -wal and -shm companions as they are at the path, looked at without opening
    // anything. Only regular files may be opened (the companions may be missing; a link is refused). The
    // inodes tell a kept connection when a file was replaced or deleted under it. Whatever stands there when
    // SQLite then opens a file, its open takes only a regular file and never blocks (SqliteOpenGuard).
    struct Files {
        enum class Status { ok, missing, refused };
        Status status = Status::missing;
        QString problem; // why it is refused
        dev_t device = 0;
        ino_t inode = 0;
        mode_t mode = 0;
        uid_t owner = 0;
        gid_t group = 0;
        ino_t wal = 0; // 0: none
        ino_t shm = 0;
    };
    static Files lookAt(const QString& path);
    // A connection this process keeps open to a database between uses (the replier's reader). SQLite shares
    // one index of the -shm file among a process's connections to a database: after the -wal and -shm files
    // were deleted or replaced, a connection opened again sees the new ones only once every connection to the
    // old ones is closed, and a writer that opened while an old index was held would write by it where no
    // other process reads. So every kept connection is listed here, and a connection about to open closes
    // them all first. close may be called from any thread; it waits for a use under way to end. logsMoved:
    // the connection must not tidy up the log files by name as it closes (they are someone else's now).
    class KeptConnection {
    public:
        virtual ~KeptConnection() = default;
        virtual void close(bool logsMoved) = 0;
    };
    static void keep(const QString& path, const std::shared_ptr<KeptConnection>& connection);
    // Closes every connection this process keeps to the database at the path, but except. The writer is
    // closed only when no write is under way (answers false then).
    static bool closeKeptConnections(const QString& path, bool logsMoved, const KeptConnection* except = nullptr);
    // The log files this process's connections to the database were last seen using (a connection notes
    // them as it uses them); whether the files now at the path are others, so that connections still open
    // may hold an old index and must be closed before another opens.
    static void noteLogsInUse(const QString& path, ino_t wal, ino_t shm);
    static bool logsInUseMoved(const QString& path, const Files& now);

    // Messages keeps dates as nanoseconds since 2001-01-01 00:00:00 UTC, which reach some 292 years either
    // side of it. A moment beyond them is held at the nearest end.
    static qint64 toMessagesDate(const QDateTime& moment);
    // Whether the moment is one a Messages date can hold (a phone giving microseconds for milliseconds, say,
    // gives one that is not).
    static bool holdsDate(const QDateTime& moment);
    static QDateTime fromMessagesDate(qint64 nanoseconds);

    struct Writer;

private:
    std::optional<QList<Row>> outgoing(std::optional<qint64> since, QString* error) const;
    std::optional<qint64> append(const QString& handle, const QString& service, const QString& text, bool isFromMe,
                                 QString* error, Then then = Then::copyLog) const;
    static std::shared_ptr<Writer> writerFor(const QString& path);

    QString m_filePath;
    const Clock& m_clock;
    std::shared_ptr<Writer> m_writer;
};
