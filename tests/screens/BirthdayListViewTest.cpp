// The birthday list on screen: what it shows, what survives a rebuild, where its links lead, and its
// pictures in both appearances.

#include "app/FirstRunFixture.h"
#include "app/MainView.h"
#include "ui-kit/NavigationStack.h"
#include "screens/BirthdayListFixture.h"
#include "screens/birthdays/BirthdayListView.h"
#include "screens/birthdays/MonthGroupsView.h"
#include "screens/birthdays/StatusBanner.h"
#include "screens/birthdays/TodayCard.h"
#include "screens/birthdays/UpNextCard.h"
#include "support/LayoutCheck.h"
#include "platform/PrivacyDialog.h"

#include <QApplication>

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

class BirthdayListViewTest : public BirthdayListTest {
public:
    std::unique_ptr<BirthdayListView> view;

    // The view was built over *store and is destroyed before the base fixture tears down.
    void TearDown() override
    {
        view.reset();
        BirthdayListTest::TearDown();
    }

    // Builds a fresh view over the store on every call. Pending events are processed so the first
    // layout and build are done before any assertion.
    BirthdayListView& show(const QString& search = QString(), QSize size = QSize(540, 700))
    {
        view = std::make_unique<BirthdayListView>(*store, presenterDependencies(), search);
        view->resize(size);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    // Waits for the coalesced rebuild that follows store changes.
    bool waitForRebuild(QSignalSpy& spy) { return waitUntil([&] { return spy.count() > 0; }); }

    // Thirty people over the coming months; Ann and Bea have their birthday today, Bob tomorrow.
    static QList<RawContact> thirtyPeople()
    {
        const QStringList names = {
            "Ann Lee",       "Bea Ray",      "Bob Stone",   "Cy Moss",      "Dee Holt",    "Éric Dupont",
            "Fay Lin",       "Gus Ortega",   "Hana Sato",   "Ivo Petrov",   "Jo March",    "Kai Nguyen",
            "Lea Day",       "Max Late",     "Nia Brooks",  "Otto Klein",   "Pia Rossi",   "Quinn Avery",
            "Ray Chen",      "Sue Park",     "Tom Fischer", "Uma Devi",     "Vic Moreau",  "Wes Adeyemi",
            "Xia Wu",        "Yara Haddad",  "Zoë Ann",     "Al Bright",    "Bo Strand",   "Cat Ortiz"};
        QList<RawContact> people;
        for (int i = 0; i < names.size(); ++i) {
            // The first two people get 0 days (today, 5 March), Bob gets 1, and the rest get (i −
            // 2) × 11 days. For example, i = 3 gives 11 days, 16 March, and i = 29 gives 297 days,
            // 27 December 2026.
            const QDate day = QDate(2026, 3, 5).addDays(i < 2 ? 0 : (i == 2 ? 1 : (i - 2) * 11));
            // Every third person (i divisible by 3) has the year 1970 + i, and each has a distinct
            // mobile, 1000 + i.
            people.append(rawContact(QString("p%1").arg(i), names.at(i),
                                     monthDay(day.month(), day.day(), i % 3 == 0 ? std::optional<qint64>(1970 + i) : std::nullopt),
                                     {mobile(QString("+1 555 010 %1").arg(1000 + i))}));
        }
        // Two contacts without a birthday, left with the default phone, so the missing-birthdays
        // row has something to count.
        people.append(rawContact("m1", "Mo Nobirth", std::nullopt));
        people.append(rawContact("m2", "Ola Nobirth", std::nullopt));
        return people;
    }

    void loadThirty()
    {
        load(thirtyPeople());
        // Three failed sends give up on Bea's (p1) text, Dee (p4) has texts off, and Fay (p6) has
        // her own message. The pictures thus show several card and row states.
        for (int i = 0; i < 3; ++i)
            store->recordSend(dueTextFor("p1"), false, QString("Messages couldn't send the text."), clock.now());
        ContactOverride off;
        off.enabled = false;
        store->setOverride("p4", off);
        ContactOverride own;
        own.customMessage = "Happy birthday, {first}! Cake on me.";
        store->setOverride("p6", own);
    }
};

TEST_F(BirthdayListViewTest, PicturesOfThirtyPeople)
{
    loadThirty();
    // The window is tall enough for the pictures to take in the whole list.
    show(QString(), QSize(540, 1500));
    ASSERT_EQ(view->todayCards().size(), 2);
    EXPECT_FALSE(view->upNextCard()->isVisible());
    saveInBothAppearances(view.get(), "birthday-list");
}

TEST_F(BirthdayListViewTest, AtTheSmallestWindow)
{
    // Christmas morning, before the 10:00 holiday send time. Ann's birthday moves to today and
    // Bart's to tomorrow, and their long names and Ann's long message test wrapping at the
    // smallest size.
    clock.set(utc(2026, 12, 25, 8));
    turnOn(*std::find_if(Holiday::all().begin(), Holiday::all().end(), [](const Holiday& h) { return h.id == "christmas"; }));
    QList<RawContact> people = thirtyPeople();
    people[0].fullName = "Annabelle-Marguerite Lee-Fitzgerald-Santos de la Cruz";
    people[0].birthday = monthDay(12, 25, 1990);
    people[1].fullName = "Bartholomew Alexander Featherstonehaugh-Wright";
    people[1].birthday = monthDay(12, 26);
    // Bob joins the family group, so the Christmas card has a recipient.
    groups.effective["p2"] = PersonGroup::family;
    ContactOverride own;
    own.customMessage = "Happy birthday, {first}! A long message that has to wrap in the bubble of the preview at "
                        "this width, at least once, maybe twice.";
    store->setOverride("p0", own);
    load(people);
    // Each search gives a different layout: the full list, a single match, and no match.
    for (const QString& search : {QString(), QString("Bart"), QString("nobody at all")}) {
        SCOPED_TRACE(search.toStdString());
        // The window's factory returns a new list view for every sidebar item, built over the
        // store it is handed.
        MainView window(*store, [this, search](SidebarItem, AppStore& s) -> QWidget* {
            return new BirthdayListView(s, presenterDependencies(), search);
        });
        EXPECT_TRUE(LayoutCheck::fitsAt(&window));
    }
}

TEST_F(BirthdayListViewTest, ShowsTheSectionsThePresenterChose)
{
    // Bob tomorrow fills up next, Mo lacks a birthday, and Bob and Cy fall in two months, March
    // and April.
    load({person("bob", "Bob Stone", 3, 6), person("cy", "Cy Moss", 4, 2), rawContact("m", "Mo Nobirth", std::nullopt)});
    show();
    EXPECT_TRUE(view->upNextCard()->isVisible());
    EXPECT_EQ(view->upNextCard()->card().name, "Bob Stone");
    EXPECT_TRUE(view->todayCards().isEmpty());
    EXPECT_TRUE(showsText(view.get(), "Add missing birthdays"));
    EXPECT_TRUE(view->monthGroups()->isVisible());
    EXPECT_EQ(view->monthGroups()->months().size(), 2);
    EXPECT_EQ(view->banner()->status().text, "Texts send automatically from this computer");

    // The assertions follow with no wait, so a change to the search text updates the sections
    // synchronously.
    view->searchField()->setText("zz");
    EXPECT_FALSE(view->upNextCard()->isVisible());
    EXPECT_FALSE(view->monthGroups()->isVisible());
    EXPECT_TRUE(showsText(view.get(), "No match"));
    EXPECT_TRUE(showsText(view.get(), "No one with a birthday matches “zz”."));
}

TEST_F(BirthdayListViewTest, EmptyStateLeadsToAddingBirthdays)
{
    load({rawContact("m", "Mo Nobirth", std::nullopt)});
    NavigationStack stack(new BirthdayListView(*store, presenterDependencies(), QString()));
    stack.resize(540, 600);
    stack.show();
    QPushButton* add = button(&stack, "Add birthdays");
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(showsText(&stack, "No birthdays yet"));
    add->click();
    // Clicking the button pushes one page onto the stack.
    EXPECT_EQ(stack.depth(), 2);
}

// Blocked sending names where it is allowed, and the banner leads there.
TEST_F(BirthdayListViewTest, TheBlockedBannerOpensPrivacyAndSecurity)
{
    loadThirty();
    show();
    // While sending is allowed, the banner's action button stays hidden.
    auto* action = view->findChild<StatusBanner*>()->actionButton();
    EXPECT_FALSE(action->isVisible());
    store->setSendingBlocked(true);
    // The spy is made after the change but still catches the rebuild, because the rebuild is
    // coalesced and runs later from the event loop.
    QSignalSpy rebuilt(view.get(), &BirthdayListView::rebuilt);
    ASSERT_TRUE(waitForRebuild(rebuilt));
    ASSERT_TRUE(action->isVisible());
    saveInBothAppearances(view.get(), "birthday-list-blocked");
    action->click();
    // The dialog opened by the action is found and deleted here, which also closes it.
    PrivacyDialog* dialog = PrivacyDialog::current();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    delete dialog;

    // The old emission is cleared, so the wait below stands for the rebuild after unblocking.
    rebuilt.clear();
    store->setSendingBlocked(false);
    ASSERT_TRUE(waitForRebuild(rebuilt));
    EXPECT_FALSE(action->isVisible());
}

TEST_F(BirthdayListViewTest, BurstOfStoreChangesRebuildsOnce)
{
    load({person("bob", "Bob Stone", 3, 6)});
    show();
    QSignalSpy rebuilt(view.get(), &BirthdayListView::rebuilt);
    // Five change announcements in a row must give a single rebuild.
    for (int i = 0; i < 5; ++i)
        store->announceChange();
    ASSERT_TRUE(waitForRebuild(rebuilt));
    // Extra events are processed first, so a second rebuild would have happened before the count
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->rebuildPending()) << "nothing more to come";
    EXPECT_EQ(rebuilt.count(), 1);
}

