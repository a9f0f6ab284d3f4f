/*
 * Checks how the app chooses what to show at two levels. `RootRouting` is pure: access and
 * settings give a route, and a sidebar selection gives a screen. `RootView` follows the store,
 * swapping its content when the route changes and keeping it otherwise, applying the appearance
 * and refreshing the store and then the family list when the window becomes active. `MainView`
 * holds the sidebar and a detail `NavigationStack` that each selection rebuilds. Screens are
 * mostly named labels, so a widget's object name tells which route or item is shown. The last test
 * uses the real screens the app builds.
 */
#include "app/MainView.h"
#include "ui-kit/NavigationStack.h"
#include "app/RootRouting.h"
#include "app/RootView.h"
#include "screens/birthdays/BirthdayListView.h"
#include "store/AppStoreTestFixture.h"
#include "support/ContrastCheck.h"
#include "ui-kit/Appearance.h"

#include <QMenu>
#include <QMenuBar>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>

namespace {

using Route = RootRouting::Route;

// Contacts access is checked first: without it the route is always onboarding, whatever the setup
// flag says.
TEST(RootRoutingTest, RoutesOnContactsAccessThenOnFinishedSetup)
{
    struct Case {
        bool authorized;
        std::optional<bool> hasCompletedSetup;
        Route route;
    };
    // With access, only a setup flag of exactly true gives main; an absent flag counts as not
    // done.
    const QList<Case> cases = {
        {false, std::nullopt, Route::onboarding},
        {false, false, Route::onboarding},
        {false, true, Route::onboarding}, // access lost after setup: back to onboarding
        {true, std::nullopt, Route::deliverySetup},
        {true, false, Route::deliverySetup},
        {true, true, Route::main},
    };
    for (const Case& c : cases) {
        AppSettings settings;
        settings.hasCompletedSetup = c.hasCompletedSetup;
        EXPECT_EQ(RootRouting::route(c.authorized, settings), c.route)
            << c.authorized << " " << (c.hasCompletedSetup ? int(*c.hasCompletedSetup) : -1);
    }
}

// No selection falls back to the birthday list. Every real item maps to its own screen.
TEST(RootRoutingTest, NoSelectionShowsTheBirthdayList)
{
    EXPECT_EQ(RootRouting::screen(std::nullopt), SidebarItem::birthdays);
    for (SidebarItem item : allSidebarItems())
        EXPECT_EQ(RootRouting::screen(item), item);
}

// A screen that names what it stands for, so a test can tell which one is shown.
QWidget* labelled(const QString& name)
{
    // The label shows the name as well, which helps when a screenshot or a failure is read by eye.
    auto* widget = new QLabel(name);
    widget->setObjectName(name);
    return widget;
}

// Gives each route the object name the routing tests compare against.
QString routeName(Route route)
{
    switch (route) {
    case Route::onboarding: return QStringLiteral("onboarding");
    case Route::deliverySetup: return QStringLiteral("deliverySetup");
    case Route::main: return QStringLiteral("main");
    }
    // Reached only for a value outside the enum's cases, which then yields an empty name.
    return {};
}

// `calls` keeps the order of the refreshes, and `applied` each appearance handed to the view, so
// tests can compare whole sequences.
class RootViewTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;
    QStringList calls;
    QList<AppAppearance> applied;

    std::unique_ptr<RootView> makeView()
    {
        store = makeStore();
        RootView::Dependencies deps;
        // The store refresh is the real one, so route changes in the tests come from the store's
        // own state.
        deps.refreshStore = [this] {
            calls.append("store");
            return store->refresh();
        };
        deps.refreshFamily = [this] {
            calls.append("family");
            return QtFuture::makeReadyFuture();
        };
        deps.applyAppearance = [this](AppAppearance appearance) { applied.append(appearance); };
        // Each route's screen is a label named after the route, so `content()->objectName()` tells
        // which route the view is on.
        deps.makeScreen = [](Route route, AppStore&) { return labelled(routeName(route)); };
        return std::make_unique<RootView>(*store, deps);
    }

    // Settings are copied, changed in one field and written back whole, so the store announces a
    // change that the view reacts to.
    void setCompletedSetup(std::optional<bool> done)
    {
        AppSettings settings = store->settings();
        settings.hasCompletedSetup = done;
        store->setSettings(settings);
    }

