/*
 * Tests the app object that starts the background services, shows the main window and routes
 * opened links. Each test builds VelmoraApp from storeProvider(), recordingServices() and
 * quietOptions(), then checks the `calls` log, the window, its menus and the counters the fakes
 * bump. The services are fakes that only append their names, except the refresh, which really runs
 * against the store. The fixture's `store`, `defaults` and counters belong to the test, so a
 * second app made in the same test shares them with the first. Services start synchronously in
 * order, while the refresh is posted, so tests process events before checking for it.
 */
#include "app/MainView.h"
#include "app/MenuBarView.h"
#include "app/RootView.h"
#include "app/VelmoraApp.h"
#include "platform/PrivacyDialog.h"
#include "platform/IntentServer.h"
#include "platform/UserDefaults.h"
#include "store/AppStoreTestFixture.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>

namespace {

class VelmoraAppTest : public StoreTest {
public:
    // Empty until the provider is first called; owned by the fixture, so it outlives every app a
    // test makes.
    std::unique_ptr<AppStore> store;
    // Every fake service and the provider append here, so comparing the list checks both which
    // steps ran and their order.
    QStringList calls;
    // The callback the app hands to observeCloudChanges, kept so a test can fire a change from
    // another device by hand.
    std::function<void()> cloudChangeAction;
    UserDefaults defaults{home.configDir() + "/Velmora/defaults.json"};
    // Counts calls to the sayKeepsRunning option, which the tests expect at most once across runs.
    int saidKeepsRunning = 0;

    // The store as the app's provider gives it: made on first use, which is recorded.
    VelmoraApp::StoreProvider storeProvider()
    {
        // Makes the store on the first call only; later calls, from any provider this fixture
        // hands out, return the same one.
        return [this]() -> AppStore& {
            if (!store) {
                // Appended before makeStore runs, so "createStore" lands right after whichever
                // step first asked for the store.
                calls.append("createStore");
                store = makeStore();
            }
            return *store;
        };
    }

    // Every start-up call records its name; the store's refresh also really runs.
    VelmoraApp::Services recordingServices()
    {
        VelmoraApp::Services services;
        // Builds a service that only logs its name; `name` is captured by value, so each returned
        // callable keeps its own.
        auto record = [this](const QString& name) { return [this, name] { calls.append(name); }; };
        services.startScheduler = [this] {
            calls.append("startScheduler");
            // The scheduler's start takes the shared store, which makes it.
            storeProvider()();
        };
        services.startAwayReplier = record("startAwayReplier");
        services.observeCloudChanges = [this](std::function<void()> action) {
            calls.append("observeCloudChanges");
            cloudChangeAction = std::move(action);
        };
        services.startSettingsSync = record("startSettingsSync");
        services.startAwayMode = record("startAwayMode");
        services.startHolidaySync = record("startHolidaySync");
        // Dereferences the store without making it, so it needs a step before it to have called
        // the provider; in the tested order startScheduler does.
        services.refreshStore = [this] {
            calls.append("refreshStore");
            return store->refresh();
        };
        return services;
    }

    // No tray icon and no privacy prompter; the intent socket lies in the test home's runtime dir,
    // where a later check looks for it.
    VelmoraApp::Options quietOptions()
    {
        VelmoraApp::Options options;
        options.trayIcon = false;
        options.installPrivacyPrompter = false;
        options.intentSocketPath = home.runtimeDir() + QStringLiteral("/test-intents");
        options.defaults = &defaults;
        options.sayKeepsRunning = [this] { ++saidKeepsRunning; };
        return options;
    }
};

TEST_F(VelmoraAppTest, StartsTheServicesInOrderAndRefreshesOnlyAfterwards)
{
    VelmoraApp app(storeProvider(), recordingServices(), quietOptions());
    // Nothing runs at construction, so the store is made by the provider only once services start.
    EXPECT_TRUE(calls.isEmpty()) << "making the app touches nothing, the store included";
    app.startServices();
    // The store is made inside the scheduler's start, before every other step.
    const QStringList steps = {"startScheduler",      "createStore",       "startAwayReplier", "observeCloudChanges",
                               "startSettingsSync",   "startAwayMode",     "startHolidaySync"};
    EXPECT_EQ(calls, steps);

    // The start-up refresh is queued behind the start-up itself.
    QCoreApplication::processEvents();
    // The refresh shows up only after the event loop runs, so start-up posts it rather than
    // calling it.
    EXPECT_EQ(calls, steps + QStringList{"refreshStore"});

    // Every change another device makes refreshes the store, as a step of its own.
    ASSERT_TRUE(cloudChangeAction);
    calls.clear();
    cloudChangeAction();
    // Calling the action alone appends nothing: the refresh is posted and runs on the next event
    // pass.
    EXPECT_TRUE(calls.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, QStringList{"refreshStore"});
}

TEST_F(VelmoraAppTest, StartShowsTheMainWindowListensForShortcutsAndKeepsRunningWithoutTheWindow)
{
    VelmoraApp app(storeProvider(), recordingServices(), quietOptions());
    // Catches windowShown, which may come after start() returns, hence the wait below.
    QSignalSpy shown(&app, &VelmoraApp::windowShown);
    app.start();

    // Services first, then the window.
    EXPECT_EQ(calls.value(0), "startScheduler");
    // A QPointer turns null when the window is deleted, which is how the close below is checked.
    QPointer<RootView> window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->objectName(), "main");
    EXPECT_EQ(window->minimumSize(), QSize(720, 520));
    EXPECT_EQ(window->size(), QSize(900, 680));
    // With this off, closing the only window leaves the app running, which the reopen below needs.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(serveEventsUntil([&] { return shown.count() > 0; }, 60000));
    ASSERT_NE(app.menu(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(home.runtimeDir() + "/test-intents"));

    // Closing drops the window; "Open Quellory" makes a new one.
    window->close();
    // Closing schedules the window's deletion; sending the deferred-delete events now deletes it,
    // so the pointer goes null at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(app.mainWindow(), nullptr);
    // Triggers every menu action with this text; the app must then build a fresh window.
    for (QAction* action : app.menu()->actions()) {
        if (action->text() == "Open Quellory")
            action->trigger();
    }
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->isVisible());
}