TEST_F(BirthdayListViewTest, RebuildKeepsSearchSelectionAndThePersonInView)
{
    QList<RawContact> people;
    // 300 people, one day apart from 6 March. arg pads to three digits: i = 7 gives "Person 007".
    for (int i = 0; i < 300; ++i)
        people.append(person(QString("p%1").arg(i), QString("Person %1").arg(i, 3, 10, QChar('0')),
                             QDate(2026, 3, 6).addDays(i).month(), QDate(2026, 3, 6).addDays(i).day()));
    load(people);
    show();
    view->searchField()->setText("Person");
    QCoreApplication::processEvents(); // the layout follows the search
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    MonthGroupsView* months = view->monthGroups();
    // The month groups' top within the scrolled content turns scroll positions into the groups'
    // own coordinates.
    const int monthsTop = months->mapTo(view->scrollArea()->widget(), QPoint()).y();
    // 5 pixels below the visible top, in the groups' coordinates, lands inside the topmost visible
    // row. The pair holds that row's id and its top.
    const auto before = months->personAt(bar->value() - monthsTop + 5);
    ASSERT_TRUE(before);
    // The row's distance from the top of the viewport is what the rebuild must keep.
    const int offsetBefore = monthsTop + before->second - bar->value();
    months->select("p150");

    // A birthday today appears above the months, pushing everything down.
    people.prepend(person("new", "Person new", 3, 5));
    // The store's next refresh reads the fixture's fetched contacts, which now include a person
    // with a birthday today.
    fetched.contacts = people;
    QSignalSpy rebuilt(view.get(), &BirthdayListView::rebuilt);
    ASSERT_TRUE(waitFor(store->refresh()));
    ASSERT_TRUE(waitForRebuild(rebuilt));

    EXPECT_EQ(view->searchText(), "Person");
    EXPECT_EQ(view->todayCards().size(), 1);
    EXPECT_EQ(months->selectedID(), QString("p150"));
    // Looks up the same person's row after the rebuild.
    const std::optional<int> top = months->rowTop(before->first);
    ASSERT_TRUE(top);
    const int monthsTopAfter = months->mapTo(view->scrollArea()->widget(), QPoint()).y();
    // An equal offset means the view scrolled down by exactly the height added above the months.
    EXPECT_EQ(monthsTopAfter + *top - bar->value(), offsetBefore);
}

