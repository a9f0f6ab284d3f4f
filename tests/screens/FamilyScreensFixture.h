#pragma once

// A store with contacts and a family list beside it, on the store tests' fixed clock (Thursday 5 March 2026,
// 10:00 UTC) and US English. Entries are set on the fixture's family list without a record server; the
// store merges them as it does after every refresh.

#include "screens/family/AddToFamilyPresenter.h"
#include "screens/family/FamilyListPresenter.h"
#include "store/AppStoreTestFixture.h"

inline FamilyEntry familyEntry(const QString& id, const QString& name, qint64 month, qint64 day,
                               const QString& phone = QString(), const QString& addedBy = QString(),
                               bool listOwner = true)
{
    FamilyEntry entry;
    entry.id = id;
    entry.name = name;
    entry.month = month;
    entry.day = day;
    entry.phone = phone;
    entry.addedBy = addedBy;
    entry.listOwner = listOwner;
    return entry;
}

class FamilyScreensTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;

    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore();
    }

    // Contacts read from the address book, then the family entries merged into the store's list.
    void load(const QList<RawContact>& contacts, const QList<FamilyEntry>& entries = {})
    {
        loadContacts(*store, contacts);
        setEntries(entries);
    }

    void setEntries(const QList<FamilyEntry>& entries)
    {
        family.setEntries(entries);
        store->rebuildContacts();
    }

    FamilyListPresenter::ListState ownList(const QList<FamilyEntry>& entries) const
    {
        FamilyListPresenter::ListState state;
        state.entries = entries;
        state.hasList = true;
        state.isOwner = true;
        return state;
    }
};
