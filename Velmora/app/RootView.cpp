/*
 * Hosts one screen at a time under a menu bar, with the screen chosen by RootRouting from the
 * store's state. Replaceable behaviour comes in through Dependencies, and each empty entry except
 * refreshFamily gets a default. Store changes reroute and, once the window has been shown, reapply
 * a changed appearance; the first show applies the appearance. Each change to the active window
 * refreshes the store and then, when set, the family list.
 */
#include "app/RootView.h"

#include "app/DeliverySetupView.h"
#include "app/MainView.h"
#include "app/OnboardingView.h"
#include "platform/ContinueIn.h"
#include "platform/PrivacyDialog.h"
#include "store/AppStore.h"
#include "ui-kit/Appearance.h"
#include "ui-kit/Theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

RootView::RootView(AppStore& store, QWidget* parent) : RootView(store, Dependencies{}, parent) {}

RootView::RootView(AppStore& store, Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_store(store), m_deps(std::move(dependencies)), m_layout(new QVBoxLayout(this))
{
    // Defaults are filled before anything below can call them; refreshFamily alone may stay empty
    // and is then skipped.
    if (!m_deps.refreshStore)
        m_deps.refreshStore = [this] { return m_store.refresh(); };
    if (!m_deps.applyAppearance)
        m_deps.applyAppearance = [](AppAppearance appearance) { Appearance::apply(appearance); };
    if (!m_deps.makeScreen)
        m_deps.makeScreen = &RootView::makeAppScreen;
    if (!m_deps.quit)
        m_deps.quit = &RootView::quitApplication;

    setObjectName(QStringLiteral("main"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
    m_layout->setContentsMargins(0, 0, 0, 0);
    auto* menuBar = new QMenuBar(this);
    QMenu* appMenu = menuBar->addMenu(QStringLiteral("&Quellory"));
    // Where Contacts, sending texts, Calendars and the received texts are allowed on this computer; "&&" is
    // an ampersand, not a mnemonic.
    QAction* privacy = appMenu->addAction(QStringLiteral("Privacy && Security…"));
    privacy->setObjectName(QStringLiteral("privacyAction"));
    connect(privacy, &QAction::triggered, this, [this] { PrivacyDialog::open(PrivacyDialog::Section::contacts, this); });
    appMenu->addSeparator();
    m_quitAction = appMenu->addAction(QStringLiteral("Quit Quellory"));
    m_quitAction->setObjectName(QStringLiteral("quitAction"));
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quitAction->setMenuRole(QAction::QuitRole);
    // Goes through m_deps so an injected quit replaces the default, which defers the quit.
    connect(m_quitAction, &QAction::triggered, this, [this] { m_deps.quit(); });
    m_layout->setMenuBar(menuBar);
    // Forced so the first screen is built even though m_route already starts as onboarding.
    reroute(true);
    connect(&m_store, &AppStore::changed, this, [this] {
        reroute(false);
        // Before the first show the appearance is left to showEvent; after it, the appearance is
        // applied only when it differs from the one last applied.
        if (m_shown && m_store.settings().appearance() != m_appliedAppearance)
            applyAppearance();
    });
}

void RootView::quitApplication()
{
    // Queued: the action that asks is still in its handler.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

QWidget* RootView::makeAppScreen(RootRouting::Route route, AppStore& store)
{
    switch (route) {
    case RootRouting::Route::onboarding: return new OnboardingView(store);
    case RootRouting::Route::deliverySetup: return new DeliverySetupView(store);
    case RootRouting::Route::main: return new MainView(store);
    }
    // Reached only for a value outside the enum, which gets onboarding.
    return new OnboardingView(store);
}

void RootView::reroute(bool force)
{
    const RootRouting::Route route = RootRouting::route(m_store.isAuthorized(), m_store.settings());
    // An unforced call keeps the current screen while the route is the same, so the screen keeps
    // its state across store changes.
    if (!force && route == m_route)
        return;
    m_route = route;
    QWidget* screen = m_deps.makeScreen(route, m_store);
    // The new screen is added before the old one is removed, so the layout is never without
    // content.
    m_layout->addWidget(screen);
    if (m_content) {
        // The change may come from a control of the old screen, still inside its handler.
        m_content->hide();
        m_layout->removeWidget(m_content);
        // deleteLater puts off destruction until the event loop runs again, so the old screen's
        // running handler can finish.
        m_content->deleteLater();
    }
    m_content = screen;
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show applies the appearance; later changes arrive through the store signal.
    if (m_shown)
        return;
    m_shown = true;
    applyAppearance();
}

void RootView::applyAppearance()
{
    const AppAppearance appearance = m_store.settings().appearance();
    m_appliedAppearance = appearance;
    m_deps.applyAppearance(appearance);
    // tint runs after the appearance is applied, so the accent is read from the updated
    // application palette.
    tint();
}

void RootView::tint()
{
    // Only the accent roles are set here; every other role keeps following the application's palette.
    const QColor accent = Theme::accent(QGuiApplication::palette());
    QPalette palette;
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::Link, accent);
    setPalette(palette);
}

void RootView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    const bool active = isActiveWindow();
    // Only a change from inactive to active refreshes; m_active starts false, so the first
    // activation counts.
    if (active && !m_active)
        sceneBecameActive();
    m_active = active;
}

void RootView::sceneBecameActive()
{
    // The family refresh starts only after the store refresh's future finishes.
    continueIn(this, m_deps.refreshStore(), [this] {
        if (m_deps.refreshFamily)
            m_deps.refreshFamily();
    });
}