TEST_F(VelmoraAppTest, WithoutATrayTheWindowOffersQuit)
{
    int quits = 0;
    VelmoraApp::Options options = quietOptions();
    // Replaces the real quit with a counter, so Ctrl+Q is observable without ending the test
    // process.
    options.quit = [&] { ++quits; };
    VelmoraApp app(storeProvider(), recordingServices(), options);
    app.start();
    ASSERT_EQ(app.trayIcon(), nullptr);

    // Quit sits in the window's own menu bar, and Ctrl+Q reaches it.
    RootView* window = app.mainWindow();
    QAction* quit = window->quitAction();
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), "Quit Quellory");
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    auto* bar = window->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_FALSE(bar->actions().isEmpty());
    EXPECT_TRUE(bar->actions().first()->menu()->actions().contains(quit));
    // The shortcut only reaches the window once it is active, so the key click waits for that
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    // So does the way to what the app is allowed on this computer, named by the texts that send users there.
    auto* privacy = window->findChild<QAction*>(QStringLiteral("privacyAction"));
    ASSERT_NE(privacy, nullptr);
    EXPECT_TRUE(bar->actions().first()->menu()->actions().contains(privacy));
    privacy->trigger();
    PrivacyDialog* dialog = PrivacyDialog::current();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    delete dialog;

    // The window closing on the way out says nothing about running on.
    window->close();
    // Quitting and then closing the window must not count as the close that says the app keeps
    // running.
    EXPECT_EQ(saidKeepsRunning, 0);
}

TEST_F(VelmoraAppTest, WithoutATrayClosingTheWindowSaysOnceThatTheAppKeepsRunning)
{
    VelmoraApp app(storeProvider(), recordingServices(), quietOptions());
    app.start();
    ASSERT_EQ(app.trayIcon(), nullptr);
    EXPECT_EQ(saidKeepsRunning, 0);
    app.mainWindow()->close();
    EXPECT_EQ(saidKeepsRunning, 1);
    app.openMainWindow();
    app.mainWindow()->close();
    // The second close, after reopening, leaves the count at one.
    EXPECT_EQ(saidKeepsRunning, 1) << "said once only";

    // A later run remembers that it was said.
    VelmoraApp::Options later = quietOptions();
    // The second app shares the store and defaults object with the first and is told not to listen
    // for intents.
    later.listenForIntents = false;
    VelmoraApp again(storeProvider(), recordingServices(), later);
    again.start();
    again.mainWindow()->close();
    EXPECT_EQ(saidKeepsRunning, 1);
}

TEST_F(VelmoraAppTest, AnInvitationLinkIsAcceptedOnTheFamilyScreenAndOtherLinksAreIgnored)
{
    QList<QUrl> accepted;
    VelmoraApp::Services services = recordingServices();
    services.acceptFamilyInvitation = [&](const QUrl& link) {
        accepted.append(link);
        // A ready future makes the acceptance finish at once, so no waiting is needed.
        return QtFuture::makeReadyFuture();
    };
    VelmoraApp app(storeProvider(), services, quietOptions());
    app.start();
    // The store exists here because start() ran the scheduler's start, which asked the provider
    // for it.
    AppSettings settings = store->settings();
    settings.hasCompletedSetup = true;
    store->setSettings(settings);
    auto* main = app.mainWindow()->findChild<MainView*>();
    ASSERT_NE(main, nullptr);

    LogCapture log;
    // Neither link is an invitation: one only carries the scheme text inside an https path, the
    // other is a file path; each is logged as ignored.
    app.openLink(QUrl("https://example.com/quellory-share:abc"));
    app.openLink(QUrl("/home/someone/file.txt"));
    EXPECT_TRUE(accepted.isEmpty());
    EXPECT_EQ(log.lines().filter("ignored").size(), 2);
    EXPECT_EQ(main->selection(), SidebarItem::birthdays);

    // Closed, the window opens again for the invitation.
    app.mainWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(app.mainWindow(), nullptr);
    const QUrl invitation("quellory-share:616c696365/46616d696c79/0123456789abcdef0123456789abcdef");
    app.openLink(invitation);
    EXPECT_EQ(accepted, QList<QUrl>{invitation});
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    main = app.mainWindow()->findChild<MainView*>();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->selection(), SidebarItem::family);
    // The whole log is searched for the link's last part, so no line may contain it.
    EXPECT_FALSE(log.lines().join('\n').contains("0123456789abcdef")) << "the token is never logged";
}

} // namespace
