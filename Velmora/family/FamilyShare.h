#pragma once

#include "family/FamilyEntry.h"
#include "family/FamilyTextConsent.h"
#include "model/BirthdayContact.h"
#include "model/DateComponents.h"
#include "model/RawContact.h"
#include "platform/RecordError.h"
#include "platform/RecordServer.h"
#include "platform/RecordShare.h"
#include "store/FamilyPeopleSource.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class AppStore;
class QThreadPool;
class UserDefaults;

// The shared family birthday list, kept on the record server: the user's own list (zone "Family" of their
// private database) and every list they joined (zones "Family" of their shared database). Nothing of it is
// stored on this computer; every refresh reads the lists again. Its entries join the store's birthday list.
class FamilyShare : public QObject, public FamilyPeopleSource {
    Q_OBJECT

public:
    // server: makes the record server for each operation (the folder setting may change while the app runs);
    // store: rebuilt (rebuildContacts + scheduleChanged) at the end of each refresh; may be null (tests of the
    // list alone). The record server's calls run on the thread pool; results are applied on the GUI thread.
    FamilyShare(std::function<RecordServer()> server, AppStore* store, QObject* parent = nullptr);
    // Kept so that store tests can build one without a server: no server (every refresh reports no account),
    // no store.
    explicit FamilyShare(QObject* parent = nullptr);
    // RecordServer::standard() and AppStore::shared().
    static FamilyShare& shared();

    // The record server's calls run on a pool of their own, so a hung network mount never holds up the
    // contacts fetch or a send pass on the global pool. A call that has not answered within the bound is
    // reported as the folder being unreachable (and, when it had not started, is never made).
    static constexpr int defaultCallBoundMs = 20000;
    void setCallBound(int milliseconds) { m_callBoundMs = milliseconds; }
    // Tests: runs on the pool before each call of the record server, where a hung mount would block.
    void setBeforeEachCall(std::function<void()> hook) { m_beforeEachCall = std::move(hook); }
    // Where the user's consent to text family people is kept; UserDefaults::standard() by default.
    void setUserDefaults(UserDefaults* defaults) { m_defaults = defaults; }

    // Published state (emit changed() whenever any of these changes).
    const QList<FamilyEntry>& entries() const { return m_state.entries; }
    bool hasList() const { return m_state.hasList; }
    bool isOwner() const { return m_state.isOwner; }
    const std::optional<RecordShare>& share() const { return m_state.share; } // its url is the invitation link
    const std::optional<QString>& status() const { return m_state.status; }   // the last message for the user
    bool busy() const { return m_state.busy; }

    // Test hook kept from the earlier version: sets entries without a server.
    void setEntries(const QList<FamilyEntry>& entries);

    // Each future finishes after its effects are applied on the GUI thread (so tests may wait on it).
    QFuture<void> refresh();
    struct PreparedShare {
        std::optional<RecordShare> share; // set on success
        RecordError error;                // set on failure
    };
    QFuture<PreparedShare> prepareShare(const QString& title);
    QFuture<void> accept(const QUrl& invitationLink);
    QFuture<void> add(const QString& name, const DateComponents& birthday, const QString& phone,
                      const QString& addedBy);
    QFuture<void> remove(const FamilyEntry& entry);
    // Forgets the lists read so far when the server now points at another folder (the setting changed), so
    // that the known share, whose link belongs to the old folder, is not handed out.
    void followServerFolder();

    QList<BirthdayContact> birthdayContacts(const QList<RawContact>& contacts,
                                            const QSet<QString>& existingIDs) const override;
    static std::optional<RawContact> matchContact(const FamilyEntry& entry, const QList<RawContact>& contacts);

