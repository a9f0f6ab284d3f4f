// Every first-run screen and the main window, laid out at the window's minimum size: nothing drawn over
// anything else, no text cut.

#include "app/DeliverySetupView.h"
#include "app/FirstRunFixture.h"
#include "app/MainView.h"
#include "app/OnboardingView.h"
#include "app/RootView.h"
#include "screens/birthdays/TestSendSheet.h"
#include "store/AppStoreTestFixture.h"
#include "support/LayoutCheck.h"

#include <QLabel>
#include <QTest>

namespace {

class LayoutTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;

    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore();
    }
};

TEST_F(LayoutTest, OnboardingFitsTheSmallestWindow)
{
    for (ContactsAuthorization status : {ContactsAuthorization::notDetermined, ContactsAuthorization::denied}) {
        consents.setContactsStatus(status);
        OnboardingView view(*store, consents, [](const QUrl&) {});
        EXPECT_TRUE(LayoutCheck::fitsAt(&view));
        EXPECT_TRUE(LayoutCheck::actionButtonsInView(&view));
    }
}

TEST_F(LayoutTest, DeliverySetupFitsTheSmallestWindowInEveryState)
{
    for (auto status : {std::optional<AutomationAuthorization>(), std::optional(AutomationAuthorization::denied),
                        std::optional(AutomationAuthorization::authorized)}) {
        DeliverySetupView::Services services;
        services.canControlMessages = [status] { return status == AutomationAuthorization::authorized; };
        services.setLaunchAtLogin = [](bool) {};
        services.openURL = [](const QUrl&) {};
        DeliverySetupView view(*store, services);
        view.show();
        if (status)
            QTest::mouseClick(button(&view, QStringLiteral("Allow")), Qt::LeftButton);
        EXPECT_TRUE(LayoutCheck::fitsAt(&view));
        if (status == AutomationAuthorization::denied)
            saveInBothAppearances(&view, QStringLiteral("delivery-setup-minimum-size"));
    }
}

TEST_F(LayoutTest, TestSheetFitsItsSmallestSize)
{
    TestSendSheet sheet(*store, [](const QString&, const QString&) { return std::optional<MessageSender::SendError>(); });
    EXPECT_TRUE(LayoutCheck::fitsAt(&sheet, QSize(TestSendSheet::minimumWidth, TestSendSheet::minimumHeight)));
    EXPECT_TRUE(LayoutCheck::actionButtonsInView(&sheet));
}

TEST_F(LayoutTest, TheWindowWithItsMenuBarFitsItsMinimumSizeOnEveryRoute)
{
    for (RootRouting::Route route :
         {RootRouting::Route::onboarding, RootRouting::Route::deliverySetup, RootRouting::Route::main}) {
        RootView::Dependencies deps;
        deps.refreshStore = [] { return QtFuture::makeReadyFuture(); };
        deps.applyAppearance = [](AppAppearance) {};
        deps.makeScreen = [route](RootRouting::Route, AppStore& s) -> QWidget* {
            switch (route) {
            case RootRouting::Route::onboarding: return new OnboardingView(s);
            case RootRouting::Route::deliverySetup: return new DeliverySetupView(s);
            case RootRouting::Route::main: break;
            }
            // The screens in the detail column are checked by their own tests.
            return new MainView(s, [](SidebarItem, AppStore&) { return new QWidget; });
        };
        RootView window(*store, deps);
        EXPECT_TRUE(LayoutCheck::fitsAt(&window, QSize(RootView::minimumWidth, RootView::minimumHeight)));
        if (route == RootRouting::Route::onboarding)
            saveInBothAppearances(&window, QStringLiteral("window-minimum-size"));
    }
}

TEST_F(LayoutTest, MainViewFitsTheSmallestWindow)
{
    MainView view(*store, [](SidebarItem, AppStore&) { return new QWidget; });
    EXPECT_TRUE(LayoutCheck::fitsAt(&view));
}

} // namespace
