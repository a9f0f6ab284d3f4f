#include "app/VelmoraApp.h"

#include "app/BirthdayIntents.h"
#include "app/MainView.h"
#include "app/MenuBarView.h"
#include "app/RootView.h"
#include "away/AwayIntents.h"
#include "away/AwayMode.h"
#include "away/MacAwayReplier.h"
#include "calendar/CalendarLink.h"
#include "family/FamilyShare.h"
#include "model/Clock.h"
#include "platform/IntentServer.h"
#include "platform/KeyValueStore.h"
#include "platform/NotificationCenter.h"
#include "platform/PhoneTextMirror.h"
#include "platform/PrivacyConsents.h"
#include "platform/PrivacyDialog.h"
#include "platform/UserDefaults.h"
#include "sending/MacScheduler.h"
#include "store/AppStore.h"
#include "store/Holidays.h"
#include "store/SendMarkers.h"
#include "store/SettingsSync.h"
#include "ui-kit/BrandColors.h"
#include "ui-kit/Symbols.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTextStream>
#include <QTimer>

namespace {

// Set once the user has been told that closing the window leaves the app running.
const QString saidKeepsRunningKey = QStringLiteral("saidKeepsRunningWithoutWindow");

void sayKeepsRunning()
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quellory"),
                                QStringLiteral("Quellory keeps running to send your texts on time, also with its "
                                               "window closed."));
    box->setInformativeText(QStringLiteral("Start Quellory again to open its window. To stop it, choose Quit "
                                           "Quellory (Ctrl+Q) in the window's Quellory menu."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// Tells when the window it watches has closed.
class CloseWatcher : public QObject {
public:
    CloseWatcher(QWidget* window, std::function<void()> onClose) : QObject(window), m_onClose(std::move(onClose))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            m_onClose();
        return false;
    }

private:
    std::function<void()> m_onClose;
};

template <class Function, class... Args>
void call(const Function& function, Args&&... args)
{
    if (function)
        function(std::forward<Args>(args)...);
}

// Tells once, at the window's first paint, that the window is on screen.
class FirstPaintWatcher : public QObject {
public:
    FirstPaintWatcher(QWidget* window, std::function<void()> onPaint)
        : QObject(window), m_onPaint(std::move(onPaint))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_onPaint) {
            watched->removeEventFilter(this);
            // Reported after the paint finishes.
            QTimer::singleShot(0, parent(), std::exchange(m_onPaint, {}));
        }
        return false;
    }

private:
    std::function<void()> m_onPaint;
};

} // namespace

VelmoraApp::Services VelmoraApp::Services::shared()
{
    Services services;
    services.startScheduler = [] { MacScheduler::shared().start(); };
    services.startAwayReplier = [] {
        MacAwayReplier::shared().setOpenURL([](const QUrl&) { PrivacyDialog::open(PrivacyDialog::Section::fullDiskAccess); });
        MacAwayReplier::shared().start();
    };
    services.observeCloudChanges = [](std::function<void()> action) { SendMarkers::observeCloudChanges(std::move(action)); };
    services.startSettingsSync = [] { SettingsSync::shared().start(); };
    services.startAwayMode = [] { AwayMode::shared().start(); };
    services.startHolidaySync = [] { Holidays::shared().startSync(); };
    services.startNotifications = [] { NotificationCenter::shared().start(); };
    services.startPhoneMirror = [] { PhoneTextMirror::shared().start(); };
    // The store's features register with it: it includes nothing of them.
    AppStore::registerFamilyPeople([]() -> FamilyPeopleSource* { return &FamilyShare::shared(); });
    AppStore::registerBirthdayMirror([]() -> BirthdayMirror* { return &CalendarLink::shared(); });
    services.refreshStore = [] { return AppStore::shared().refresh(); };
    services.refreshFamily = [] { return FamilyShare::shared().refresh(); };
    services.acceptFamilyInvitation = [](const QUrl& link) { return FamilyShare::shared().accept(link); };
    return services;
}

VelmoraApp::VelmoraApp(StoreProvider provider, Services services, QObject* parent)
    : VelmoraApp(std::move(provider), std::move(services), Options{}, parent)
{
}

VelmoraApp::VelmoraApp(StoreProvider provider, Services services, Options options, QObject* parent)
    : QObject(parent)
    , m_store(std::move(provider))
    , m_services(std::move(services))
    , m_options(std::move(options))
    , m_intents(new IntentServer(this))
{
    if (!m_options.defaults)
        m_options.defaults = &UserDefaults::standard();
    if (!m_options.sayKeepsRunning)
        m_options.sayKeepsRunning = &sayKeepsRunning;
    if (!m_options.quit)
        m_options.quit = &RootView::quitApplication;
    // Runs ask for the store when they run, after start-up made it.
    BirthdayIntents::registerAll(*m_intents, [this]() -> AppStore& { return store(); });
    AwayIntents::registerAll(*m_intents, []() -> AwayMode& { return AwayMode::shared(); }, Clock::system());
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_quitting = true; });
}

