#pragma once

#include "family/FamilyEntry.h"
#include "model/BirthdayContact.h"
#include "model/RawContact.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

// The shared family birthday list. Its entries join the store's birthday list.
class FamilyShare : public QObject {
    Q_OBJECT

public:
    explicit FamilyShare(QObject* parent = nullptr);
    static FamilyShare& shared();

    const QList<FamilyEntry>& entries() const { return m_entries; }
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
