#pragma once

#include "away/AwayReply.h"
#include "away/AwaySettings.h"
#include "away/ContactGroup.h"
#include "model/Calendar.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class Clock;
class ContactsService;
class GroupMembership;
class KeyValueStore;
class UserDefaults;
struct PlatformContact;
struct RawContact;

// Away Mode: while the user is away, everyone who texts gets one away reply per trip, apart from the people
// the skip rules leave out; on the user's birthday, people who send birthday wishes are thanked once a year.
//
// Holds the settings, the replies of the current trip and the Vacation Focus state, each kept as JSON in the
// user defaults and shared with the user's other devices through the key-value store (settings and focus:
// the newer copy wins; the reply log: entries of the same trip are merged by sender). Decides for each
// incoming text whether to answer, for this machine's Messages replier, the Vacation Reply intent and the
// Away screen's check. Main thread only.
class AwayMode : public QObject {
    Q_OBJECT

public:
    // The stored reply list: the trip it belongs to and its replies in the order given.
    struct ReplyLog {
        QString session;
        QList<AwayReply> entries;

        QByteArray encoded() const;
        static std::optional<ReplyLog> decode(const QByteArray& data);
        friend bool operator==(const ReplyLog&, const ReplyLog&) = default;
    };

    // The stored state of the Vacation Focus.
    struct FocusState {
        bool on = false;
        QDateTime at;

        QByteArray encoded() const;
        static std::optional<FocusState> decode(const QByteArray& data);
        friend bool operator==(const FocusState&, const FocusState&) = default;
    };

    // The outcome of a decision: a text to send back, or the reason for not answering (shown, never sent).
    struct Decision {
        enum class Kind { reply, skip };
        Kind kind = Kind::skip;
        QString text;

        static Decision reply(QString text) { return {Kind::reply, std::move(text)}; }
        static Decision skip(QString reason) { return {Kind::skip, std::move(reason)}; }
        bool isReply() const { return kind == Kind::reply; }
        friend bool operator==(const Decision&, const Decision&) = default;
    };

    // Who sent a text, as far as the rules need to know.
    struct Who {
        QString key;                  // "p:" + phone key, "e:" + lower-cased address, "n:" + lower-cased name
        QString label;                // the handle as given
        std::optional<QString> phone; // a phone key, never empty
        std::optional<QString> email; // lower-cased
        QSet<QString> contactIDs;     // the contacts a name matched
        std::optional<QString> name;  // the lower-cased name that matched
        friend bool operator==(const Who&, const Who&) = default;
    };

    // What identifies the members of the chosen skip group.
    struct GroupMembers {
        QSet<QString> ids;
        QSet<QString> phones; // phone keys of at least 7 characters
        QSet<QString> emails; // lower-cased
        QSet<QString> names;  // lower-cased full name, short name, nickname and organization
        friend bool operator==(const GroupMembers&, const GroupMembers&) = default;
    };

    // Empty members fall back to the app's shared services; providers are asked on use, so the services
    // they name may be created later. Hooks left empty do nothing.
    struct Dependencies {
        UserDefaults* userDefaults = nullptr;   // UserDefaults::standard()
        KeyValueStore* keyValueStore = nullptr; // KeyValueStore::shared()
        const Clock* clock = nullptr;           // Clock::system()
        std::function<Calendar()> calendar;     // Calendar::current()
        std::function<ContactsService*()> contactsService; // ContactsService::shared()
        std::function<GroupMembership*()> groups;          // Circles::shared()
        std::function<QList<RawContact>()> rawContacts;    // AppStore::shared().rawContacts()
        std::function<void()> syncBaseline;      // the Messages replier's baseline step, after every change
        std::function<void()> poll;              // one Messages poll, when the Focus comes on
        std::function<void()> scheduleReminders; // the work e-mail reminders, after a change of dates or mail
    };

    static constexpr const char* settingsKey = "away.settings.v1";
    static constexpr const char* logKey = "away.log.v1";
    static constexpr const char* focusKey = "away.focus.v1";
    static constexpr const char* thanksKey = "thanks.replied.v1";
    // How long the skip group's members are kept before Contacts is read again.
    static constexpr qint64 groupCacheSeconds = 300;