VelmoraApp::~VelmoraApp()
{
    delete m_window;
}

RootView* VelmoraApp::mainWindow() const
{
    return m_window;
}

void VelmoraApp::start()
{
    // The window is one way in among several (tray, Shortcuts, the timers): closing it keeps the app running.
    QApplication::setQuitOnLastWindowClosed(false);
    if (m_options.installPrivacyPrompter)
        PrivacyConsents::shared().setPrompter(PrivacyDialog::prompter());

    startServices();

    if (m_options.listenForIntents) {
        const QString path =
            m_options.intentSocketPath.isEmpty() ? IntentServer::defaultSocketPath() : m_options.intentSocketPath;
        if (const auto error = m_intents->listen(path))
            QTextStream(stderr) << "Quellory: Shortcuts can't reach the app: " << *error << '\n';
    }
    showScenes();
}

void VelmoraApp::startServices()
{
    // The scheduler comes first: it creates the store (loading the state file) and installs its hook before
    // anything can ask the store to refresh. Nothing here touches the store before it.
    call(m_services.startScheduler);
    call(m_services.startAwayReplier);
    const auto refresh = m_services.refreshStore;
    call(m_services.observeCloudChanges, [refresh] { SendMarkers::runOnMainActor([refresh] { call(refresh); }); });
    // Its first pull waits for the shared file off the GUI thread; what the store asks of it meanwhile waits
    // for that pull.
    call(m_services.startSettingsSync);
    call(m_services.startAwayMode);
    call(m_services.startHolidaySync);
    call(m_services.startNotifications);
    // The phone's texts reach the Messages database, where the away replier reads them.
    call(m_services.startPhoneMirror);
    QTimer::singleShot(0, this, [refresh] { call(refresh); });
}

void VelmoraApp::showScenes()
{
    openMainWindow();
    setUpTray();
}

void VelmoraApp::openMainWindow()
{
    if (!m_window) {
        RootView::Dependencies deps;
        deps.refreshStore = m_services.refreshStore;
        deps.refreshFamily = m_services.refreshFamily;
        // Quitting may close the window on its way out; that close says nothing.
        deps.quit = [this] {
            m_quitting = true;
            m_options.quit();
        };
        m_window = new RootView(store(), std::move(deps));
        new CloseWatcher(m_window, [this] { windowClosed(); });
        // A closed window is gone; opening it again starts a new one, at the first screen of its route.
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        if (!m_windowShownOnce) {
            m_windowShownOnce = true;
            new FirstPaintWatcher(m_window, [this] { emit windowShown(); });
        }
    }
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void VelmoraApp::openLink(const QUrl& link)
{
    // The link itself is not logged: an invitation's token lets anyone join the family list.
    if (link.scheme() != QLatin1String("quellory-share")) {
        qWarning("Quellory: ignored an argument that is not a family list invitation link");
        return;
    }
    openMainWindow();
    if (auto* main = m_window->findChild<MainView*>())
        main->select(SidebarItem::family);
    call(m_services.acceptFamilyInvitation, link);
}

void VelmoraApp::windowClosed()
{
    // With a tray icon the app is plainly still there; without one, closing looks like quitting.
    if (m_tray || m_quitting || m_options.defaults->boolean(saidKeepsRunningKey).value_or(false))
        return;
    m_options.defaults->setBool(saidKeepsRunningKey, true);
    m_options.sayKeepsRunning();
}

void VelmoraApp::setUpTray()
{
    m_menu = std::make_unique<MenuBarView>(store(), [this] { openMainWindow(); });
    if (!m_options.trayIcon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(Symbols::icon(QStringLiteral("birthday.cake"), brandCoral()), this);
    m_tray->setToolTip(QStringLiteral("Quellory"));
    m_tray->setContextMenu(m_menu.get());
    // A click opens the menu too, as a menu-bar extra does.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    m_tray->show();
    // Where the desktop has no notification service, reminders show as the tray icon's message.
    NotificationCenter::shared().setFallback([tray = QPointer<QSystemTrayIcon>(m_tray)](const NotificationRequest& request) {
        if (!tray)
            return false;
        tray->showMessage(request.title, request.body);
        return true;
    });
}
