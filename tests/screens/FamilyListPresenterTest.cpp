/*
 * Checks FamilyListPresenter's rules and rows against a store loaded through the shared fixture.
 * It covers which first-section controls show for no list, an own list and a joined list, and when
 * the sign-in hint appears. It also covers how rows sort, which person and trailing element each
 * row gets, and who may remove an entry. Each test calls load before building rows, because load
 * rebuilds the store and rows look people up there by identifier. The Text switch and the user's
 * name are checked by what they write into the store and the defaults.
 */
#include "FamilyScreensFixture.h"

#include "family/FamilyTextConsent.h"

namespace {

using Trailing = FamilyListPresenter::Trailing;

class FamilyListPresenterTest : public FamilyScreensTest {
public:
    // Returned by value, so each call gives a separate presenter over the same store and defaults;
    // tests that call setMyName keep one instance so its later rows see the name.
    FamilyListPresenter presenter() { return FamilyListPresenter(*store, defaults); }

    // Joins each row's name and caption with one space so a whole ordering reads as one list of
    // strings, e.g. a row named Jan Two with caption Jan 2 becomes "Jan Two Jan 2".
    QStringList names(const QList<FamilyListPresenter::Row>& rows) const
    {
        QStringList out;
        for (const FamilyListPresenter::Row& row : rows)
            out.append(row.name + u' ' + row.caption);
        return out;
    }
};

TEST_F(FamilyListPresenterTest, FirstSectionFollowsOwnedAndJoinedLists)
{
    // One case per kind of list, each with the answers every first-section rule should give for
    // it.
    struct Case {
        const char* what;
        bool hasList, isOwner;
        bool invite;
        const char* inviteTitle;
        bool addButton;
    } cases[] = {
        {"no list", false, false, true, "Start a family list", false},
        {"own list", true, true, true, "Invite family", true},
        {"only a joined list", true, false, false, "Invite family", true},
    };
    // showsEntries is compared with hasList itself, so entries show exactly when a list exists,
    // whether or not the user owns it.
    for (const Case& c : cases) {
        FamilyListPresenter::ListState state;
        state.hasList = c.hasList;
        state.isOwner = c.isOwner;
        // A joined list keeps the title Invite family but showsInvite is false for it; only the
        // no-list case changes the title.
        EXPECT_EQ(FamilyListPresenter::showsInvite(state), c.invite) << c.what;
        EXPECT_EQ(FamilyListPresenter::inviteTitle(state), QString::fromUtf8(c.inviteTitle)) << c.what;
        EXPECT_EQ(FamilyListPresenter::showsAddButton(state), c.addButton) << c.what;
        EXPECT_EQ(FamilyListPresenter::showsEntries(state), c.hasList) << c.what;
    }
    // Links come by whatever the family uses to talk, and are pasted here.
    EXPECT_EQ(FamilyListPresenter::inviteHint,
              QString::fromUtf8("Got an invite? Open the link, or paste it under “Join with a link…”, and the list shows up here."));
}

TEST_F(FamilyListPresenterTest, SignInHintGoesWithTheSignInMessageOnly)
{
    FamilyListPresenter::ListState state;
    // A default ListState carries no status, so the hint is off.
    EXPECT_FALSE(FamilyListPresenter::showsSignInHint(state));
    state.status = FamilyShare::signInText();
    EXPECT_TRUE(FamilyListPresenter::showsSignInHint(state));
    // Another status, here a load failure's text, turns the hint off again, so only the sign-in
    // text shows it.
    state.status = FamilyShare::loadFailureText(RecordError{RecordError::Code::networkUnavailable});
    EXPECT_FALSE(FamilyListPresenter::showsSignInHint(state));
}

TEST_F(FamilyListPresenterTest, EmptyListCountsZero)
{
    // No contacts and no entries: the store is rebuilt empty, and the header still shows the count
    // as (0).
    load({});
    EXPECT_EQ(FamilyListPresenter::entriesHeader(ownList({})), QStringLiteral("On the family list (0)"));
    EXPECT_TRUE(presenter().rows(ownList({})).isEmpty());
}

// By month, then day, whatever the year; the same day keeps the list's order (own list first).
TEST_F(FamilyListPresenterTest, RowsAreOrderedByMonthAndDayOnly)
{
    QList<FamilyEntry> entries = {
        familyEntry(QStringLiteral("a"), QStringLiteral("Jan Three"), 1, 3),
        familyEntry(QStringLiteral("b"), QStringLiteral("Leap Day"), 2, 29),
        familyEntry(QStringLiteral("c"), QStringLiteral("Jan Two"), 1, 2),
        familyEntry(QStringLiteral("d"), QStringLiteral("Also Jan Three"), 1, 3, QString(), QString(), false),
    };
    // The years differ between entries, and the expected order ignores them.
    entries[0].year = 2001;
    entries[2].year = 1950;
    load({}, entries);
    const FamilyListPresenter::ListState state = ownList(entries);
    EXPECT_EQ(FamilyListPresenter::entriesHeader(state), QStringLiteral("On the family list (4)"));
    // Jan Three, on the own list, comes before Also Jan Three, whose listOwner is false, on the
    // same day; Feb 29 sorts last by its month.
    EXPECT_EQ(names(presenter().rows(state)),
              (QStringList{QStringLiteral("Jan Two Jan 2"), QStringLiteral("Jan Three Jan 3"),
                           QStringLiteral("Also Jan Three Jan 3"), QStringLiteral("Leap Day Feb 29")}));
}

// Who a row shows and what sits at its trailing edge.
TEST_F(FamilyListPresenterTest, RowsShowTheMatchedPersonAndTheRightTrailingElement)
{
    // One contact has a birthday on the card (April 2) and one has none; both have a mobile number
    // written with punctuation.
    const QList<RawContact> contacts = {
        rawContact(QStringLiteral("carded"), QStringLiteral("Mum Card"), monthDay(4, 2),
                   {mobile(QStringLiteral("+1 (555) 200-0001"))}),
        rawContact(QStringLiteral("nocard"), QStringLiteral("Uncle Phone"), std::nullopt,
                   {mobile(QStringLiteral("555 200 0002"))}),
    };
    // e1 and e2 carry the two contacts' numbers without the formatting, and e2 with a +1 prefix;
    // e3 matches no contact's number.
    const QList<FamilyEntry> entries = {
        familyEntry(QStringLiteral("e1"), QStringLiteral("Mom"), 3, 5, QStringLiteral("5552000001"), QStringLiteral("Ann")),
        familyEntry(QStringLiteral("e2"), QStringLiteral("Bob"), 3, 6, QStringLiteral("+15552000002"), QStringLiteral("Ann")),
        familyEntry(QStringLiteral("e3"), QStringLiteral("Gran Lee"), 3, 7, QStringLiteral("555 0003")),
        // Six digits never match, even a contact with exactly that number.
        familyEntry(QStringLiteral("e4"), QStringLiteral("Short Number"), 3, 8, QStringLiteral("123456")),
    };
    // e1 to e4 are merged into the store; e5 is only added to the list handed to the presenter
    // below.
    load(contacts, entries);
    // e5 arrives after the store's last rebuild: listed, but the store has no one under its identifier yet.
    QList<FamilyEntry> shown = entries;
    shown.append(familyEntry(QStringLiteral("e5"), QStringLiteral("Just Added"), 3, 9));

    // Every row takes its date from the entry, so the carded contact shows Mar 5 and not its
    // card's Apr 2, and a matched row shows the contact's name, Mum Card, not the entry's Mom.
    const QList<FamilyListPresenter::Row> rows = presenter().rows(ownList(shown));
    ASSERT_EQ(rows.size(), 5);
    struct Expected {
        const char* id;
        const char* name;
        const char* caption;
        Trailing trailing;
    } expected[] = {
        {"carded", "Mum Card", "Mar 5 · added by Ann", Trailing::inYourBirthdays},
        {"nocard", "Uncle Phone", "Mar 6 · added by Ann", Trailing::textSwitch},
        {"family:e3", "Gran Lee", "Mar 7", Trailing::textSwitch},
        {"family:e4", "Short Number", "Mar 8", Trailing::textSwitch},
        {"family:e5", "Just Added", "Mar 9", Trailing::none},
    };
    // Matched rows carry the contact's identifier; unmatched ones carry "family:" plus the entry
    // id. A card birthday gives inYourBirthdays, other rows in the store give textSwitch, and e5,
    // missing from the store, gives none.
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].contactID, QString::fromUtf8(expected[i].id)) << i;
        EXPECT_EQ(rows[i].name, QString::fromUtf8(expected[i].name)) << i;
        EXPECT_EQ(rows[i].caption, QString::fromUtf8(expected[i].caption)) << i;
        EXPECT_EQ(rows[i].trailing, expected[i].trailing) << i;
    }
}

