/*
 * Tests how AppStore builds its birthday list and missing-birthday list, refreshes contacts, asks
 * for access, writes or keeps birthdays and stores the set of enabled accounts. Tests feed
 * contacts through the fixture's fetched value, loadContacts and family entries, then read the
 * store's lists by id. Fixture counters such as reconciles, hookCalls, pushes and groups.scans
 * show which steps a refresh or a settings change ran and how often. Several tests replace
 * dependencies (clock, readContacts) to control timing and the order in which reads finish.
 */
#include "AppStoreTestFixture.h"

#include <QPromise>
#include <QTextStream>

namespace {

// Builds a listed account whose name is the id in upper case, so sources stay distinct with no
// extra setup.
ContactSource source(const QString& id)
{
    return ContactSource{id, id.toUpper(), QStringLiteral("On this device")};
}

// A clock that moves a day further every time it is read.
class SteppingClock : public Clock {
public:
    explicit SteppingClock(QDateTime start) : m_next(std::move(start)) {}
    // Returns the stored moment and then advances it by one day, so no two reads give the same
    // time; m_next is mutable because now() is const.
    QDateTime now() const override
    {
        const QDateTime current = m_next;
        m_next = m_next.addDays(1);
        return current;
    }

private:
    mutable QDateTime m_next;
};

} // namespace

// --- Building the lists -----------------------------------------------------------------------------

TEST_F(StoreTest, BirthdayListTakesCardThenKeptBirthdaysInDayAndNameOrder)
{
    // Kept birthdays by contact id: kept has only this one; both also has a card birthday; gone
    // names no loaded contact.
    auto store = makeStore();
    store->setLocalBirthdays({{"kept", LocalBirthday{3, 7, 1990}}, {"both", LocalBirthday{1, 1, std::nullopt}},
                              {"gone", LocalBirthday{3, 6, std::nullopt}}});
    // e1's phone matches fran's card number once punctuation and the leading +1 are set aside; e2
    // matches nobody and joins the list as its own entry.
    family.setEntries({FamilyEntry{"e1", "Fran Matched", 3, 8, std::nullopt, "+1 555 000 0042", "", true},
                       FamilyEntry{"e2", "Gus Alone", 3, 5, 1950, "", "", true}});
    loadContacts(*store, {
                             rawContact("zoe", "Zoe", monthDay(3, 6)),
                             rawContact("adam", "adam", monthDay(3, 6)),
                             rawContact("both", "Both Sources", monthDay(3, 5)),
                             rawContact("kept", "Kept Only", std::nullopt),
                             rawContact("nophone", "No Phone", std::nullopt, {}),
                             rawContact("Zed", "Zed Missing", std::nullopt),
                             rawContact("amy", "amy Missing", std::nullopt),
                             rawContact("fran", "Fran Card", std::nullopt, {mobile("555-000-0042")}),
                             rawContact("yesterday", "Yesterday", monthDay(3, 4)),
                         });

    // Today first (the card's birthday wins over a kept one; the family's person without a match sorts by
    // name), then equal day counts in plain text order, so "Zoe" before "adam".
    EXPECT_EQ(idsOf(store->contacts()),
              (QStringList{"both", "family:e2", "zoe", "adam", "kept", "fran", "yesterday"}));
    // The card birthday (5 March) wins over the kept 1 January, and the result is not flagged as
    // kept.
    const BirthdayContact both = *store->contact("both");
    EXPECT_EQ(both.birthday, monthDay(3, 5));
    EXPECT_FALSE(both.isLocalBirthday);
    const BirthdayContact kept = *store->contact("kept");
    EXPECT_EQ(kept.birthday, monthDay(3, 7, 1990));
    EXPECT_TRUE(kept.isLocalBirthday);
    // fran has no card birthday, so the matched family entry supplies 8 March and the result
    // counts as kept.
    const BirthdayContact fran = *store->contact("fran");
    EXPECT_EQ(fran.birthday, monthDay(3, 8));
    EXPECT_TRUE(fran.isLocalBirthday);
    // A matched entry is listed under the contact's id, an unmatched one under "family:" plus its
    // entry id.
    EXPECT_EQ(store->familyIDs(), (QSet<QString>{"fran", "family:e2"}));

    // Missing birthdays: phone but no birthday, family matches left out, localized order ignoring case.
    EXPECT_EQ(idsOf(store->missingBirthdays()), (QStringList{"amy", "Zed"}));
    // Kept birthdays of contacts no longer read stay stored.
    EXPECT_TRUE(store->localBirthdays().contains("gone"));
    // Unknown ids give nullopt rather than an empty contact.
    EXPECT_EQ(store->contact("nobody"), std::nullopt);
}

