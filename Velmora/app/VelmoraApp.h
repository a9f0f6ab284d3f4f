#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class AppStore;
class IntentServer;
class MenuBarView;
class QSystemTrayIcon;
class RootView;
class UserDefaults;

// The application: starts every long-running service in a fixed order, then shows the main window and the
// tray icon with its menu, serves the intents to Shortcuts and keeps running when the window is closed.
// Without a tray, the first time the window closes it says that the app keeps running.
class VelmoraApp : public QObject {
    Q_OBJECT

public:
    // The calls the start-up makes, one member per call. shared() wires the app's services; tests record.
    struct Services {
        std::function<void()> startScheduler;                            // MacScheduler::start
        std::function<void()> startAwayReplier;                          // MacAwayReplier::start
        std::function<void(std::function<void()>)> observeCloudChanges;  // SendMarkers::observeCloudChanges
        std::function<void()> startSettingsSync;                         // SettingsSync::start
        std::function<void()> startAwayMode;                             // AwayMode::start
        std::function<void()> startHolidaySync;                          // Holidays::startSync
        std::function<void()> startNotifications;                        // NotificationCenter::start
        std::function<void()> startPhoneMirror;                          // PhoneTextMirror::start
        std::function<QFuture<void>()> refreshStore;                     // AppStore::refresh
        std::function<QFuture<void>()> refreshFamily;                    // the family list's refresh; none: skipped
        std::function<QFuture<void>(const QUrl&)> acceptFamilyInvitation; // FamilyShare::accept

        static Services shared();
    };

    struct Options {
        bool trayIcon = true;        // only where the desktop has a tray
        bool listenForIntents = true;
        QString intentSocketPath;    // IntentServer::defaultSocketPath()
        bool installPrivacyPrompter = true;
        UserDefaults* defaults = nullptr;           // where the app remembers having said it keeps running
        std::function<void()> sayKeepsRunning;      // default: a message box
        std::function<void()> quit;                 // the window's Quit; default: RootView::quitApplication
    };

    // Gives the central store; the app asks for it only once the scheduler has started, which creates it.
    using StoreProvider = std::function<AppStore&()>;

    VelmoraApp(StoreProvider provider, Services services, QObject* parent = nullptr);
    VelmoraApp(StoreProvider provider, Services services, Options options, QObject* parent = nullptr);
    ~VelmoraApp() override;

    // The start-up steps, then the scenes.
    void start();

    // The start-up steps in their order. The store refresh that ends them is queued, so it runs after
    // this returns.
    void startServices();

    // Shows the main window, making a new one when it was closed, and brings it to the front.
    void openMainWindow();

    // A link the app was opened with: a family list invitation is accepted while the window shows the
    // family list; anything else is ignored with a log line.
    void openLink(const QUrl& link);

    // The open main window; null once it was closed.
    RootView* mainWindow() const;
    MenuBarView* menu() const { return m_menu.get(); }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    IntentServer& intents() const { return *m_intents; }

signals:
    // The main window was shown for the first time.
    void windowShown();

private:
    void showScenes();
    void setUpTray();
    void windowClosed();
    AppStore& store() const { return m_store(); }

    StoreProvider m_store;
    Services m_services;
    Options m_options;
    QPointer<RootView> m_window;
    std::unique_ptr<MenuBarView> m_menu;
    QSystemTrayIcon* m_tray = nullptr;
    IntentServer* m_intents;
    bool m_windowShownOnce = false;
    bool m_quitting = false;
};