    // Absent means follow the system, as the appearance test below relies on.
    void setAppearance(std::optional<AppAppearance> appearance)
    {
        AppSettings settings = store->settings();
        settings.appearanceRaw = appearance;
        store->setSettings(settings);
    }
};

TEST_F(RootViewTest, FollowsTheStoreFromOnboardingToTheMainViewAndBack)
{
    consents.setContactsStatus(ContactsAuthorization::notDetermined);
    auto view = makeView();
    EXPECT_EQ(view->content()->objectName(), "onboarding");

    consents.setContactsStatus(ContactsAuthorization::authorized);
    // The new status takes effect only once a refresh has finished, so the test waits for it.
    ASSERT_TRUE(waitFor(store->refresh()));
    EXPECT_EQ(view->content()->objectName(), "deliverySetup");

    QWidget* setup = view->content();
    // The route is unchanged here, so the same widget stays in place rather than being rebuilt.
    setCompletedSetup(false);
    EXPECT_EQ(view->content(), setup); // same route: the screen is kept

    setCompletedSetup(true);
    EXPECT_EQ(view->content()->objectName(), "main");

    // Losing access after setup takes the window back to onboarding, as the routing table
    // requires.
    consents.setContactsStatus(ContactsAuthorization::denied);
    ASSERT_TRUE(waitFor(store->refresh()));
    EXPECT_EQ(view->content()->objectName(), "onboarding");
}

// An "&" in a menu item's text marks its mnemonic: the item must read "Privacy & Security…", not "Privacy
// _Security…" with S underlined.
TEST_F(RootViewTest, TheAppMenuReadsAsWrittenWithoutStrayMnemonics)
{
    // Every menu in the bar is walked, so a stray mnemonic in any item fails the test.
    auto view = makeView();
    QMenuBar* bar = view->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QStringList items;
    for (QAction* menu : bar->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (item->isSeparator())
                continue;
            // The text is copied first because `replace` changes the string it works on. A doubled
            // "&&" is read as one literal ampersand.
            items.append(QString(item->text()).replace(QStringLiteral("&&"), QStringLiteral("&")));
            // An empty mnemonic means no single "&" is left to mark a key.
            EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty()) << item->text().toStdString();
        }
    }
    EXPECT_TRUE(items.contains(QStringLiteral("Privacy & Security…"))) << items.join(" | ").toStdString();
}

// The appearance is applied on first show, not at construction.
TEST_F(RootViewTest, AppliesTheAppearanceWhenFirstShownAndOnEveryChange)
{
    auto view = makeView();
    setAppearance(AppAppearance::dark);
    EXPECT_TRUE(applied.isEmpty()); // not shown yet

    view->show();
    EXPECT_EQ(applied, QList<AppAppearance>{AppAppearance::dark});
    // Hiding and showing again applies nothing new; only the first show counts.
    view->hide();
    view->show();
    EXPECT_EQ(applied.size(), 1);

    setCompletedSetup(true); // another setting: nothing to apply
    EXPECT_EQ(applied.size(), 1);
    // Clearing the setting applies `system`, which is the second entry of the expected list.
    setAppearance(std::nullopt); // absent is the system's
    setAppearance(AppAppearance::light);
    EXPECT_EQ(applied, (QList<AppAppearance>{AppAppearance::dark, AppAppearance::system, AppAppearance::light}));
}