TEST_F(StoreTest, FamilyEntriesJoinTheListOncePerPerson)
{
    auto store = makeStore();
    // Every entry has birthday 1 June, so a matched contact shows 6/1.
    const auto entry = [](const char* id, const char* name, const char* phone) {
        return FamilyEntry{id, name, 6, 1, std::nullopt, phone, "", false};
    };
    family.setEntries({
        entry("e1", "Has Card", "555 000 0001"),     // matches a contact with a card birthday: nothing
        entry("e2", "Sam First", "+1 555-000-0002"), // matches Sam
        entry("e3", "Sam Again", "5550000002"),      // Sam again: nothing
        entry("e4", "Short Number", "12345"),        // too short to match anyone
        entry("e5", "Madonna", ""),
    });
    loadContacts(*store, {rawContact("card", "Card Holder", monthDay(1, 2), {mobile("555 000 0001")}),
                          rawContact("sam", "Sam Card", std::nullopt, {{"work", "555 000 0002"}}),
                          rawContact("short", "Short Card", std::nullopt, {mobile("12345")})});

    // Only the first match per person counts, and e1 adds nothing because card already has a card
    // birthday.
    EXPECT_EQ(store->familyIDs(), (QSet<QString>{"sam", "family:e4", "family:e5"}));
    const BirthdayContact sam = *store->contact("sam");
    EXPECT_EQ(sam.fullName, QStringLiteral("Sam Card"));
    EXPECT_EQ(sam.birthday, monthDay(6, 1));
    EXPECT_TRUE(sam.isLocalBirthday);
    // An unmatched entry takes the first word of its name as given name, the container "family"
    // and its number labelled mobile.
    const BirthdayContact shortNumber = *store->contact("family:e4");
    EXPECT_EQ(shortNumber.givenName, QStringLiteral("Short"));
    EXPECT_EQ(shortNumber.containerID, QStringLiteral("family"));
    EXPECT_EQ(shortNumber.phones, (QList<BirthdayContact::LabeledPhone>{{"mobile", "12345"}}));
    const BirthdayContact madonna = *store->contact("family:e5");
    EXPECT_EQ(madonna.givenName, QStringLiteral("Madonna"));
    EXPECT_TRUE(madonna.phones.isEmpty());
    // short stays missing because e4's five digits are too few to match it.
    EXPECT_EQ(idsOf(store->missingBirthdays()), QStringList{"short"});
}

// With a clock that moves a day per read, any sort that asked the time more than once would order
// inconsistently.
TEST_F(StoreTest, BirthdayOrderUsesOneMomentForTheWholeSort)
{
    SteppingClock stepping(utc(2026, 3, 5, 10));
    auto deps = dependencies();
    deps.clock = &stepping;
    AppStore store(deps);
    fetched.contacts = {rawContact("d", "D", monthDay(3, 4)), rawContact("c", "C", monthDay(3, 7)),
                        rawContact("a", "A", monthDay(3, 5)), rawContact("b", "B", monthDay(3, 6)),
                        rawContact("e", "E", monthDay(3, 9)), rawContact("f", "F", monthDay(3, 8))};
    ASSERT_TRUE(waitFor(store.refresh()));
    // Counting from 5 March: a today, then b, c, f, e, and d last since 4 March is nearly a year
    // away.
    EXPECT_EQ(idsOf(store.contacts()), (QStringList{"a", "b", "c", "f", "e", "d"}));
}

// --- Refresh -----------------------------------------------------------------------------------------

