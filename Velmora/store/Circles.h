#pragma once

#include "model/PersonGroup.h"
#include "model/RawContact.h"
#include "store/GroupMembership.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <optional>

class AppStore;
class ContactStore;
class ContactsService;
class UserDefaults;

// Who belongs to Family, Friends and Work. Merges the Contacts groups of those names (read at every store
// refresh, never stored) with the user's own sorting (kept in the user defaults under "circles.v1"); the
// user's choice wins. Each choice made through assign is also written into the Contacts groups of the
// contact's own account, in the background. Main thread only, apart from that write-back.
class Circles : public QObject, public GroupMembership {
    Q_OBJECT

public:
    // The stored record: both keys required.
    struct Saved {
        QMap<QString, PersonGroup> assigned;
        QSet<QString> skipped;

        QJsonObject toJson() const;
        static std::optional<Saved> fromJson(const QJsonValue& value, QString* error = nullptr);

        friend bool operator==(const Saved&, const Saved&) = default;
    };

    // Empty members fall back to the app's shared services; providers are asked on use.
    struct Dependencies {
        UserDefaults* userDefaults = nullptr;                 // UserDefaults::standard()
        std::function<ContactsService*()> contactsService;    // ContactsService::shared()
        std::function<AppStore*()> store;                     // AppStore::shared(); none: nobody is told
    };

    static constexpr const char* key = "circles.v1";

    explicit Circles(Dependencies dependencies, QObject* parent = nullptr);
    // Waits for the write-backs already started.
    ~Circles() override;

    // The app's instance; loads the stored record when first used.
    static Circles& shared();

    // The user's manual choices and the contacts sorted into no group (stored).
    const QMap<QString, PersonGroup>& assigned() const { return m_assigned; }
    const QSet<QString>& skipped() const { return m_skipped; }
    // Membership read from the Contacts groups at the last scan (memory only).
    const QMap<QString, PersonGroup>& fromGroups() const { return m_fromGroups; }

    // Direct edits (the sorting screen's undo). They write nothing back into Contacts; the caller saves,
    // tells the central store and lets it reschedule, as assign does.
    void setAssigned(const QMap<QString, PersonGroup>& assigned);
    void setSkipped(const QSet<QString>& skipped);

    // The contact's manual group, else its Contacts group, else none.
    std::optional<PersonGroup> effectiveGroup(const QString& contactID) const;

    // Replaces fromGroups with what the Contacts groups named Family, Friends and Work hold, across every
    // account; a contact in several takes the first met. Without Contacts access nothing changes.
    void refreshFromGroups() override;
    // Identifiers whose effective group is the given one (may include contacts no longer loaded).
    QSet<QString> members(PersonGroup group) const override;
    // The sorting queue: contacts with a phone that are neither assigned, skipped nor in a matching group,
    // in input order.
    QList<RawContact> unsorted(const QList<RawContact>& contacts) const;
    // The user's choice for the contact (none: skip). Saves, starts the write-back into Contacts, tells the
    // central store and lets it reschedule. When the choice cannot be saved nothing changes and the answer
    // is false.
    bool assign(std::optional<PersonGroup> group, const RawContact& contact);
    // Writes assigned and skipped under "circles.v1"; false when the write failed.
    bool save();

    // Blocks until every write-back started so far has finished (for shutdown and tests).
    void waitForWriteBacks();

    // Puts the contact into the first group of its account named for the target and takes it out of every
    // other Family, Friends or Work group there (out of all of them for none); creates the group when the
    // account has none: a category on the card when the account marks its groups with CATEGORIES, else a
    // group card. Errors are swallowed at each step. Runs on any thread with a store of its own. Answers the
    // contact's identifier afterwards: a card without a UID gets one on joining a group card.
    static QString writeBack(ContactStore& store, const QString& contactID, const QString& containerID,
                             std::optional<PersonGroup> target);

    // The contact's card got a UID: its choices move to the new identifier, here and in the central store.
    void renameContact(const QString& from, const QString& to);

signals:
    // assigned, skipped or fromGroups changed.
    void changed();

private:
    void load();
    UserDefaults& userDefaults() const;
    ContactsService* contactsService() const;

    Dependencies m_deps;
    QMap<QString, PersonGroup> m_assigned;
    QSet<QString> m_skipped;
    QMap<QString, PersonGroup> m_fromGroups;
    // One worker: write-backs reach Contacts one at a time, in the order the choices were made, so quick
    // choices cannot create a group twice or leave a contact in two groups.
    QThreadPool m_writeBackPool;
};