// The refreshes may finish later, so the test waits for them and then compares the exact order:
// the store first, then the family list.
TEST_F(RootViewTest, BecomingActiveRefreshesTheStoreThenTheFamilyList)
{
    auto view = makeView();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // `>= 2` leaves room for extra calls, which the exact comparison then rejects.
    ASSERT_TRUE(waitUntil([&] { return calls.size() >= 2; }));
    EXPECT_EQ(calls, (QStringList{"store", "family"}));

    // Another window taking over refreshes nothing; coming back refreshes once more.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Lets any stray refresh arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.size(), 2);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Coming back adds one more store-then-family pair; the events after the wait let a third pair
    // show up and fail the comparison.
    ASSERT_TRUE(waitUntil([&] { return calls.size() >= 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, (QStringList{"store", "family", "store", "family"}));
}

class MainViewTest : public StoreTest {};

// The rows follow the order of `allSidebarItems`, which the symbol check below uses index by
// index.
TEST_F(MainViewTest, SidebarRowsInOrderWithTheirSymbolsAndTheMissingBirthdaysBadge)
{
    auto store = makeStore();
    MainView view(*store, [](SidebarItem item, AppStore&) { return labelled(sidebarLabel(item)); });

    const QList<std::pair<QString, QString>> rows = {
        {"Birthdays", "birthday.cake"}, {"Holidays", "gift"},        {"Family Birthdays", "person.2"},
        {"Add Birthdays", "person.crop.circle.badge.plus"},          {"Sent", "paperplane"},
        {"Away Mode", "airplane"},      {"Settings", "gearshape"},
    };
    // The sidebar has as many rows as the table, so no item is missing or added.
    ASSERT_EQ(view.sidebar()->count(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(view.sidebar()->item(i)->text(), rows.at(i).first);
        EXPECT_EQ(sidebarSymbol(allSidebarItems().at(i)), rows.at(i).second);
    }
    EXPECT_GE(view.sidebar()->minimumWidth(), MainView::sidebarMinimumWidth);

    // Row 3 is Add Birthdays, following the order of the table above.
    QListWidgetItem* add = view.sidebar()->item(3);
    EXPECT_EQ(add->data(MainView::badgeRole).toInt(), 0);
    // Ann and Bob have no birthday and use the helper's default phones; Cat has no phone and Dan
    // has a birthday. Only Ann and Bob count, so the badge reads 2.
    loadContacts(*store, {rawContact("ann", "Ann Adams", std::nullopt), rawContact("bob", "Bob Brown", std::nullopt),
                          rawContact("cat", "Cat Cole", std::nullopt, {}), // no phone: not missing
                          rawContact("dan", "Dan Dale", monthDay(6, 1))});
    // The badge follows the store at once, without running the event loop.
    EXPECT_EQ(add->data(MainView::badgeRole).toInt(), 2);
}

// Window widths of 720, 900 and 1600 each leave the sidebar at exactly its ideal width, so extra
// room goes to the detail column.
TEST_F(MainViewTest, TheSidebarOpensAtItsIdealWidthWhateverTheWindowsWidth)
{
    auto store = makeStore();
    for (int windowWidth : {720, 900, 1600}) {
        // Shown inside the window, as the route brings it, and on its own.
        RootView::Dependencies deps;
        deps.refreshStore = [] { return QtFuture::makeReadyFuture(); };
        deps.applyAppearance = [](AppAppearance) {};
        deps.makeScreen = [](RootRouting::Route, AppStore& s) {
            return new MainView(s, [](SidebarItem item, AppStore&) { return labelled(sidebarLabel(item)); });
        };
        RootView window(*store, deps);
        window.resize(windowWidth, 600);
        window.show();
        QCoreApplication::processEvents();
        auto* view = qobject_cast<MainView*>(window.content());
        ASSERT_NE(view, nullptr);
        // Read after one pass of events so the layout has been done.
        EXPECT_EQ(view->sidebar()->width(), MainView::sidebarIdealWidth) << windowWidth;

        // Another screen in the detail column leaves the sidebar as it was.
        view->select(SidebarItem::settings);
        QCoreApplication::processEvents();
        EXPECT_EQ(view->sidebar()->width(), MainView::sidebarIdealWidth) << windowWidth;
    }
}

// A new view starts on the Birthdays item and screen.
TEST_F(MainViewTest, EachSelectionStartsAFreshStackAndNoSelectionShowsTheBirthdays)
{
    auto store = makeStore();
    MainView view(*store, [](SidebarItem item, AppStore&) { return labelled(sidebarLabel(item)); });
    EXPECT_EQ(view.selection(), SidebarItem::birthdays);
    EXPECT_EQ(view.detail()->root()->objectName(), "Birthdays");

    view.select(SidebarItem::settings);
    EXPECT_EQ(view.detail()->root()->objectName(), "Settings");
    view.detail()->push(labelled("pushed page"));
    EXPECT_EQ(view.detail()->top()->objectName(), "pushed page");

    // Going away and back rebuilds the stack: the pushed page is gone and the depth is 1 again.
    view.select(SidebarItem::sent);
    view.select(SidebarItem::settings);
    EXPECT_EQ(view.detail()->depth(), 1);
    EXPECT_EQ(view.detail()->currentWidget()->objectName(), "Settings");

    // Clearing the selection leaves it empty but still shows the Birthdays screen in the detail
    // column.
    view.select(std::nullopt);
    EXPECT_EQ(view.selection(), std::nullopt);
    EXPECT_EQ(view.detail()->currentWidget()->objectName(), "Birthdays");
}

// The ring is found by comparing the row drawn with and without focus, in both light and dark
// appearances.
TEST_F(MainViewTest, TheSidebarsFocusShowsAsARingOnItsRow)
{
    auto store = makeStore();
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::apply(appearance);
        SCOPED_TRACE(rawValue(appearance).toStdString());
        MainView view(*store, [](SidebarItem item, AppStore&) { return labelled(sidebarLabel(item)); });
        view.resize(900, 600);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        QListWidget* sidebar = view.sidebar();
        // The current row, once chosen (on the selection) and once only current (on the sidebar).
        for (bool selected : {true, false}) {
            SCOPED_TRACE(selected ? "selected" : "current only");
            // `Clear` leaves row 2 current but unselected, so the ring has to show in that state
            // too.
            sidebar->setCurrentRow(2, selected ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear);
            sidebar->setFocus();
            QCoreApplication::processEvents();
            ASSERT_EQ(sidebar->currentRow(), 2);
            // Both images come from the same rectangle, so any pixel that differs was changed by
            // focus alone.
            const QRect row = sidebar->visualItemRect(sidebar->currentItem());
            const QImage focused = sidebar->viewport()->grab(row).toImage();
            sidebar->clearFocus();
            QCoreApplication::processEvents();
            const QImage unfocused = sidebar->viewport()->grab(row).toImage();
            // The background is sampled two pixels in from the left, at mid-height, from the
            // unfocused image.
            const QColor behind = unfocused.pixelColor(2, unfocused.height() / 2);
            // Starting at 1, the lowest contrast ratio there is, means a row with no changed
            // pixels fails the 3.0 check.
            double strongest = 1;
            int changed = 0;
            for (int y = 0; y < focused.height(); ++y) {
                for (int x = 0; x < focused.width(); ++x) {
                    if (focused.pixel(x, y) == unfocused.pixel(x, y))
                        continue;
                    ++changed;
                    strongest = std::max(strongest, ContrastCheck::ratio(focused.pixelColor(x, y), behind));
                }
            }
            // The changed pixels must cover at least the row's width plus its height: a row 200 by
            // 30 needs 230, about half of a one-pixel ring around it.
            EXPECT_GE(changed, row.width() + row.height());
            // Only the strongest changed pixel has to reach a ratio of 3 against the sampled
            // background.
            EXPECT_GE(strongest, 3.0);
        }
    }
    // The appearance applies to the whole application, so it is reset for the tests that follow.
    Appearance::apply(AppAppearance::system);
}

// Built with no screen factory, the view uses the app's own screens, and the root screen is the
// real birthday list.
TEST_F(MainViewTest, PlacesTheAppScreens)
{
    auto store = makeStore();
    loadContacts(*store, {rawContact("ann", "Ann Adams", monthDay(3, 5)), rawContact("bob", "Bob Brown", monthDay(3, 7))});
    MainView view(*store);
    auto* list = qobject_cast<BirthdayListView*>(view.detail()->root());
    ASSERT_NE(list, nullptr);
    // Ann's birthday falls on the clock's month and day, so she is listed today; Bob's falls two
    // days later, so he appears under the months.
    ASSERT_EQ(list->content().today.size(), 1);
    EXPECT_EQ(list->content().today.first().name, "Ann Adams");
    ASSERT_EQ(list->content().months.size(), 1);
    // A month lists people as keys into `contacts`, which `at` looks up to reach Bob's full name.
    EXPECT_EQ(list->content().contacts.at(list->content().months.first().people.first()).fullName, "Bob Brown");

    // Every item has a screen, and a page pushed by a screen lands on its stack.
    for (SidebarItem item : allSidebarItems()) {
        view.select(item);
        ASSERT_NE(view.detail()->root(), nullptr);
        // `NavigationStack::of` finds the stack that holds a widget, so a page that screen pushes
        // lands in the view's own detail stack.
        EXPECT_EQ(NavigationStack::of(view.detail()->root()), view.detail());
    }
}

} // namespace