TEST_F(StoreTest, RefreshReadsContactsAndEndsWithTheScheduleStep)
{
    auto store = makeStore();
    fetched = {{rawContact("ann", "Ann", monthDay(3, 5))}, {source("a"), source("b")}};
    AppSettings settings = store->settings();
    settings.enabledContainerIDs = QSet<QString>{"a"};
    store->setSettings(settings);
    // Reset after setSettings so only the refresh's own hook call is counted.
    hookCalls = 0;

    clock.set(utc(2026, 3, 5, 11, 0));
    QFuture<void> done = store->refresh();
    ASSERT_TRUE(waitFor(done));

    EXPECT_EQ(idsOf(store->rawContacts()), QStringList{"ann"});
    EXPECT_EQ(store->sources().size(), 2);
    EXPECT_EQ(idsOf(store->contacts()), QStringList{"ann"});
    // lastRefresh takes the clock at the refresh, 11:00 here.
    EXPECT_EQ(store->lastRefresh(), utc(2026, 3, 5, 11, 0));
    EXPECT_EQ(groups.scans, 1);
    EXPECT_EQ(reconciles, 1);
    EXPECT_EQ(hookCalls, 1);
}

TEST_F(StoreTest, RefreshPassesTheEnabledAccounts)
{
    QList<std::optional<QSet<QString>>> asked;
    auto deps = dependencies();
    deps.readContacts = [&](std::optional<QSet<QString>> enabled) {
        asked.append(enabled);
        // Records the enabled accounts of each read and answers at once with an empty result.
        return QtFuture::makeReadyFuture(ContactsService::Fetched{});
    };
    AppStore store(deps);
    ASSERT_TRUE(waitFor(store.refresh()));
    AppSettings settings = store.settings();
    settings.enabledContainerIDs = QSet<QString>{"work"};
    store.setSettings(settings);
    ASSERT_TRUE(waitFor(store.refresh()));
    ASSERT_EQ(asked.size(), 2);
    // With no stored set, every account is read, passed as nullopt.
    EXPECT_EQ(asked[0], std::nullopt);
    EXPECT_EQ(asked[1], (QSet<QString>{"work"}));
}

TEST_F(StoreTest, RefreshWithoutAccessChangesNothingButTheFlag)
{
    auto store = makeStore();
    loadContacts(*store, {rawContact("ann", "Ann", monthDay(3, 5)), rawContact("bob", "Bob", std::nullopt)});
    const auto lastRefresh = store->lastRefresh();
    hookCalls = 0;

    // Denied access with the fetch emptied: the store must keep the earlier contacts rather than
    // apply an empty read.
    consents.setContactsStatus(ContactsAuthorization::denied);
    fetched.contacts.clear();
    ASSERT_TRUE(waitFor(store->refresh()));
    EXPECT_FALSE(store->isAuthorized());
    EXPECT_EQ(store->rawContacts().size(), 2);
    EXPECT_EQ(idsOf(store->contacts()), QStringList{"ann"});
    EXPECT_EQ(idsOf(store->missingBirthdays()), QStringList{"bob"});
    EXPECT_EQ(store->lastRefresh(), lastRefresh);
    EXPECT_EQ(hookCalls, 0);
    // The one reconcile is from loadContacts; the denied refresh adds none and leaves lastRefresh
    // and hookCalls alone.
    EXPECT_EQ(reconciles, 1);
}

