#pragma once

#include "model/DateComponents.h"
#include "platform/ContactCardCache.h"
#include "platform/PlatformContact.h"
#include "platform/PlatformContainer.h"
#include "platform/PlatformGroup.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;
class VCard;

// The address book: a vdir under the contacts root ($DATA/contacts for the app). Every folder is an account
// (the folder's name is its identifier; an optional "displayname" file names it, an optional "type" file
// holds local, cardDAV, exchange or unassigned); every .vcf file in it holds a vCard 2.1, 3.0 or 4.0. Cards
// of KIND:group (or X-ADDRESSBOOKSERVER-KIND:group) are groups whose MEMBER (X-ADDRESSBOOKSERVER-MEMBER)
// lines name their members as urn:uuid:<UID>.
//
// A contact's identifier is its UID. Cards with the same UID in several accounts are one person seen from
// each account (the way linked cards are); reading an account yields that account's card, and writes go to
// every card of the person.
//
// Reads are safe from any thread. Parsed files are cached (ContactCardCache) and outside edits count at
// once: a folder is read again as soon as the kernel reports a change in it, or checked file by file where
// it cannot report every change. Writes change only the lines they must, replace the file atomically
// and are serialized within the process. Outside identifiers never become paths: files are found through
// what was read, and new files get fresh UUID names.
class ContactStore : public QObject {
    Q_OBJECT
public:
    // A watching store raises changed() for its own writes and for changes made to the folders and cards by
    // anyone else (inotify); it needs an event loop in its thread. A store made for one task on a worker
    // thread passes false.
    explicit ContactStore(QString rootPath, bool watch = true, QObject* parent = nullptr);
    ~ContactStore() override;

    // $DATA/contacts.
    static QString standardRootPath();
    QString rootPath() const { return m_rootPath; }

    // Every account, ordered by folder name; hidden folders are not accounts. No root folder means no
    // accounts; a root that cannot be read gives an empty list and sets error.
    QList<PlatformContainer> containers(QString* error = nullptr) const;

    // Calls visit for each contact card of the account, ordered by file name (groups are not contacts).
    // Cards that cannot be read are skipped; then, or when the account itself cannot be read, the answer
    // is false and error describes what was skipped.
    bool enumerateContacts(const QString& containerIdentifier,
                           const std::function<void(const PlatformContact&)>& visit,
                           QString* error = nullptr) const;

    // The account's card files (name and what it holds, shared with the cache, so keeping them costs
    // nothing), ordered by file name. A file whose content is the same object as in an earlier answer has
    // not changed since. Absent when the account cannot be read; error is set then and when cards had to be
    // skipped.
    std::optional<QList<ContactCardCache::File>> readAccount(const QString& containerIdentifier,
                                                             QString* error = nullptr) const;

    // The account's groups: its group cards, ordered by file name, then one group for each category name
    // its contact cards carry (CATEGORIES:Family, the way khard, Evolution, Nextcloud and Google exports
    // mark groups), in the order first met. An account that cannot be read gives none and sets error.
    QList<PlatformGroup> groups(const QString& containerIdentifier, QString* error = nullptr) const;

    // The identifier of the group a category name makes in an account.
    static QString categoryGroupIdentifier(const QString& containerIdentifier, const QString& name);
    static bool isCategoryGroup(const QString& groupIdentifier);

    // The lookups answer the person as linked cards show them together (PlatformContact::unified): the
    // card of the first account that has one, filled in from the others.
    // The person; absent (error set) when no account has a card of theirs.
    std::optional<PlatformContact> contact(const QString& identifier, QString* error = nullptr) const;

    // Each person with every word of the query at the start of a word of their
    // given, middle or family name, nickname or organization; letter case ignored. An empty query finds
    // no one.
    QList<PlatformContact> contactsMatchingName(const QString& query, QString* error = nullptr) const;

    // The members of the group that exist, in the group's order; absent (error set) when there is no such
    // group.
    std::optional<QList<PlatformContact>> contactsInGroup(const QString& groupIdentifier,
                                                          QString* error = nullptr) const;

    // --- Writes: none on success, else a description of the failure. ----------------------------
    // Sets (or, with none, removes) the birthday on every card of the person. A birthday needs a month
    // and a day; the year is optional.
    std::optional<QString> setBirthday(const QString& contactIdentifier,
                                       const std::optional<DateComponents>& birthday);
    // Adds the person to the group; nothing to do when already a member. The person must exist. A group card
    // names its members by UID, so a card without one is first given a UID (one line added, every other
    // byte kept); memberIdentifier answers the identifier the person has from then on. Adding to a category
    // group adds the category to the person's card in that account.
    std::optional<QString> addMember(const QString& contactIdentifier, const QString& groupIdentifier,
                                     QString* memberIdentifier = nullptr);
    // Takes the person out of the group (out of the category: the name leaves the card's CATEGORIES);
    // nothing to do when not a member.
    std::optional<QString> removeMember(const QString& contactIdentifier, const QString& groupIdentifier);
    // Makes an empty group card in the account and answers its identifier through groupIdentifier.
    std::optional<QString> addGroup(const QString& name, const QString& containerIdentifier,
                                    QString* groupIdentifier = nullptr);

    // How long changes gather before changed() is raised (a burst is one signal); 250 ms unless set.
    void setChangeMergeInterval(int milliseconds);
    // Takes in what the kernel has reported so far and, when a change is gathering, raises changed() now
    // instead of at the end of the interval; answers whether it did. A test that sets a long interval ends
    // each burst here, so a slow machine never splits one.
    bool announcePendingChange();

signals:
    // Something in the address book changed: a write of this store or any change made to the folders
    // from outside. Bursts come as one signal, in the store's thread.
    void changed();

private:
    struct Scan;
    Scan scan(QString* error) const;
    enum class CardKind { contact, group };
    // Under the write lock: applies change to every card of the contact or group (one per account holding
    // it) and writes back the files whose cards changed. With requiredContact, that contact must exist too.
    // onlyContainer, when given, limits the change to the cards of that account.
    std::optional<QString> rewriteCard(CardKind kind, const QString& cardIdentifier,
                                       const std::function<bool(VCard& card)>& change,
                                       const std::optional<QString>& requiredContact = std::nullopt,
                                       const QString& onlyContainer = QString());
    std::optional<QString> giveUID(const QString& contactIdentifier, QString* identifier);
    std::optional<QString> changeCategory(const QString& contactIdentifier, const QString& groupIdentifier, bool add);
    void noteChange();
    void updateWatches();
    void takeEvents();

    QString m_rootPath;
    ContactCardCache& m_cache;
    int m_inotify = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<QString, int> m_watchByPath;
    QHash<int, QString> m_pathByWatch;
    QTimer* m_notifyTimer = nullptr;
};
