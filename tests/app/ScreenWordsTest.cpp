// What the main window says on each of its screens is true on this computer: it names this computer, the
// phone paired through KDE Connect and our own Privacy & Security dialog, never another platform's devices,
// apps or settings. Also the pages a link opens (a person, a holiday).

#include "app/MainView.h"
#include "screens/BirthdayListFixture.h"
#include "screens/birthdays/BirthdayListView.h"
#include "support/ScreenWords.h"
#include "support/WaitUntil.h"
#include "ui-kit/NavigationStack.h"

namespace {

class ScreenWordsTest : public BirthdayListTest {};

TEST_F(ScreenWordsTest, EveryScreenOfTheMainWindowSpeaksOfThisComputer)
{
    clock.set(utc(2026, 3, 5, 8));
    load({person("ann", "Ann Lee", 3, 5), person("bo", "Bo Park", 6, 1),
          rawContact(QStringLiteral("max"), QStringLiteral("Max Dune"), std::nullopt, {mobile("555 010 0101")})});
    // Ann's text went out with no phone chosen: kept on this computer.
    store->recordSend(dueTextFor(QStringLiteral("ann")), true, std::nullopt, clock.now());
    MainView window(*store, [this](SidebarItem item, AppStore& s) -> QWidget* {
        if (item == SidebarItem::birthdays)
            return new BirthdayListView(s, presenterDependencies(), QString());
        return MainView::makeAppScreen(item, s);
    });
    window.resize(900, 680);
    window.show();
    for (SidebarItem item : allSidebarItems()) {
        window.select(item);
        QWidget* screen = window.detail()->root();
        ASSERT_TRUE(serveEventsUntil([&] { return screen->isVisible(); }));
        SCOPED_TRACE(screen->metaObject()->className());
        EXPECT_EQ(ScreenWords::untrueHere(&window), QStringList());
        // The first page a link of the screen opens.
        for (QWidget* widget : screen->findChildren<QWidget*>()) {
            if (!widget->inherits("LinkArea") || !widget->isVisibleTo(screen))
                continue;
            QMetaObject::invokeMethod(widget, "activated");
            if (!serveEventsUntil([&] { return window.detail()->depth() == 2; }))
                break;
            QWidget* page = window.detail()->top();
            SCOPED_TRACE(page->metaObject()->className());
            ASSERT_TRUE(serveEventsUntil([&] { return page->isVisible(); }));
            EXPECT_EQ(ScreenWords::untrueHere(&window), QStringList());
            window.detail()->pop();
            break;
        }
    }
}

} // namespace