    // The messages of the list shown to the user.
    static QString signInText();
    static QString loadFailureText(const RecordError& error);
    static QString joinFailureText(const RecordError& error);
    static QString addFailureText(const RecordError& error);
    static QString removeFailureText(const RecordError& error);
    // The owner's share file can't be read: members keep the list, and an invitation repairs it.
    static QString damagedShareText();
    // The folder did not answer in time, but the call had started: it may still happen.
    static QString unansweredAddText();
    static QString unansweredRemoveText();
    // A save reported success, yet the list read back does not hold the birthday.
    static QString vanishedText();

    // The title of a list started by adding its first birthday.
    static QString defaultTitle();

signals:
    void changed();

private:
    struct State {
        QList<FamilyEntry> entries;
        bool hasList = false;
        bool isOwner = false;
        std::optional<RecordShare> share;
        std::optional<QString> status;
        bool busy = false;

        friend bool operator==(const State&, const State&) = default;
    };
    struct Loaded;
    struct Created;
    // What a write answered: unanswered when the bound ran out after it had started (it may still happen).
    struct Answer {
        RecordError error;
        bool unanswered = false;
    };
    // Runs job with the server on the record server's pool, bounded in time; timedOut is the answer
    // when it does not come in time (started: the job had begun, so it may still take effect). An answer
    // that comes later still reaches late, on the GUI thread.
    template <class T>
    QFuture<T> call(std::function<T(RecordServer&)> job, RecordServer server, T timedOut);
    template <class T>
    QFuture<T> call(std::function<T(RecordServer&)> job, RecordServer server, std::function<T(bool started)> timedOut,
                    std::function<void(const T&)> late = {});
    // A refresh that also fetches these records by name when the query did not bring them.
    QFuture<void> refreshWith(QSet<QString> wanted);
    // The records of the family people whose text the user turned on.
    QSet<QString> textedRecords() const;
    QFuture<void> confirmAdded(const QString& recordName);
    static QThreadPool& pool();
    QFuture<void> addNow(const QString& name, const DateComponents& birthday, const QString& phone,
                         const QString& addedBy);
    // The folder and account a list was read from: another folder (the setting changed) or another account
    // holds other lists, so what was read before is forgotten.
    struct Source {
        QString folder;
        QString account;

        friend bool operator==(const Source&, const Source&) = default;
    };

    // Runs the change on the published state and announces it when anything differs.
    template <class Change>
    void update(Change change);
    void applyLoaded(const Loaded& loaded);
    void rebuildStore();
    AppStore* store() const;
    // Creates zone, root and share (or shares the root already there again) without touching busy.
    QFuture<PreparedShare> createList(const QString& title, const RecordServer& target);
    // Forgets the lists read so far when they came from another source (all of it when source is null).
    void follow(const std::optional<Source>& source);
    // Before an operation: a server on another folder than the lists were read from starts from nothing
    // (true when something was forgotten).
    bool followFolder(const RecordServer& server);

    std::function<RecordServer()> m_server;
    AppStore* m_store = nullptr;
    std::function<AppStore*()> m_storeLookup; // the shared instance asks late: the store reaches for it too
    State m_state;
    std::optional<Source> m_source; // where the lists below were read from
    std::optional<ServerRecord> m_listRoot;
    std::optional<RecordZoneId> m_sharedZone; // the joined zone listed last, where new birthdays go
    // Beside each entry, the joined zone it was read from (none for the own list): a removal goes there.
    QList<std::optional<RecordZoneId>> m_entryZones;
    // Beside each entry, the name of its record (its id is made unique across lists).
    QStringList m_entryRecords;
    // The failure of the last refresh: while the lists can't be read, no new list is started in their place.
    std::optional<RecordError> m_loadFailure;
    int m_callBoundMs = defaultCallBoundMs;
    std::function<void()> m_beforeEachCall;
    UserDefaults* m_defaults = nullptr;
    // The family people as the last consent review saw them.
    QMap<QString, FamilyTextConsent::Seen> m_seenPeople;
    // Adds whose write went unanswered: the birthday (its phone key, else name and day) -> its record.
    QHash<QString, QString> m_unanswered;
};