TEST_F(FamilyListPresenterTest, RemoveIsOfferedOnTheOwnListAndForOnesOwnEntries)
{
    // The first entry is on the owner's side of the list; the rest are joined entries, signed by
    // the user, by someone else, by nobody, and by the user's name in lower case.
    const QList<FamilyEntry> entries = {
        familyEntry(QStringLiteral("own-by-other"), QStringLiteral("A"), 1, 1, QString(), QStringLiteral("Dad"), true),
        familyEntry(QStringLiteral("joined-mine"), QStringLiteral("B"), 1, 2, QString(), QStringLiteral("Ann"), false),
        familyEntry(QStringLiteral("joined-other"), QStringLiteral("C"), 1, 3, QString(), QStringLiteral("Dad"), false),
        familyEntry(QStringLiteral("joined-unsigned"), QStringLiteral("D"), 1, 4, QString(), QString(), false),
        familyEntry(QStringLiteral("joined-case"), QStringLiteral("E"), 1, 5, QString(), QStringLiteral("ann"), false),
    };
    load({}, entries);
    // Collects the entry ids of the rows marked removable, in row order.
    auto removable = [&](const FamilyListPresenter& p) {
        QStringList ids;
        for (const FamilyListPresenter::Row& row : p.rows(ownList(entries))) {
            if (row.removable)
                ids.append(row.entry.id);
        }
        return ids;
    };
    FamilyListPresenter p = presenter();
    // Nothing stored yet: the empty name is the user's name.
    EXPECT_EQ(removable(p), (QStringList{QStringLiteral("own-by-other"), QStringLiteral("joined-unsigned")}));
    // With Ann set, joined-mine becomes removable and joined-unsigned stops being; joined-case,
    // signed "ann", stays out, so the name comparison is case-sensitive.
    p.setMyName(QStringLiteral("Ann"));
    EXPECT_EQ(removable(p), (QStringList{QStringLiteral("own-by-other"), QStringLiteral("joined-mine")}));
    // No joined entry is signed Annie, so only the own-list entry is removable.
    p.setMyName(QStringLiteral("Annie"));
    EXPECT_EQ(removable(p), (QStringList{QStringLiteral("own-by-other")}));
}

