#pragma once

#include <QMenu>
#include <functional>

class AppStore;

// The tray icon's menu: today's birthdays and their status, the next few, the sending switch, and the
// commands that bring the window back and quit. Rebuilt from the store whenever it changes and before it
// opens.
class MenuBarView : public QMenu {
    Q_OBJECT

public:
    // openWindow shows the main window (making a new one when it was closed) and brings it to the front.
    MenuBarView(AppStore& store, std::function<void()> openWindow, QWidget* parent = nullptr);

    void rebuild();

private:
    void scheduleRebuild();

    AppStore& m_store;
    std::function<void()> m_openWindow;
    bool m_rebuildPending = false;
};
