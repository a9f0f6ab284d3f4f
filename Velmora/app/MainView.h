#pragma once

#include "app/SidebarItem.h"

#include <QWidget>
#include <functional>
#include <optional>

class AppStore;
class NavigationStack;
class QListWidget;
class QSplitter;

// The main window proper: a sidebar of the app's screens and a detail column showing the selected one in
// its own navigation stack. Choosing another sidebar item starts a fresh stack, dropping pushed pages.
class MainView : public QWidget {
    Q_OBJECT

public:
    // Builds the root screen of an item; the default places the app's screens.
    using ScreenFactory = std::function<QWidget*(SidebarItem, AppStore&)>;

    static constexpr int sidebarMinimumWidth = 180;
    static constexpr int sidebarIdealWidth = 210;
    // Item data role holding a row's badge count (0: no badge).
    static constexpr int badgeRole = Qt::UserRole + 1;
    static constexpr int itemRole = Qt::UserRole + 2;

    explicit MainView(AppStore& store, QWidget* parent = nullptr);
    MainView(AppStore& store, ScreenFactory makeScreen, QWidget* parent = nullptr);

    static QWidget* makeAppScreen(SidebarItem item, AppStore& store);

    std::optional<SidebarItem> selection() const { return m_selection; }
    // Selects the row (none: clears the selection).
    void select(std::optional<SidebarItem> item);

    QListWidget* sidebar() const { return m_sidebar; }
    NavigationStack* detail() const { return m_detail; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void selectionChanged();
    void showDetail();
    void showFamilySettings();
    void updateBadge();

    AppStore& m_store;
    ScreenFactory m_makeScreen;
    QSplitter* m_splitter;
    QListWidget* m_sidebar;
    NavigationStack* m_detail = nullptr;
    std::optional<SidebarItem> m_selection = SidebarItem::birthdays;
    bool m_sidebarMoved = false;
};
