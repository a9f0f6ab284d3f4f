#pragma once

#include "app/MainView.h"
#include "app/RootView.h"
#include "support/LayoutCheck.h"
#include "ui-kit/NavigationStack.h"

#include <QCoreApplication>
#include <QFuture>
#include <functional>
#include <memory>

// The main window as the user has it (menu bar, sidebar, detail column) at a given size, with the screen
// under test as the detail column's page: the room a screen really gets, for layout checks. The screen is
// the root of the column, or pushed over a plain root (as Sort people is) when push is true.
class InMainWindow {
public:
    InMainWindow(AppStore& store, std::function<QWidget*()> screen, bool push = false,
                 QSize size = LayoutCheck::mainWindowMinimum)
    {
        RootView::Dependencies deps;
        deps.refreshStore = [] { return QtFuture::makeReadyFuture(); };
        deps.applyAppearance = [](AppAppearance) {};
        deps.makeScreen = [screen, push](RootRouting::Route, AppStore& s) -> QWidget* {
            return new MainView(s, [screen, push](SidebarItem item, AppStore&) {
                return item == SidebarItem::birthdays && !push ? screen() : new QWidget;
            });
        };
        window = std::make_unique<RootView>(store, deps);
        window->resize(size);
        window->show();
        if (push)
            main()->detail()->push(screen());
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    MainView* main() const { return static_cast<MainView*>(window->content()); }
    // The screen under test as it is shown now.
    QWidget* page() const { return main()->detail()->top(); }

    std::unique_ptr<RootView> window;
};
