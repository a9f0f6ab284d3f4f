/*
 * Draws MenuBarModel's items into this menu and wires the interactive ones back to the store or
 * the window callback. The menu is rebuilt on construction, before each opening, and after store
 * changes through a queued rebuild that merges repeated changes. Each rebuild clears all actions
 * first, so no action or connection carries over from an earlier build.
 */
#include "app/MenuBarView.h"

#include "app/MenuBarModel.h"
#include "store/AppStore.h"
#include "ui-kit/Typography.h"

#include <QApplication>

MenuBarView::MenuBarView(AppStore& store, std::function<void()> openWindow, QWidget* parent)
    : QMenu(parent), m_store(store), m_openWindow(std::move(openWindow))
{
    setTitle(QStringLiteral("Quellory"));
    // Rebuilding before each opening keeps day counts and statuses current with the store's clock,
    // even when the store itself has not changed.
    connect(this, &QMenu::aboutToShow, this, &MenuBarView::rebuild);
    // Queued: a change often comes from one of this menu's own actions, which must outlive its signal.
    connect(&m_store, &AppStore::changed, this, &MenuBarView::scheduleRebuild);
    rebuild();
}

void MenuBarView::scheduleRebuild()
{
    // Several store changes before the event loop runs collapse into one rebuild; rebuild clears
    // the flag again.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, &MenuBarView::rebuild, Qt::QueuedConnection);
}

void MenuBarView::rebuild()
{
    using Kind = MenuBarModel::Item::Kind;
    m_rebuildPending = false;
    clear();
    for (const MenuBarModel::Item& item : MenuBarModel::build(m_store)) {
        switch (item.kind) {
        case Kind::separator:
            addSeparator();
            break;
        case Kind::header: {
            QAction* action = addAction(item.text);
            action->setFont(Typography::font(Typography::Style::headline, font()));
            action->setEnabled(false);
            break;
        }
        case Kind::line:
            addAction(item.text)->setEnabled(false);
            break;
        case Kind::sendingSwitch: {
            QAction* action = addAction(item.text);
            action->setCheckable(true);
            action->setChecked(item.checked);
            // The guard skips writes that would leave the setting as it is, so the store is not
            // changed for nothing.
            connect(action, &QAction::toggled, this, [this](bool on) {
                AppSettings settings = m_store.settings();
                if (settings.sendingEnabled == on)
                    return;
                settings.sendingEnabled = on;
                m_store.setSettings(settings);
            });
            break;
        }
        case Kind::openWindow:
            connect(addAction(item.text), &QAction::triggered, this, [this] {
                if (m_openWindow)
                    m_openWindow();
            });
            break;
        case Kind::quit: {
            QAction* action = addAction(item.text);
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
            action->setMenuRole(QAction::QuitRole);
            // Queued, so the quit happens after the triggering action's handler has returned.
            connect(action, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            break;
        }
        }
    }
}
