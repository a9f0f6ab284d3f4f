#pragma once

#include "family/FamilyEntry.h"
#include "model/BirthdayContact.h"
#include "model/RawContact.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

// The shared family birthday list. Its entries join the store's birthday list.
class AppStore;

class FamilyShare : public QObject {
    Q_OBJECT

public:
    explicit FamilyShare(QObject* parent = nullptr);
    static FamilyShare& shared();

    const QList<FamilyEntry>& entries() const { return m_entries; }

    // Loads the list again. Every load, whatever its outcome, ends by rebuilding the store's birthday list and
    // running its schedule step, so the entries show and can fall due.
    QFuture<void> refresh(AppStore& store);
    void setEntries(const QList<FamilyEntry>& entries);

    // The entries as people: an entry whose phone matches a contact becomes that contact with the entry's
    // birthday (unless the contact already has one, listed in existingIDs); an unmatched entry becomes a
    // person of its own, "family:<entry id>".
    QList<BirthdayContact> birthdayContacts(const QList<RawContact>& contacts,
                                            const QSet<QString>& existingIDs) const;

signals:
    void changed();

private:
    QList<FamilyEntry> m_entries;
};
