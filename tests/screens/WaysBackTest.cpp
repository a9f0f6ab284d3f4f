// Every page pushed over another has the same way back: the Back button, Alt+Left and Escape each take it
// off and show the page below; the same screen as a root shows no Back button and its keys do nothing.

#include "screens/birthdays/AddBirthdaysView.h"
#include "screens/birthdays/ContactAccountsView.h"
#include "screens/birthdays/ContactDetailView.h"
#include "screens/birthdays/FeedbackKitView.h"
#include "screens/holidays/HolidaysView.h"
#include "screens/holidays/SortPeoplePresenter.h"
#include "screens/holidays/SortPeopleView.h"
#include "ui-kit/Appearance.h"
#include "ui-kit/BackButton.h"
#include "ui-kit/NavigationStack.h"
#include "ui-kit/SearchField.h"

#include "HolidayScreensFixture.h"
#include "support/FocusCheck.h"
#include "support/LayoutCheck.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

// Shortcuts act only in the active window.
void activate(QWidget* window)
{
    // Raising a window is asynchronous, so the wait is needed before any key click. A timeout only
    // fails the expectation, and the fallback below still runs.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    // The offscreen platform may still hold a closed window of the same test as the active one.
    if (QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
    // A test that goes on without an active window fails here, rather than at a later key click
    // whose shortcut never fires.
    EXPECT_EQ(QApplication::activeWindow(), window);
}

// Builds on HolidayScreensTest, which supplies the store, holidays and circles and the holiday
// lookup that the page factories read.
class WaysBackTest : public HolidayScreensTest {
public:
    // Each Page pairs a trace label with a factory, so every case builds a fresh widget for its
    // own window instead of sharing one.
    struct Page {
        const char* name;
        std::function<QWidget*()> make;
    };

    // The list is rebuilt on each call. The lambdas capture this, so they read the current test's
    // fixture state. Every test loop below covers all six pages.
    QList<Page> pages()
    {
        return {
            {"person page", [this] { return new ContactDetailView(*store, "1"); }},
            {"add birthdays", [this] { return new AddBirthdaysView(*store); }},
            {"contact accounts", [this] { return new ContactAccountsView(*store); }},
            {"feedback",
             [] {
                 // Needs no fixture data. Its callback returns an already finished future holding
                 // no value, so the page can be opened and left without waiting on anything.
                 return new FeedbackKitView("Quellory", {"Other"},
                                            [](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); });
             }},
            {"holiday detail", [this] { return HolidaysView::makeDetail(holiday("christmas"), *holidays, *circles, *store); }},
            {"sort people", [this] { return HolidaysView::makeSortPeople(*circles, *store); }},
        };
    }

    void SetUp() override
    {
        // The base fixture runs first, because the store it creates must exist before contacts are
        // loaded into it.
        HolidayScreensTest::SetUp();
        // The person page is built for id "1", so that contact has to be in the store before any
        // page factory runs.
        loadContacts(*store, {rawContact("1", "Ann Lee", monthDay(12, 24), {mobile("+1 555 010 0001")}),
                              person("2", "Bo Park")});
    }

    // A window holding a stack over a plain root, shown and active so that its shortcuts act.
    struct Window {
        QWidget window;
        // The stack is parented to the window, which owns it and destroys it. Its root is a plain
        // label, so a depth of 1 means that only the root remains.
        NavigationStack* stack = new NavigationStack(new QLabel("Root"), &window);
        Window()
        {
            // The window has no layout, so the stack is sized by hand to match the window's
            // minimum main size.
            window.resize(LayoutCheck::mainWindowMinimum);
            stack->resize(window.size());
            window.show();
            activate(&window);
        }
        QWidget* push(QWidget* page)
        {
            stack->push(page);
            // Lets the push's queued work, such as showing and focusing the page, happen before
            // the caller inspects focus or sends keys.
            QCoreApplication::processEvents();
            // Activation is taken again after the push so that the key clicks in each case reach
            // the window's shortcuts.
            activate(&window);
            return page;
        }
    };
};

// Six pages times three ways gives 18 cases, each in a new Window, so no focus or stack state
// carries from one case to the next.
TEST_F(WaysBackTest, BackButtonAltLeftAndEscapeEachLeaveEveryPushedPage)
{
    using Leave = std::function<void(QWidget*)>;
    // The key ways are sent to the page's top-level window rather than to a focused child, so the
    // window-level shortcut has to catch them.
    const QList<std::pair<const char*, Leave>> ways = {
        {"Back button", [](QWidget* page) { QTest::mouseClick(page->findChild<BackButton*>(), Qt::LeftButton); }},
        {"Alt+Left", [](QWidget* page) { QTest::keyClick(page->window(), Qt::Key_Left, Qt::AltModifier); }},
        {"Escape", [](QWidget* page) { QTest::keyClick(page->window(), Qt::Key_Escape); }},
    };
    for (const Page& page : pages()) {
        for (const auto& [way, leave] : ways) {
            SCOPED_TRACE(std::string(page.name) + ", " + way);
            Window window;
            QWidget* pushed = window.push(page.make());
            const QList<BackButton*> buttons = pushed->findChildren<BackButton*>();
            // Exactly one Back button: a nested view that brought its own would make two, and the
            // click below would hit whichever findChild returns first.
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_TRUE(buttons.first()->isVisible());
            EXPECT_EQ(buttons.first()->text(), "Back");
            leave(pushed);
            QCoreApplication::processEvents();
            // A depth of 1 means the pushed page was popped and only the root label is left.
            EXPECT_EQ(window.stack->depth(), 1);
        }
    }
}

