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
#include "support/WaitUntil.h"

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

// In the window at its smallest, with its menu bar: the three steps, the switch, the test button and Done all
// show without scrolling, in every state of the Messages check. A taller window gets the full layout back.
TEST_F(LayoutTest, DeliverySetupFitsTheSmallestWindowInEveryState)
{
    for (auto status : {std::optional<AutomationAuthorization>(), std::optional(AutomationAuthorization::denied),
                        std::optional(AutomationAuthorization::authorized)}) {
        SCOPED_TRACE(status ? int(*status) : -1);
        RootView::Dependencies deps;
        deps.refreshStore = [] { return QtFuture::makeReadyFuture(); };
        deps.applyAppearance = [](AppAppearance) {};
        deps.makeScreen = [status](RootRouting::Route, AppStore& s) -> QWidget* {
            DeliverySetupView::Services services;
            services.checkMessages = [status] {
                return QtFuture::makeReadyFuture(MessageSender::Check{status == AutomationAuthorization::authorized
                                                                          ? MessageSender::Check::Result::allowed
                                                                          : MessageSender::Check::Result::notAllowed,
                                                                      {}});
            };
            services.setLaunchAtLogin = [](bool) {};
            services.openURL = [](const QUrl&) {};
            return new DeliverySetupView(s, services);
        };
        RootView window(*store, deps);
        window.resize(RootView::minimumWidth, RootView::minimumHeight);
        window.show();
        auto* view = window.findChild<DeliverySetupView*>();
        ASSERT_NE(view, nullptr);
        if (status) {
            QTest::mouseClick(button(view, QStringLiteral("Allow")), Qt::LeftButton);
            ASSERT_TRUE(serveEventsUntil([&] { return view->state().messagesOK.has_value(); }));
        }
        EXPECT_TRUE(LayoutCheck::fitsAt(&window, QSize(RootView::minimumWidth, RootView::minimumHeight)));
        EXPECT_TRUE(LayoutCheck::actionButtonsInView(&window));
        EXPECT_TRUE(LayoutCheck::inView(&window, {view->findChild<QWidget*>(QStringLiteral("openAtLoginSwitch")),
                                                  view->findChild<QWidget*>(QStringLiteral("automationHint"))
                                                      ->isVisible()
                                                      ? view->findChild<QWidget*>(QStringLiteral("automationHint"))
                                                      : view->findChild<QWidget*>(QStringLiteral("loginCard"))}));
        EXPECT_TRUE(view->isCompact());
        if (status == AutomationAuthorization::denied)
            saveInBothAppearances(&window, QStringLiteral("delivery-setup-minimum-size"));

        // A tall window has room for the badge and the roomy layout again.
        EXPECT_TRUE(LayoutCheck::fitsAt(&window, QSize(RootView::defaultWidth, 900)));
        EXPECT_FALSE(view->isCompact());
        EXPECT_TRUE(LayoutCheck::actionButtonsInView(&window));
    }
}

TEST_F(LayoutTest, TestSheetFitsItsSmallestSize)
{
    TestSendSheet sheet(*store, [](const QString&, const QString&) { return QtFuture::makeReadyFuture(SendOutcome::handedOver()); });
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
        EXPECT_TRUE(LayoutCheck::actionButtonsInView(&window));
        if (route == RootRouting::Route::onboarding)
            saveInBothAppearances(&window, QStringLiteral("window-minimum-size"));
    }
}

TEST_F(LayoutTest, MainViewFitsTheSmallestWindow)
{
    MainView view(*store, [](SidebarItem, AppStore&) { return new QWidget; });
    EXPECT_TRUE(LayoutCheck::fitsAt(&view));
}

// Every screen of the sidebar, as the app builds it, in the window at its smallest with its menu bar: nothing
// overlaps or is cut, and the screens' own actions show without scrolling. Away Mode and Settings are long
// forms whose buttons are rows of the form: they scroll, like any settings page, and are only checked to fit.
TEST_F(LayoutTest, EverySidebarScreenKeepsItsActionsInViewAtTheSmallestWindow)
{
    RootView::Dependencies deps;
    deps.refreshStore = [] { return QtFuture::makeReadyFuture(); };
    deps.applyAppearance = [](AppAppearance) {};
    deps.makeScreen = [](RootRouting::Route, AppStore& s) -> QWidget* { return new MainView(s); };
    RootView window(*store, deps);
    const QSize smallest(RootView::minimumWidth, RootView::minimumHeight);
    window.resize(smallest);
    window.show();
    auto* main = window.findChild<MainView*>();
    ASSERT_NE(main, nullptr);
    for (SidebarItem item : allSidebarItems()) {
        SCOPED_TRACE(sidebarLabel(item).toStdString());
        main->select(item);
        EXPECT_TRUE(LayoutCheck::fitsAt(&window, smallest));
        if (item != SidebarItem::away && item != SidebarItem::settings) {
            EXPECT_TRUE(LayoutCheck::actionButtonsInView(&window));
        }
    }
}

} // namespace

// Left alone at the default width and either of the two heights around the default one, "Almost done"
// chooses its layout once and keeps it: no switching back and forth as each layout asks for another fit.
TEST_F(LayoutTest, AlmostDoneLaysOutOnceAtTheDefaultSizesAndStays)
{
    for (int height : {680, 700}) {
        SCOPED_TRACE(height);
        int switches = 0;
        DeliverySetupView* view = nullptr;
        RootView::Dependencies deps;
        deps.refreshStore = [] { return QtFuture::makeReadyFuture(); };
        deps.applyAppearance = [](AppAppearance) {};
        deps.makeScreen = [&](RootRouting::Route, AppStore& s) -> QWidget* {
            DeliverySetupView::Services services;
            services.checkMessages = [] { return QtFuture::makeReadyFuture(MessageSender::Check{}); };
            services.setLaunchAtLogin = [](bool) {};
            services.openURL = [](const QUrl&) {};
            view = new DeliverySetupView(s, services);
            QObject::connect(view, &DeliverySetupView::layoutChosen, [&switches] { ++switches; });
            return view;
        };
        RootView window(*store, deps);
        window.resize(RootView::defaultWidth, height);
        window.show();
        for (int pass = 0; pass < 50; ++pass)
            QCoreApplication::processEvents();
        ASSERT_NE(view, nullptr);
        const bool compact = view->isCompact();
        const int settled = switches;
        EXPECT_LE(settled, 1) << "one choice for the one size";
        for (int pass = 0; pass < 500; ++pass)
            QCoreApplication::processEvents();
        EXPECT_EQ(switches, settled) << "left alone, it stays";
        EXPECT_EQ(view->isCompact(), compact);
        EXPECT_TRUE(LayoutCheck::actionButtonsInView(&window));
        if (height == RootView::defaultHeight)
            saveInBothAppearances(&window, QStringLiteral("almost-done-default-size"));
        EXPECT_EQ(switches, settled) << "nor does a change of appearance make it choose again";
    }
}