TEST_F(BirthdayListViewTest, RefreshIsOffWhileOneRuns)
{
    load({person("bob", "Bob Stone", 3, 6)});
    QPromise<ContactsService::Fetched> pending;
    bool holding = false;
    // The store is rebuilt over a readContacts that answers at once, or returns the pending
    // promise's future once holding is set.
    store.reset();
    auto deps = dependencies();
    deps.readContacts = [&](std::optional<QSet<QString>>) {
        if (holding)
            return pending.future();
        return QtFuture::makeReadyFuture(fetched);
    };
    store = std::make_unique<AppStore>(deps);
    show();
    holding = true;
    pending.start();
    // F5 in the search field starts a refresh that stays open until the promise finishes.
    QTest::keyClick(view->searchField(), Qt::Key_F5);
    EXPECT_FALSE(view->refreshAction()->isEnabled());
    view->refreshAction()->trigger(); // ignored while the first runs
    pending.addResult(fetched);
    pending.finish();
    // Finishing the promise completes the refresh, which enables the action again.
    EXPECT_TRUE(waitUntil([&] { return view->refreshAction()->isEnabled(); }));
}

TEST_F(BirthdayListViewTest, PeopleOpenByIdentifierAndTheirPageClosesWhenTheyGo)
{
    load({person("ann", "Ann Lee", 3, 5), person("bob", "Bob Stone", 3, 6), person("cy", "Cy Moss", 4, 2)});
    auto* list = new BirthdayListView(*store, presenterDependencies(), QString());
    NavigationStack stack(list);
    stack.resize(540, 700);
    stack.show();
    QCoreApplication::processEvents();
    QSignalSpy opened(list, &BirthdayListView::personOpened);

    // Ann opens from her today card's link, and Bob and Cy from a click 10 pixels into their rows.
    QTest::mouseClick(list->todayCards().value(0)->link(), Qt::LeftButton);
    MonthGroupsView* months = list->monthGroups();
    for (const char* id : {"bob", "cy"}) {
        const std::optional<int> top = months->rowTop(id);
        ASSERT_TRUE(top);
        QTest::mouseClick(months, Qt::LeftButton, {}, QPoint(100, *top + 10));
    }
    ASSERT_EQ(opened.count(), 3);
    EXPECT_EQ(opened.at(0).at(0).toString(), "ann");
    EXPECT_EQ(opened.at(1).at(0).toString(), "bob");
    EXPECT_EQ(opened.at(2).at(0).toString(), "cy");
    // The list page plus one page per opened person.
    EXPECT_EQ(stack.depth(), 4);

    // The page on top is Cy's; once Cy is gone from the store it closes.
    EXPECT_TRUE(showsText(stack.top(), "Cy Moss"));
    // Loading without Cy removes him, and his page, the one on top, closes.
    load({person("ann", "Ann Lee", 3, 5), person("bob", "Bob Stone", 3, 6)});
    EXPECT_EQ(stack.depth(), 3);
}