TEST_F(WaysBackTest, OpeningAPageTakesTheKeyboardAndGoingBackReturnsIt)
{
    using Leave = std::function<void(QWidget*)>;
    // Escape goes to whatever widget holds focus, as a real key press would, so any child that
    // consumes Escape would block the way back here.
    const QList<std::pair<const char*, Leave>> ways = {
        {"Escape", [](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"Back button", [](QWidget* page) { QTest::mouseClick(page->findChild<BackButton*>(), Qt::LeftButton); }},
    };
    for (const Page& page : pages()) {
        for (const auto& [way, leave] : ways) {
            SCOPED_TRACE(std::string(page.name) + ", " + way);
            // The row that opens the page holds the keyboard, as the sidebar or a card would.
            Window window;
            // A child of the root, so it is the focus the stack must hand back when the page is
            // popped.
            auto* opener = new QPushButton("Open", window.stack->root());
            opener->show();
            opener->setFocus();
            ASSERT_TRUE(opener->hasFocus());
            QWidget* pushed = window.push(page.make());
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            // On failure, the class name of the widget that kept focus is printed.
            EXPECT_TRUE(focused == pushed || pushed->isAncestorOf(focused)) << focused->metaObject()->className();
            if (std::string(page.name) == "add birthdays") {
                // On this page, focus must go specifically to its search field, not just to
                // anything inside the page.
                EXPECT_EQ(focused, pushed->findChild<SearchField*>());
            }
            leave(pushed);
            QCoreApplication::processEvents();
            ASSERT_EQ(window.stack->depth(), 1);
            EXPECT_TRUE(opener->hasFocus());
        }
    }
}

TEST_F(WaysBackTest, EveryTabStopOfAPushedPageShowsItsFocus)
{
    // Each page is checked under both light and dark appearance, since a focus indicator can show
    // in one palette and vanish in the other.
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::apply(appearance);
        for (const Page& page : pages()) {
            SCOPED_TRACE(std::string(page.name) + ", " + rawValue(appearance).toStdString());
            Window window;
            window.push(page.make());
            // The result is compared with an empty list, so a failure prints whatever FocusCheck
            // returned for the offending stops.
            EXPECT_EQ(FocusCheck::stopsWithoutFocus(&window.window), QStringList());
        }
    }
    // Reset after the loops, so later tests in the same process don't run under the last
    // appearance applied.
    Appearance::apply(AppAppearance::system);
}

TEST_F(WaysBackTest, APageOpenedWhileTheKeyboardIsElsewhereLeavesItThere)
{
    Window window;
    // A separate top-level window that is made active, so the stack's window is not the active one
    // when the page is pushed.
    QLineEdit elsewhere;
    elsewhere.show();
    activate(&elsewhere);
    elsewhere.setFocus();
    ASSERT_TRUE(elsewhere.hasFocus());
    // A page with a field of its own that could take the keyboard.
    window.stack->push(new QLineEdit);
    // The push goes to the stack directly rather than through Window::push, which would reactivate
    // the stack's window and defeat the case.
    QCoreApplication::processEvents();
    EXPECT_TRUE(elsewhere.hasFocus());
}

TEST_F(WaysBackTest, AsARootTheScreenShowsNoWayBackAndItsKeysDoNothing)
{
    for (const Page& page : pages()) {
        SCOPED_TRACE(page.name);
        QWidget window;
        // The page becomes the stack's root, so there is nothing below it to go back to.
        auto* stack = new NavigationStack(page.make(), &window);
        window.resize(LayoutCheck::mainWindowMinimum);
        stack->resize(window.size());
        window.show();
        activate(&window);
        QCoreApplication::processEvents();
        // The page still contains its Back button; as root it has to be hidden rather than absent.
        EXPECT_FALSE(stack->root()->findChild<BackButton*>()->isVisible());
        QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier);
        QTest::keyClick(&window, Qt::Key_Escape);
        // Both keys were sent to the window, yet the depth stays 1: the root is never popped.
        EXPECT_EQ(stack->depth(), 1);
    }
}

TEST_F(WaysBackTest, AltLeftOnSortPeopleGoesBackAndFilesNoOne)
{
    Window window;
    // The cast relies on makeSortPeople building a SortPeopleView.
    auto* sort = static_cast<SortPeopleView*>(window.push(HolidaysView::makeSortPeople(*circles, *store)));
    ASSERT_TRUE(sort->hasFocus() || sort->isAncestorOf(QApplication::focusWidget()));
    // Other modifiers with an arrow file no one either, and leave the page where it is.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::ShiftModifier);
    // Sent to the focused widget inside the page, so the page's own arrow-key handling sees
    // Alt+Left before the window shortcut does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
    // A filing is noted at the key press, before it is made: none was.
    EXPECT_TRUE(sort->presenter().history().isEmpty());
    // The Alt+Left above popped the page back to the root.
    EXPECT_EQ(window.stack->depth(), 1);
    // Neither an assignment nor a skip reached the circles from any of the three arrow presses.
    EXPECT_TRUE(circles->assigned().isEmpty());
    EXPECT_TRUE(circles->skipped().isEmpty());
}

TEST_F(WaysBackTest, EscapeInASearchClearsItFirstAndLeavesThePageOnlyWhenEmpty)
{
    Window window;
    QWidget* page = window.push(new AddBirthdaysView(*store));
    auto* search = page->findChild<SearchField*>();
    ASSERT_TRUE(search);
    search->setFocus();
    // Typing text makes the field non-empty, so the first Escape has something to clear.
    QTest::keyClicks(search, "Bo");
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(search->text(), "");
    // The first Escape only emptied the field; the page is still on the stack.
    EXPECT_EQ(window.stack->depth(), 2);
    QTest::keyClick(search, Qt::Key_Escape);
    // With the field already empty, Escape falls through to the page's way back.
    EXPECT_EQ(window.stack->depth(), 1);
}

} // namespace