// Reads that end out of order: the older result must not replace the newer one.
TEST_F(StoreTest, OverlappingRefreshesKeepTheNewestRead)
{
    QList<std::shared_ptr<QPromise<ContactsService::Fetched>>> reads;
    auto deps = dependencies();
    // Each read returns a promise the test finishes by hand, so completion order is chosen below.
    deps.readContacts = [&reads](std::optional<QSet<QString>>) {
        auto promise = std::make_shared<QPromise<ContactsService::Fetched>>();
        promise->start();
        reads.append(promise);
        return promise->future();
    };
    AppStore store(deps);
    const auto finish = [&](int index, const QList<RawContact>& contacts) {
        reads[index]->addResult(ContactsService::Fetched{contacts, {}});
        reads[index]->finish();
    };

    // The newer refresh finishes first; the older read finishing later is dropped and adds no
    // reconcile.
    QFuture<void> older = store.refresh();
    QFuture<void> newer = store.refresh();
    ASSERT_EQ(reads.size(), 2);
    finish(1, {rawContact("new", "New", monthDay(3, 5))});
    ASSERT_TRUE(waitFor(newer));
    finish(0, {rawContact("old", "Old", monthDay(3, 5))});
    ASSERT_TRUE(waitFor(older));
    EXPECT_EQ(idsOf(store.rawContacts()), QStringList{"new"});
    EXPECT_EQ(idsOf(store.contacts()), QStringList{"new"});
    EXPECT_EQ(reconciles, 1);

    // In order, each read is applied in turn.
    QFuture<void> first = store.refresh();
    QFuture<void> second = store.refresh();
    finish(2, {rawContact("first", "First", monthDay(3, 5))});
    ASSERT_TRUE(waitFor(first));
    EXPECT_EQ(idsOf(store.rawContacts()), QStringList{"first"});
    finish(3, {rawContact("second", "Second", monthDay(3, 5))});
    ASSERT_TRUE(waitFor(second));
    EXPECT_EQ(idsOf(store.rawContacts()), QStringList{"second"});
    EXPECT_EQ(reconciles, 3);
}

TEST_F(StoreTest, EveryContactsChangeStartsARefresh)
{
    auto store = makeStore();
    fetched.contacts = {rawContact("ann", "Ann", monthDay(3, 5))};
    // Two change notifications start two refreshes, each run later from the event loop.
    emit contactsService->store().changed();
    emit contactsService->store().changed();
    EXPECT_EQ(reconciles, 0); // queued, not run inside the notification
    ASSERT_TRUE(waitUntil([&] { return reconciles == 2; }));
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(idsOf(store->contacts()), QStringList{"ann"});
}

TEST_F(StoreTest, RequestAccessAsksThenRefreshes)
{
    consents.setContactsStatus(ContactsAuthorization::notDetermined);
    auto store = makeStore();
    EXPECT_FALSE(store->isAuthorized());
    // Granting in the prompt leads to a refresh that loads the fetched contact.
    consents.setPrompter([](PrivacyConsents::Service) { return true; });
    fetched.contacts = {rawContact("ann", "Ann", monthDay(3, 5))};
    ASSERT_TRUE(waitFor(store->requestAccess()));
    EXPECT_TRUE(store->isAuthorized());
    EXPECT_EQ(idsOf(store->contacts()), QStringList{"ann"});

    consents.setContactsStatus(ContactsAuthorization::notDetermined);
    consents.setPrompter([](PrivacyConsents::Service) { return false; });
    // A refused prompt leaves the store unauthorised but keeps the contacts already loaded.
    ASSERT_TRUE(waitFor(store->requestAccess()));
    EXPECT_FALSE(store->isAuthorized());
    EXPECT_EQ(idsOf(store->contacts()), QStringList{"ann"});
}

// --- Birthdays written to cards or kept in the app ----------------------------------------------------

TEST_F(StoreTest, SetBirthdayWritesTheCardOrKeepsItInTheApp)
{
    // Writes a real vCard so ann has a card that setBirthday can update.
    QDir().mkpath(contactsRoot() + "/local");
    {
        QFile card(contactsRoot() + "/local/ann.vcf");
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        QTextStream(&card) << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
                              "TEL;TYPE=CELL:555 010 0001\r\nEND:VCARD\r\n";
    }
    auto store = makeStore();
    store->setLocalBirthdays({{"ann", LocalBirthday{1, 1, std::nullopt}}});

    // Writing the card succeeds: no message, and the kept 1 January for ann is removed.
    QFuture<std::optional<QString>> written = store->setBirthday(4, 12, 1988, "ann");
    ASSERT_TRUE(waitFor(written));
    EXPECT_EQ(written.result(), std::nullopt);
    EXPECT_FALSE(store->localBirthdays().contains("ann"));
    const std::optional<PlatformContact> card = contactsService->store().contact("ann");
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->birthday, monthDay(4, 12, 1988));

    // No card exists for a family id, so the birthday is kept in the app and a message explains
    // why; it also reaches the saved state.
    QFuture<std::optional<QString>> kept = store->setBirthday(2, 29, std::nullopt, "family:e1");
    ASSERT_TRUE(waitFor(kept));
    ASSERT_TRUE(kept.result().has_value());
    EXPECT_TRUE(kept.result()->startsWith("Couldn't update the contact card ("));
    EXPECT_TRUE(kept.result()->endsWith("), so the birthday was saved in Quellory only."));
    EXPECT_EQ(store->localBirthdays().value("family:e1"), (LocalBirthday{2, 29, std::nullopt}));
    EXPECT_TRUE(readState().value("localBirthdays").toObject().contains("family:e1"));
}