    // Loads settings, focus and reply log from the user defaults (the reply log also from the key-value
    // store); runs no change steps and writes nothing.
    explicit AwayMode(Dependencies dependencies, QObject* parent = nullptr);

    // The app's instance; created on first use.
    static AwayMode& shared();

    // --- Published state -------------------------------------------------------------------------
    const AwaySettings& settings() const { return m_settings; }
    // Replaces the settings and runs the change steps: a new trip when Away Mode is turned on or the first
    // day moves to another day, the end kept at or after the start, the time stamp, the save, the reminders
    // and the replier's baseline.
    void setSettings(const AwaySettings& settings);
    const QList<AwayReply>& replies() const { return m_replies; }
    // Replaces the reply list in memory (the screen's clear button); saveReplyLog stores it.
    void setReplies(const QList<AwayReply>& replies);
    bool focusOn() const { return m_focusOn; }
    // When the Focus last came on or went off, as far as this device knows (invalid when it never did): set
    // on again while on, it keeps the moment it came on. Another device's newer state counts from its time.
    const QDateTime& focusChangedAt() const { return m_focusAt; }
    const QList<ContactGroup>& groups() const { return m_groups; }
    // True once this computer's replier and another computer's both answered someone: the shared file's lock
    // is not shared between them (a folder a file-sync tool copies), and one of them should stop replying.
    // Memory only.
    bool twoComputersAnswer() const { return m_twoComputersAnswer; }

    // --- Service ----------------------------------------------------------------------------------
    // Follows the changes other devices make, reads the groups, and takes over newer copies once the shared
    // file has been read again; answers then. Runs once; later calls answer at once.
    QFuture<void> start();
    bool isStarted() const { return m_started; }
    // Reads the Contacts groups of every account, sorted by name; none without Contacts access.
    void loadGroups();
    // Whether now falls between the start of the first day and the end of the last day.
    bool isWithinDates(const QDateTime& now) const;
    // Away Mode on, within the dates and the Vacation Focus on.
    bool isActive() const;
    // Since when texts have been answered without a break, as far as the records tell: the later of the first
    // day's start and the Focus coming on, or the start of the user's birthday, whichever is earlier; invalid
    // while nothing is answered.
    QDateTime answeringSince() const;
    // The status line of the Away screen.
    QString statusText() const;

    // --- Storage and sync --------------------------------------------------------------------------
    void saveSettings();
    void saveReplyLog();
    // The Focus filter's switch: stores and shares the state; turning it on runs one Messages poll.
    void setFocus(bool on);
    // Takes over newer settings and focus state from the key-value store's copy and merges the reply log of
    // the current trip.
    void reloadFromCloud();
    // The same once the shared file has been read again (never waiting here), for callers about to decide
    // that cannot wait for its change notice; answers when done (canceled when the store is closing).
    QFuture<void> reloadFromFile();
    // The local and shared logs merged when they belong to one trip; an empty log of the current trip when
    // the log found belongs to another.
    std::optional<ReplyLog> loadReplyLog() const;

