#pragma once

#include "platform/MessagesDatabase.h"
#include "platform/PhoneLink.h"

#include <QObject>

// Keeps the Messages database in step with the chosen phone: every text the phone reports becomes a row,
// once (keyed by the phone's own identity for it), so the away replier reads it as it reads any row.
// Only one-to-one texts that arrived after the phone was chosen are mirrored: its older history is not
// news, and group texts must never look like a conversation with one person.
//
// The daemon's cache of conversations starts empty whenever the phone connects, so each (re)connection
// asks for the phone's threads again and then for the recent messages of every thread whose newest message
// was not mirrored yet.
class PhoneTextMirror : public QObject {
    Q_OBJECT
public:
    // How many of a thread's newest messages a catch-up asks for.
    static constexpr int catchUpCount = 50;

    PhoneTextMirror(PhoneLink& link, MessagesDatabase database, QObject* parent = nullptr);

    static PhoneTextMirror& shared();

    // Follows the link's reports, and catches up at once when the phone is there.
    void start();

    // Writes one reported message; answers whether it made a new row.
    bool mirror(const PhoneMessage& message);

signals:
    // A row was added for a text the phone reported.
    void mirrored(qint64 rowID);

private:
    void onReported(const PhoneMessage& message, PhoneLink::Report how);
    void catchUp();

    PhoneLink& m_link;
    MessagesDatabase m_database;
    bool m_started = false;
};
