// The first-run screens with the keyboard alone: every Tab stop shows its focus, Return presses the focused
// button.

#include "app/DeliverySetupView.h"
#include "app/FirstRunFixture.h"
#include "screens/birthdays/TestSendSheet.h"
#include "store/AppStoreTestFixture.h"
#include "support/FocusCheck.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Keyboard-only checks on the first-run screens, each on a fresh store; loginCalls records every
// value the view passes to setLaunchAtLogin, so a test sees both how often and with what it was
// called.
class KeyboardTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;
    QList<bool> loginCalls;

    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore();
    }

    // The services keep the view inside the test: the Messages check is ready at once with a
    // default Check, and links are not opened.
    std::unique_ptr<DeliverySetupView> almostDone()
    {
        DeliverySetupView::Services services;
        services.checkMessages = [] { return QtFuture::makeReadyFuture(MessageSender::Check{}); };
        services.setLaunchAtLogin = [this](bool on) { loginCalls.append(on); };
        services.openURL = [](const QUrl&) {};
        auto view = std::make_unique<DeliverySetupView>(*store, services);
        view->resize(720, 820);
        return view;
    }
};

TEST_F(KeyboardTest, EveryTabStopOnAlmostDoneShowsItsFocus)
{
    auto view = almostDone();
    EXPECT_EQ(FocusCheck::stopsWithoutFocus(view.get()), QStringList());
}

TEST_F(KeyboardTest, ReturnPressesTheFocusedDone)
{
    auto view = almostDone();
    view->show();
    view->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto* done = view->findChild<QPushButton*>(QStringLiteral("doneButton"));
    // Focus is given with the Tab reason, as a Tab press would give it, after waiting for the
    // window to be active so that the key event reaches it.
    done->setFocus(Qt::TabFocusReason);
    QTest::keyClick(done, Qt::Key_Return);
    EXPECT_TRUE(store->settings().hasCompletedSetup);
    // One press of Return must finish setup and turn launch at login on exactly once.
    EXPECT_EQ(loginCalls, QList<bool>{true});
}

TEST_F(KeyboardTest, TheTestTextSheetOpensReadyForTheNumber)
{
    QWidget parent;
    parent.show();
    parent.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&parent));
    // The send function answers a handed-over outcome at once, so nothing is sent.
    TestSendSheet* sheet = TestSendSheet::present(*store, &parent, [](const QString&, const QString&) {
        return QtFuture::makeReadyFuture(SendOutcome::handedOver());
    });
    sheet->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(sheet));
    // Handling pending events lets the sheet settle its first focus before it is read.
    QCoreApplication::processEvents();
    auto* number = sheet->findChild<QLineEdit*>(QStringLiteral("numberField"));
    EXPECT_EQ(sheet->focusWidget(), number);
    // Typing into focusWidget rather than into the field shows that keys really land in the number
    // field.
    QTest::keyClicks(sheet->focusWidget(), "555 010 0100");
    EXPECT_EQ(number->text(), "555 010 0100");
    sheet->close();
}

} // namespace
