#pragma once

#include "app/RootRouting.h"
#include "model/AppAppearance.h"

#include <QFuture>
#include <QWidget>
#include <functional>
#include <optional>

class AppStore;
class QAction;
class QVBoxLayout;

// The main window's content. Shows onboarding, delivery setup or the main view as the store's state asks
// (re-decided on every store change), applies the stored appearance to the whole application when first
// shown and whenever it changes, and refreshes the store and then the family list each time the window
// becomes active. Its menu bar holds Quit (Ctrl+Q), so the app can be ended from the window on a desktop
// without a tray.
class RootView : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        std::function<QFuture<void>()> refreshStore;         // the store's refresh
        std::function<QFuture<void>()> refreshFamily;        // the family list's refresh; none: skipped
        std::function<void(AppAppearance)> applyAppearance;  // Appearance::apply
        // Builds the screen of a route; the default places the app's screens.
        std::function<QWidget*(RootRouting::Route, AppStore&)> makeScreen;
        std::function<void()> quit;  // the window's Quit; default: quitApplication
    };

    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 520;
    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 680;

    explicit RootView(AppStore& store, QWidget* parent = nullptr);
    RootView(AppStore& store, Dependencies dependencies, QWidget* parent = nullptr);

    static QWidget* makeAppScreen(RootRouting::Route route, AppStore& store);
    // Ends the application once the current event is handled.
    static void quitApplication();

    RootRouting::Route route() const { return m_route; }
    QWidget* content() const { return m_content; }
    QAction* quitAction() const { return m_quitAction; }

    // The window became active: refresh the store, then the family list.
    void sceneBecameActive();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void reroute(bool force);
    void applyAppearance();
    void tint();

    AppStore& m_store;
    Dependencies m_deps;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    QAction* m_quitAction = nullptr;
    RootRouting::Route m_route = RootRouting::Route::onboarding;
    bool m_shown = false;
    bool m_active = false;
    std::optional<AppAppearance> m_appliedAppearance;
};
