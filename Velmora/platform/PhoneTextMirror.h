#pragma once

#include "platform/MessagesDatabase.h"
#include "platform/PhoneLink.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <optional>

// Keeps the Messages database in step with the chosen phone: every text the phone reports becomes a row,
// once (keyed by the phone's own identity for it), so the away replier reads it as it reads any row.
// Only one-to-one texts from a sender, that arrived after the phone was chosen, are mirrored: its older
// history is not news, and group texts must never look like a conversation with one person. Messages that
// make no row (pictures, group texts, drafts) are noted, so they read as known.
//
// The daemon's cache of conversations starts empty whenever the phone connects, so each (re)connection
// asks for the phone's threads again and then, for every thread whose newest message is new to us, for its
// messages, a page at a time, until a page reaches what was there before.
//
// The writes run on a thread of the mirror's own, in batches of what came in meanwhile: a phone coming back
// with thousands of threads never holds up the window.
class PhoneTextMirror : public QObject {
    Q_OBJECT
public:
    // How many of a thread's messages one catch-up request asks for.
    static constexpr int catchUpCount = 50;
    // At most this many messages are written in one transaction.
    static constexpr int batchSize = 100;

    PhoneTextMirror(PhoneLink& link, MessagesDatabase database, QObject* parent = nullptr);
    ~PhoneTextMirror() override;

    static PhoneTextMirror& shared();

    // Follows the link's reports, and catches up at once when the phone is there.
    void start();

    // Queues one reported message for the database (as the link's reports are).
    void mirror(const PhoneMessage& message, PhoneLink::Report how = PhoneLink::Report::updated);
    // Nothing queued or being written, and no page of a thread asked for and not yet answered.
    bool isIdle() const;

signals:
    // A row was added for a text the phone reported.
    void mirrored(qint64 rowID);
    // Everything queued so far is written (or could not be).
    void written();

private:
    // A reported message, or the mark that a thread's page was all reported (looked at once the messages
    // queued before it are written).
    struct Item {
        PhoneMessage message;
        PhoneLink::Report how = PhoneLink::Report::updated;
        std::optional<qint64> loadedThread;
        bool fromBefore = false; // dated before the phone was chosen: not written
        std::optional<qsizetype> written; // its place in the batch written
    };
    // A thread being caught up, a page at a time.
    struct CatchUp {
        int start = 0;            // the page asked for
        int end = 0;
        int reported = 0;         // messages of the thread reported since the page was asked for
        bool reachedOld = false;  // one was known before the catch-up, or from before the phone was chosen
        QSet<qint32> newHere;     // the messages this catch-up found new
    };

    void onReported(const PhoneMessage& message, PhoneLink::Report how);
    void onLoaded(qint64 threadID);
    void catchUp();
    void writeNext();
    void take(const QList<Item>& items, const std::optional<QList<MessagesDatabase::Mirrored>>& results);
    void pageLoaded(qint64 threadID);
    void askForPage(qint64 threadID, int start);
    // The phone's text as the database keeps it; nothing when it is not to be written.
    std::optional<MessagesDatabase::PhoneText> phoneText(const Item& item) const;

    PhoneLink& m_link;
    MessagesDatabase m_database;
    QThreadPool m_writer; // one thread: batches are written in order
    bool m_started = false;
    bool m_writing = false;
    QList<Item> m_queue;
    QHash<qint64, CatchUp> m_catchUps;
};
