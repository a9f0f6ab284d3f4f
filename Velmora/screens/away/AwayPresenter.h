#pragma once

#include "away/AwayMode.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class Calendar;
class Clock;
class GroupMembership;
class MacAwayReplier;

// What the Away Mode screen shows and does, without widgets: every setting it changes goes through
// AwayMode::setSettings (one saved and shared change per call), and everything it shows is worked out
// from the services on each call, so the screen only has to ask again after a change.
class AwayPresenter {
public:
    struct Services {
        AwayMode* away = nullptr;
        MacAwayReplier* mac = nullptr;
        const GroupMembership* circles = nullptr;
        std::function<bool()> macSends; // the store's "this computer sends texts"
        const Clock* clock = nullptr;
        std::function<Calendar()> calendar;
    };

    // Which line about this computer's replier is shown under the sender choice.
    enum class MacStatus { hidden, ready, needsAccess, notSending };

    struct GroupItem {
        std::optional<QString> id; // none: reply to everyone
        QString label;
    };

    explicit AwayPresenter(Services services);

    AwayMode& away() const { return *m_s.away; }
    MacAwayReplier& mac() const { return *m_s.mac; }

    // Reads the Contacts groups again, takes over newer copies from other devices and probes access to
    // the Messages database, in that order.
    void appear();

    // --- Header ----------------------------------------------------------------------------------------
    bool isActive() const;
    QString statusText() const;
    QString symbolName() const;
    void setEnabled(bool on);

    // --- Away message ----------------------------------------------------------------------------------
    QString message() const;
    void setMessage(const QString& text);
    bool offersSuggestedMessage() const;
    void useSuggestedMessage();

    // --- Dates -----------------------------------------------------------------------------------------
    QDate start() const;
    QDate end() const;
    // The day changes; the time of day stored with it stays.
    void setStart(const QDate& day);
    void setEnd(const QDate& day);
    // The "I'm away" switch: this computer's stand-in for a Focus that turns replies on while the user is
    // gone (shared with the other computers like the Focus state it stands for).
    bool awayNow() const;
    void setAway(bool on);

    // --- Don't reply to --------------------------------------------------------------------------------
    bool skipFamilyFriends() const;
    void setSkipFamilyFriends(bool on);
    QString sortedPeopleLine() const;
    // "No one (reply to everyone)" first, then the Contacts groups; a name shared by several groups
    // carries the account.
    QList<GroupItem> groupItems() const;
    std::optional<QString> skipGroupID() const;
    // Stores the identifier, then the group's name (two changes, in that order).
    void chooseSkipGroup(const std::optional<QString>& id);
    QString skipGroupLine() const;

    // --- Who sends the replies -------------------------------------------------------------------------
    AwaySender sender() const;
    void setSender(AwaySender sender);
    QString senderText() const;
    MacStatus macStatus() const;
    // "Last reply failed: …" while the sender is this computer and the replier holds an error.
    std::optional<QString> lastErrorLine() const;

    // --- Check a number --------------------------------------------------------------------------------
    // Whether there is something other than spaces and tabs to check.
    static bool canCheck(const QString& sender);
    // What the away rules would do with a text from sender right now; sends and records nothing.
    QString check(const QString& sender) const;

    // --- Replied this trip -----------------------------------------------------------------------------
    QString repliedTitle() const;
    // Newest first; replies of the same moment in the order they were added.
    QList<AwayReply> orderedReplies() const;
    QString replyDate(const AwayReply& reply) const;
    // Empties the trip's list and stores it; the trip goes on.
    void clearReplies();

    static QString suggestedMessage();

private:
    void edit(const std::function<void(AwaySettings&)>& change);
    Calendar calendar() const;

    Services m_s;
};