// --- Accounts -----------------------------------------------------------------------------------------

TEST_F(StoreTest, SwitchingAccountsStoresEveryAccountOnlyWhenAllAreOn)
{
    auto store = makeStore();
    // Three listed accounts; pushes is cleared after loading so only account changes are counted.
    fetched.sources = {source("a"), source("b"), source("c")};
    loadContacts(*store, {});
    pushes = 0;
    const int reconcilesBefore = reconciles;

    // Turning one account off from "every account" stores the other two explicitly and pushes
    // once.
    store->setSourceEnabled("b", false);
    EXPECT_EQ(store->settings().enabledContainerIDs, (QSet<QString>{"a", "c"}));
    EXPECT_EQ(pushes, 1);
    EXPECT_TRUE(waitUntil([&] { return reconciles == reconcilesBefore + 1; })); // a refresh follows

    store->setSourceEnabled("b", true);
    // Turning it back on gives a set equal to every listed account, which is stored as nullopt.
    EXPECT_EQ(store->settings().enabledContainerIDs, std::nullopt);

    // A set as large as the account list is not "every account" when it names one that has gone.
    AppSettings settings = store->settings();
    // {a, gone} plus b has three ids like the listing, but gone isn't listed, so it stays an
    // explicit set.
    settings.enabledContainerIDs = QSet<QString>{"a", "gone"};
    store->setSettings(settings);
    store->setSourceEnabled("b", true);
    EXPECT_EQ(store->settings().enabledContainerIDs, (QSet<QString>{"a", "b", "gone"}));
    // Adding c covers a, b and c, every listed account, so the set collapses to nullopt and gone
    // is dropped with it.
    store->setSourceEnabled("c", true);
    EXPECT_EQ(store->settings().enabledContainerIDs, std::nullopt);
}

TEST_F(StoreTest, SwitchingAccountsWithoutAListingStoresTheSetAsGiven)
{
    auto store = makeStore();
    fetched.sources = {}; // no account listed, or the listing failed
    loadContacts(*store, {});
    AppSettings settings = store->settings();
    settings.enabledContainerIDs = QSet<QString>{"a", "b"};
    store->setSettings(settings);

    // An empty listing never makes the set "every account".
    store->setSourceEnabled("a", false);
    EXPECT_EQ(store->settings().enabledContainerIDs, (QSet<QString>{"b"}));
    store->setSourceEnabled("c", true);
    EXPECT_EQ(store->settings().enabledContainerIDs, (QSet<QString>{"b", "c"}));
    store->setSourceEnabled("b", false);
    store->setSourceEnabled("c", false);
    // Switching every account off leaves an empty set, kept apart from nullopt.
    EXPECT_EQ(store->settings().enabledContainerIDs, QSet<QString>{});

    // Every account is read and none is known: nothing to store.
    settings.enabledContainerIDs = std::nullopt;
    store->setSettings(settings);
    pushes = 0;
    // With no listing, turning an account off from "every account" has no set to derive, so
    // nothing changes and nothing is pushed.
    store->setSourceEnabled("a", false);
    store->setSourceEnabled("a", true);
    EXPECT_EQ(store->settings().enabledContainerIDs, std::nullopt);
    EXPECT_EQ(pushes, 0);
}