TEST_F(FamilyListPresenterTest, NameIsStoredOnEveryChangeAsTyped)
{
    FamilyListPresenter p = presenter();
    EXPECT_EQ(p.myName(), QString());
    // Each value is stored exactly as typed: the trailing space stays, and clearing the name
    // stores an empty string rather than removing the key.
    for (const QString& text : {QStringLiteral("A"), QStringLiteral("An "), QString()}) {
        p.setMyName(text);
        EXPECT_EQ(defaults.string(QStringLiteral("family.myName")), std::optional<QString>(text));
    }
}

// A family person is off until switched on, whatever the setting for new people; the switch writes the
// same per-person choice the person page does and keeps the rest of it.
TEST_F(FamilyListPresenterTest, TextSwitchWritesThePersonsOwnChoice)
{
    // New contacts are included by default here, so the later check shows a family person still
    // starts with the text off.
    AppSettings settings = store->settings();
    settings.includeNewContactsByDefault = true;
    store->setSettings(settings);
    // The kept contact's number differs from the entry's, so Gran stays a family person with the
    // identifier family:e1.
    const QList<RawContact> contacts = {
        rawContact(QStringLiteral("kept"), QStringLiteral("Kept InApp"), std::nullopt, {mobile(QStringLiteral("5553000001"))}),
    };
    load(contacts, {familyEntry(QStringLiteral("e1"), QStringLiteral("Gran"), 5, 1, QStringLiteral("5553000009"))});
    const QString gran = QStringLiteral("family:e1");
    // An override with only a note, so the switch can be shown to keep the fields it does not set.
    ContactOverride note;
    note.note = QStringLiteral("likes calls");
    store->setOverride(gran, note);

    FamilyListPresenter p = presenter();
    const FamilyListPresenter::ListState state = ownList(family.entries());
    ASSERT_EQ(p.rows(state).size(), 1);
    EXPECT_FALSE(p.rows(state).first().textOn);

    // Counters kept by the fixture; turning the switch on must cause exactly one push and one hook
    // call.
    const int pushesBefore = pushes;
    const int hooksBefore = hookCalls;
    p.setTextOn(gran, true);
    EXPECT_TRUE(p.rows(state).first().textOn);
    EXPECT_EQ(store->overrides().value(gran).enabled, std::optional<bool>(true));
    EXPECT_EQ(store->overrides().value(gran).note, std::optional<QString>(QStringLiteral("likes calls")));
    EXPECT_EQ(pushes, pushesBefore + 1);
    EXPECT_EQ(hookCalls, hooksBefore + 1);
    EXPECT_TRUE(store->isEnabled(*store->contact(gran)));
    // The persisted state still holds the note after the switch wrote the override.
    const QJsonObject saved = readState();
    EXPECT_TRUE(QJsonDocument(saved).toJson().contains("likes calls"));

    // Turning it off stores an explicit false rather than removing the choice.
    p.setTextOn(gran, false);
    EXPECT_EQ(store->overrides().value(gran).enabled, std::optional<bool>(false));
    EXPECT_FALSE(p.rows(state).first().textOn);

    // Someone whose birthday is kept in the app (none on the card) is not a family person for the store:
    // matched, their switch shows the ordinary setting.
    LocalBirthday local;
    // A birthday kept in the app for the kept contact, which has none on its card.
    local.month = 6;
    local.day = 1;
    store->setLocalBirthdays({{QStringLiteral("kept"), local}});
    // The new entry's number matches the kept contact, so the row resolves to that contact.
    load(contacts, {familyEntry(QStringLiteral("e2"), QStringLiteral("K"), 6, 2, QStringLiteral("5553000001"))});
    const QList<FamilyListPresenter::Row> rows = p.rows(ownList(family.entries()));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().contactID, QStringLiteral("kept"));
    EXPECT_EQ(rows.first().trailing, Trailing::textSwitch);
    // On, from the includeNewContactsByDefault setting made at the start, because the store does
    // not count this contact as a family person.
    EXPECT_TRUE(rows.first().textOn);
}

