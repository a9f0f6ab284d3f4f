#include "AppStoreTestFixture.h"

#include <QFile>

// What crosses from the outside world into the store without anyone calling it: edits of address-book files,
// and what the user's other devices write into the shared key-value store.

TEST_F(StoreTest, ABirthdayAddedToACardFileOutsideTheAppReachesTheBirthdayList)
{
    QDir().mkpath(contactsRoot() + "/local");
    auto deps = dependencies();
    deps.readContacts = nullptr; // read the real vCard folder
    AppStore store(deps);
    ASSERT_TRUE(waitFor(store.refresh()));
    ASSERT_TRUE(store.contacts().isEmpty());

    QFile card(contactsRoot() + "/local/added-by-hand.vcf");
    ASSERT_TRUE(card.open(QIODevice::WriteOnly));
    card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-uid\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
               "TEL;TYPE=CELL:+1 555 010 0001\r\nBDAY:1990-03-05\r\nEND:VCARD\r\n");
    card.close();

    ASSERT_TRUE(waitUntil([&] { return store.contacts().size() == 1; }));
    EXPECT_EQ(store.contacts().first().fullName, "Ann Lee");
    EXPECT_EQ(store.contacts().first().birthday, (DateComponents{1990, 3, 5}));
}

TEST_F(StoreTest, ATextSentOnOneDeviceIsNotDueOnTheOther)
{
    const QString sharedKvs = kvs.filePath();
    KeyValueStore otherKvs(sharedKvs);
    auto mine = makeStore();

    auto otherDeps = dependencies();
    otherDeps.stateFilePath = home.dataDir() + "/other-device/state.json";
    otherDeps.keyValueStore = &otherKvs;
    AppStore other(otherDeps);

    const QList<RawContact> people = {rawContact("ann", "Ann Lee", monthDay(3, 5), {mobile("+1 555 010 0001")})};
    loadContacts(*mine, people);
    fetched.contacts = people;
    ASSERT_TRUE(waitFor(other.refresh()));
    const QDateTime now = clock.now();
    ASSERT_EQ(mine->dueTexts(now).size(), 1);
    ASSERT_EQ(other.dueTexts(now).size(), 1);

    mine->recordSend(mine->dueTexts(now).first(), true, std::nullopt, now);

    EXPECT_TRUE(mine->dueTexts(now).isEmpty());
    // The other device learns of the marker through the shared store's change notice, not by asking.
    EXPECT_TRUE(waitUntil([&] { return other.dueTexts(now).isEmpty(); }));
    EXPECT_TRUE(other.sentLog().isEmpty());
}