    // --- Decision ----------------------------------------------------------------------------------
    // One text to decide.
    struct Text {
        QString sender;
        std::optional<QString> text; // absent when the caller doesn't have it
        QDateTime now;
    };
    // A text decided: the decision, and for an away reply the key it was recorded under in the trip's log.
    // No decision when the shared log could not be had (its file unreadable or unwritable): nothing was
    // recorded for that text, and it is to be decided again later.
    struct Decided {
        std::optional<Decision> decision;
        QString recorded;
        friend bool operator==(const Decided&, const Decided&) = default;
    };
    struct Batch {
        QList<Text> texts;
        // The computer that sends the replies recorded (AwayReply::holder); empty for a reply given another way.
        QString holder;
        // Asked before each text after the first with how many were decided and how many got a reply; false
        // stops the batch there (the texts left are not decided). None: every text is.
        std::function<bool(qsizetype decided, qsizetype replies)> more;
        // Runs once the batch is decided, inside the one write of this device's defaults that records it.
        std::function<void(const QList<Decided>&)> record;
    };
    // Decides the texts and records the replies as one step against the reply log every device shares. The
    // rules run here on what this device knows; each reply to record is then claimed in the shared file
    // under its lock, on the store's worker, against the log as the file holds it then: a person another
    // device answered meanwhile gets no second reply. This thread never waits for the lock; the answer comes
    // when the claims are made. The shared log is written first and this device's files after it (the log's
    // copy, thank-yous and whatever record writes, in one write), so another device never misses a reply
    // this one has on record.
    QFuture<QList<Decided>> decideTogether(Batch batch);
    // One text through decideTogether: its decision, none when none could be made.
    QFuture<std::optional<Decision>> decideAndRecord(const QString& sender, const std::optional<QString>& text, const QDateTime& now);
    // Whether a text from sender would be answered now; records nothing. text is absent when the caller
    // doesn't have it.
    Decision decide(const QString& sender, const std::optional<QString>& text, const QDateTime& now);
    // The sender's identity; absent for an automated sender (short code, automated address, unknown name).
    std::optional<Who> who(const QString& handle) const;
    // The last 10 numeric characters of the text (all of them when fewer).
    static QString phoneKey(const QString& text);
    // Whether the text reads like a code or an automated message.
    static bool looksLikeCode(const QString& text);
    bool isSkipped(const Who& who);
    bool isFamilyOrFriend(const Who& who) const;
    // The skip group's members, cached for a while; absent without Contacts access or when the group
    // cannot be read.
    std::optional<GroupMembers> members(const QString& groupID);
    // Whether a name of the contact, lower-cased, is exactly the needle.
    static bool nameMatches(const PlatformContact& contact, const QString& needle);

    // --- Birthday thank-yous -------------------------------------------------------------------------
    // A thank-you (or "Already thanked this year") for a birthday wish on the user's birthday; absent when
    // the thank-you does not apply. With record, the thank-you is pending until its batch is written.
    std::optional<Decision> birthdayThanks(const QString& sender, const std::optional<QString>& text,
                                           const QDateTime& now, bool record);
    // Thank-yous on and the date is the user's birthday.
    bool isMyBirthday(const QDateTime& date) const;
    // The log entries of the given year.
    static QSet<QString> thanksLogEntries(const QSet<QString>& log, qint64 year);

    // Whether this machine should watch Messages: it is the replying device and Away Mode or the
    // thank-yous are on (whether it sends at all is the store's setting, checked by the replier).
    bool wantsMacReplies() const;

signals:
    // settings, replies, focusOn or groups changed.
    void changed();

private:
    struct GroupCache {
        QString id;
        QDateTime at;
        GroupMembers members;
    };

    void settingsDidChange(const AwaySettings& old);
    // With record, a reply is recorded in memory: the trip's log (the caller takes it back until the shared
    // log has it) or the pending thank-yous.
    Decision decideNow(const QString& sender, const std::optional<QString>& text, const QDateTime& now, bool record);
    void saveThanks(const QStringList& entries);
    void writeBoth(const QString& key, const QByteArray& data);
    // Appends the entries whose keys are not yet in the list; answers whether any was.
    static bool appendNewEntries(QList<AwayReply>& list, const QList<AwayReply>& entries);
    // Before the shared log's entries are merged in: one held by another computer for a person this
    // computer's replier answered too sets twoComputersAnswer.
    // Answers whether it was set just now.
    bool noteAnsweredElsewhereToo(const QList<AwayReply>& shared);
    static GroupMembers membersOf(const QList<PlatformContact>& contacts);
    bool hasContactsAccess() const;

    UserDefaults& defaults() const;
    KeyValueStore& kvs() const;
    const Clock& clock() const;
    Calendar calendar() const;
    QDateTime now() const;
    ContactsService* contactsService() const;

    Dependencies m_deps;
    AwaySettings m_settings;
    QList<AwayReply> m_replies;
    bool m_focusOn = false;
    QDateTime m_focusAt;
    QList<ContactGroup> m_groups;
    bool m_applying = false;
    bool m_started = false;
    bool m_twoComputersAnswer = false;
    QString m_holder;         // the holder of the replies the batch being decided records
    QStringList m_thanksPending; // thank-yous decided whose batch is not written yet
    std::optional<QFuture<void>> m_starting;
    std::optional<GroupCache> m_groupCache;
};
