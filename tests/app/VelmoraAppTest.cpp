#include "app/MenuBarView.h"
#include "app/RootView.h"
#include "app/VelmoraApp.h"
#include "platform/IntentServer.h"
#include "store/AppStoreTestFixture.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>

namespace {

class VelmoraAppTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;
    QStringList calls;
    std::function<void()> cloudChangeAction;

    // Every start-up call records its name; the store's refresh also really runs.
    VelmoraApp::Services recordingServices()
    {
        VelmoraApp::Services services;
        auto record = [this](const QString& name) { return [this, name] { calls.append(name); }; };
        services.startScheduler = record("startScheduler");
        services.startAwayReplier = record("startAwayReplier");
        services.observeCloudChanges = [this](std::function<void()> action) {
            calls.append("observeCloudChanges");
            cloudChangeAction = std::move(action);
        };
        services.markSettingsSyncStarted = record("markSettingsSyncStarted");
        services.observeSettingsChanges = record("observeSettingsChanges");
        services.synchronizeKeyValueStore = record("synchronizeKeyValueStore");
        services.pullSettings = record("pullSettings");
        services.startAwayMode = record("startAwayMode");
        services.startHolidaySync = record("startHolidaySync");
        services.refreshStore = [this] {
            calls.append("refreshStore");
            return store->refresh();
        };
        return services;
    }

    VelmoraApp::Options quietOptions()
    {
        VelmoraApp::Options options;
        options.trayIcon = false;
        options.installPrivacyPrompter = false;
        options.intentSocketPath = home.runtimeDir() + QStringLiteral("/test-intents");
        return options;
    }
};

TEST_F(VelmoraAppTest, StartsTheServicesInOrderAndRefreshesOnlyAfterwards)
{
    store = makeStore();
    VelmoraApp app(*store, recordingServices(), quietOptions());
    app.startServices();
    const QStringList steps = {"startScheduler",     "startAwayReplier",         "observeCloudChanges",
                               "markSettingsSyncStarted", "observeSettingsChanges", "synchronizeKeyValueStore",
                               "pullSettings",       "startAwayMode",            "startHolidaySync"};
    EXPECT_EQ(calls, steps);

    // The start-up refresh is queued behind the start-up itself.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, steps + QStringList{"refreshStore"});

    // Every change another device makes refreshes the store, as a step of its own.
    ASSERT_TRUE(cloudChangeAction);
    calls.clear();
    cloudChangeAction();
    EXPECT_TRUE(calls.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, QStringList{"refreshStore"});
}

TEST_F(VelmoraAppTest, StartShowsTheMainWindowListensForShortcutsAndKeepsRunningWithoutTheWindow)
{
    store = makeStore();
    VelmoraApp app(*store, recordingServices(), quietOptions());
    QSignalSpy shown(&app, &VelmoraApp::windowShown);
    app.start();

    // Services first, then the window.
    EXPECT_EQ(calls.value(0), "startScheduler");
    QPointer<RootView> window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->objectName(), "main");
    EXPECT_EQ(window->minimumSize(), QSize(720, 520));
    EXPECT_EQ(window->size(), QSize(900, 680));
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_TRUE(shown.wait(5000));
    ASSERT_NE(app.menu(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(home.runtimeDir() + "/test-intents"));

    // Closing drops the window; "Open Quellory" makes a new one.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(app.mainWindow(), nullptr);
    for (QAction* action : app.menu()->actions()) {
        if (action->text() == "Open Quellory")
            action->trigger();
    }
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->isVisible());
}

} // namespace