// The switch keeps what the user turned the text on for; when a relative changes the number, the row says
// why the text went off, until the user turns it on for the new number.
TEST_F(FamilyListPresenterTest, RowSaysWhyARelativesChangeTurnedTheTextOff)
{
    load({}, {familyEntry(QStringLiteral("e1"), QStringLiteral("Gran"), 5, 1, QStringLiteral("5553000009"))});
    const QString gran = QStringLiteral("family:e1");
    FamilyListPresenter p = presenter();
    // The user turns the text on while the entry holds its first number.
    p.setTextOn(gran, true);

    // The same entry id arrives with a different number, as when a relative edits it.
    load({}, {familyEntry(QStringLiteral("e1"), QStringLiteral("Gran"), 5, 1, QStringLiteral("5559990000"))});
    // The review runs over the store with an empty second argument; after it, the switch is off
    // and the row carries the reason.
    FamilyTextConsent(defaults).review(*store, {});
    FamilyListPresenter::Row row = p.rows(ownList(family.entries())).first();
    EXPECT_FALSE(row.textOn);
    EXPECT_EQ(row.textOffReason,
              QStringLiteral("Text turned off: the number on the list changed. Turn it on to text the new number."));

    // Turning it on again and reviewing once more keeps it on and clears the reason.
    p.setTextOn(gran, true);
    FamilyTextConsent(defaults).review(*store, {});
    row = p.rows(ownList(family.entries())).first();
    EXPECT_TRUE(row.textOn);
    EXPECT_EQ(row.textOffReason, QString());
}

TEST_F(FamilyListPresenterTest, SwitchForSomeoneTheStoreDoesNotListWritesNothing)
{
    // The store is empty, so no contact carries family:gone.
    load({});
    // A temporary presenter writes for an identifier the store does not have; the check is that no
    // override appears.
    presenter().setTextOn(QStringLiteral("family:gone"), true);
    EXPECT_TRUE(store->overrides().isEmpty());
}

} // namespace