TEST_F(BirthdayListViewTest, UpNextAndRowsOpenFromTheKeyboard)
{
    load({person("bob", "Bob Stone", 3, 6), person("cy", "Cy Moss", 4, 2)});
    show();
    QSignalSpy opened(view.get(), &BirthdayListView::personOpened);
    // Space on the focused up-next card opens Bob.
    view->upNextCard()->setFocus();
    QTest::keyClick(view->upNextCard(), Qt::Key_Space);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.takeFirst().at(0).toString(), "bob");

    MonthGroupsView* months = view->monthGroups();
    months->setFocus();
    // The first Down selects Bob and the second selects Cy.
    QTest::keyClick(months, Qt::Key_Down);
    QTest::keyClick(months, Qt::Key_Down);
    EXPECT_EQ(months->selectedID(), QString("cy"));
    QTest::keyClick(months, Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), "cy");
}

// The painted month rows are read by a screen reader: the month groups are a list whose items are named after
// the people, with the date and the countdown as their description; the chosen row is the selected item.
TEST_F(BirthdayListViewTest, MonthRowsHaveAccessibleNamesAndRoles)
{
    load({person("bob", "Bob Stone", 3, 6), person("cy", "Cy Moss", 4, 2)});
    show();
    MonthGroupsView* months = view->monthGroups();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(months);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 2);
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* row = list->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->parent(), list);
        EXPECT_EQ(list->indexOfChild(row), i);
        names.append(row->text(QAccessible::Name));
        EXPECT_FALSE(row->text(QAccessible::Description).isEmpty());
    }
    EXPECT_EQ(names, (QStringList{"Bob Stone", "Cy Moss"}));
    // Bob's description ends with his countdown, "Tomorrow".
    EXPECT_TRUE(list->child(0)->text(QAccessible::Description).endsWith("Tomorrow"))
        << list->child(0)->text(QAccessible::Description).toStdString();

    months->setFocus();
    QTest::keyClick(months, Qt::Key_Down);
    EXPECT_TRUE(list->child(0)->state().selected);
    EXPECT_FALSE(list->child(1)->state().selected);
    // Hit-testing the centre of the first row returns that same row.
    const QRect first = list->child(0)->rect();
    EXPECT_EQ(list->childAt(first.center().x(), first.center().y()), list->child(0));

    // New content: the rows are read afresh.
    load({person("dee", "Dee Holt", 5, 1)});
    // The rebuild is coalesced, so the test waits until the single new row is read.
    ASSERT_TRUE(waitUntil([&] { return list->childCount() == 1; }));
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Dee Holt");
}

} // namespace
