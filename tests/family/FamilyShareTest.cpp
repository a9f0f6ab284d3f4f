#include "family/FamilyShare.h"
#include "store/AppStoreTestFixture.h"

TEST_F(StoreTest, AFamilyListRefreshRebuildsTheBirthdayListAndRunsTheScheduleStep)
{
    auto store = makeStore();
    loadContacts(*store, {rawContact("ann", "Ann Lee", monthDay(3, 5))});
    const int hooksBefore = hookCalls;

    FamilyEntry entry;
    entry.id = "e1";
    entry.name = "Grandma Rose";
    entry.month = 3;
    entry.day = 5;
    entry.phone = "+1 555 010 0099";
    family.setEntries({entry});
    ASSERT_TRUE(waitFor(family.refresh(*store)));

    QStringList ids;
    for (const BirthdayContact& person : store->contacts())
        ids.append(person.id);
    EXPECT_TRUE(ids.contains("family:e1")) << ids.join(',').toStdString();
    EXPECT_EQ(hookCalls, hooksBefore + 1);
}
