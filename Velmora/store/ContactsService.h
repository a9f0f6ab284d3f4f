#pragma once

#include "model/ContactSource.h"
#include "model/DateComponents.h"
#include "model/RawContact.h"
#include "platform/ContactStore.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

class PrivacyConsents;

// The one place that reads the user's Contacts for birthdays: asks for access, reads every contact of the
// enabled accounts into RawContact records, lists the accounts as ContactSource records and writes a
// birthday onto a card. Its store is lent to the groups and to Away Mode for their own queries.
//
// fetchAll and sources are synchronous and safe to run off the main thread (fetchInBackground does so);
// lastStats may be read from any thread.
class ContactsService : public QObject {
    Q_OBJECT
public:
    // What one read counted in one account.
    struct Counts {
        qint64 contacts = 0;
        qint64 birthdays = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    // Both lists of one read.
    struct Fetched {
        QList<RawContact> contacts;
        QList<ContactSource> sources;
    };

    ContactsService(QString contactsRootPath, PrivacyConsents& consents, QObject* parent = nullptr);

    // The app's instance on $DATA/contacts and the app's consents; made on first use, on the main thread.
    static ContactsService& shared();

    ContactStore& store() { return m_store; }
    // Whether the user has granted access to Contacts (exactly "authorized").
    bool hasAccess() const;

    // Asks the user for access when not yet decided; true when access is granted. Asks on the consents'
    // thread; when called there, the future is finished on return.
    QFuture<bool> requestAccess();

    // Every contact of the enabled accounts (absent: every account), each person once: cards of several
    // accounts with the same UID are linked, and the person is read from the first account in listing
    // order, with what that card lacks taken from the linked ones (PlatformContact::unified). Every card
    // counts in its own account; the person's birthday counts in the first. Without access: empty, and
    // lastStats stays as it was. Otherwise replaces lastStats with what this read counted.
    QList<RawContact> fetchAll(const std::optional<QSet<QString>>& enabledContainerIDs);

    // Every account, sorted by name; empty without access.
    QList<ContactSource> sources() const;

    // fetchAll and then sources on the thread pool.
    QFuture<Fetched> fetchInBackground(const std::optional<QSet<QString>>& enabledContainerIDs);

    // Writes the birthday (month and day, the year when present) onto the person's card; the failure's
    // description when that fails.
    std::optional<QString> setBirthday(const DateComponents& birthday, const QString& contactID);

    // Per account identifier, what the last read with access counted.
    QMap<QString, Counts> lastStats() const;

    // Converts one person read from container: counts the birthday, builds the record (or drops a person
    // without any name) and appends it to result.
    static void makeRawContact(const PlatformContact& contact, const PlatformContainer& container,
                               Counts& counts, QList<RawContact>& result);

    // The shown name and the kind of an account.
    static ContactSource makeSource(const PlatformContainer& container);

signals:
    // lastStats was replaced; delivered in the service's thread.
    void lastStatsChanged();

private:
    // What the last read built, kept so that reading an unchanged address book costs next to nothing and a
    // read after a few cards changed converts only their people.
    struct Person {
        const PlatformContact* card = nullptr; // in the first account that has one
        qsizetype account = 0;                 // index into LastRead::accounts
        QList<const PlatformContact*> linked;  // the person's cards in later accounts (or later files)
        qsizetype resultIndex = -1;            // -1: dropped for want of any name
        bool countedBirthday = false;
    };
    struct LastRead {
        QList<PlatformContainer> accounts;
        QList<QList<ContactCardCache::File>> files; // per account; keeps the cards pointed at alive
        QList<Person> people;                       // in the order of their first card
        QHash<QString, qsizetype> personByID;       // index into people
        QList<Counts> counts;                       // per account
        QList<RawContact> result;
    };
    static LastRead build(const QList<PlatformContainer>& accounts, const QList<QList<ContactCardCache::File>>& files);
    static void convert(LastRead& read, Person& person, QList<RawContact>& into);
    // Brings the last read up to the files now read when only the content of a few files changed and they
    // hold the same people; false when the read must be built afresh.
    static bool update(LastRead& read, const QList<QList<ContactCardCache::File>>& files);

    ContactStore m_store;
    PrivacyConsents& m_consents;
    QMutex m_readMutex; // one read at a time: each builds on the last
    std::optional<LastRead> m_lastRead;
    mutable QMutex m_statsMutex;
    QMap<QString, Counts> m_lastStats;
};
