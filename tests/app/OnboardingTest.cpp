/*
 * Drives the onboarding screen against a fake consents object whose status and answer to the
 * access question the test sets in advance. The screen reads that status when it is built and
 * again on each store change, showing either Get Started with a footnote or a "turned off" notice
 * with Open Settings. A press on Get Started asks the consents, then refreshes the store and fills
 * its contacts from the fixture's `fetched` list. URLs go to a callback that records them, or to
 * the app's own privacy dialog when none is given. The last test runs the whole first run through
 * `RootView` with contact reads that stay pending until the test finishes them.
 */
#include "app/DeliverySetupView.h"
#include "app/FirstRunFixture.h"
#include "app/OnboardingModel.h"
#include "app/OnboardingView.h"
#include "app/RootView.h"
#include "platform/PrivacyDialog.h"
#include "store/AppStoreTestFixture.h"
#include "ui-kit/Appearance.h"
#include "ui-kit/Theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QTest>

namespace {

// Texts are matched whole, so a change of wording in the view must be made here too.
const QString turnedOffText = QStringLiteral("Contacts access is turned off for Quellory.");
const QString footnote = QStringLiteral("Quellory will ask to see your contacts.");

// `makeView` replaces `store` on every call. A view built on an earlier store has to be gone
// first, as each loop below ensures by ending the old view's scope.
class OnboardingTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;
    QList<QUrl> opened;

    // Starts every test from "not asked yet" unless the test sets another status before
    // `makeView`.
    void SetUp() override { consents.setContactsStatus(ContactsAuthorization::notDetermined); }

    // The resize and show give the view a real layout and let mouse clicks reach its buttons.
    std::unique_ptr<OnboardingView> makeView()
    {
        store = makeStore();
        auto view = std::make_unique<OnboardingView>(*store, consents,
                                                     [this](const QUrl& url) { opened.append(url); });
        view->resize(720, 760);
        view->show();
        return view;
    }
};

// With no prompter set yet, the screen starts in its "ask" state: Get Started enabled, the
// footnote shown and no Open Settings.
TEST_F(OnboardingTest, GetStartedWaitsForTheAnswerAndGrantedAccessReachesTheStore)
{
    auto view = makeView();
    QPushButton* getStarted = button(view.get(), QStringLiteral("Get Started"));
    ASSERT_NE(getStarted, nullptr);
    EXPECT_TRUE(getStarted->isEnabled());
    EXPECT_TRUE(showsText(view.get(), footnote));
    EXPECT_EQ(button(view.get(), QStringLiteral("Open Settings")), nullptr);

    // What the screen shows while the system's question is up.
    QStringList titlesWhileAsking;
    // The prompter runs while the request is in flight, so what it records is the button's state
    // during the question, not before or after.
    QList<bool> enabledWhileAsking;
    consents.setPrompter([&](PrivacyConsents::Service service) {
        EXPECT_EQ(service, PrivacyConsents::Service::contacts);
        titlesWhileAsking.append(getStarted->text());
        enabledWhileAsking.append(getStarted->isEnabled());
        return true;
    });
    // Set before the click: the refresh that follows a granted request reads these contacts.
    fetched.contacts = {rawContact(QStringLiteral("ann"), QStringLiteral("Ann Lee"), monthDay(3, 14))};

    // The button changes at once, on the click itself, before the answer comes back.
    QTest::mouseClick(getStarted, Qt::LeftButton);
    EXPECT_TRUE(view->working());
    EXPECT_EQ(getStarted->text(), QStringLiteral("One moment…"));
    EXPECT_FALSE(getStarted->isEnabled());
    // A second press while the request runs starts nothing.
    QTest::mouseClick(getStarted, Qt::LeftButton);

    // The answer is delivered through the event loop, so the test waits instead of checking
    // straight after the click.
    ASSERT_TRUE(waitUntil([&] { return !view->working(); }));
    // Exactly one entry means the second press reached no new question, since a disabled button
    // emits no click.
    EXPECT_EQ(titlesWhileAsking, QStringList{QStringLiteral("One moment…")});
    EXPECT_EQ(enabledWhileAsking, QList<bool>{false});
    EXPECT_TRUE(store->isAuthorized());
    EXPECT_EQ(consents.contactsStatus(), ContactsAuthorization::authorized);
    ASSERT_TRUE(waitUntil([&] { return store->contacts().size() == 1; })) << "the granted request refreshes the store";
    // Once the request ends, the button is restored for any later attempt.
    EXPECT_EQ(getStarted->text(), QStringLiteral("Get Started"));
    EXPECT_TRUE(getStarted->isEnabled());
}

// A refusal is read once from the prompter. After that the view works from the resulting status
// and does not ask again.
TEST_F(OnboardingTest, RefusingTurnsTheScreenToTheSettingsLink)
{
    auto view = makeView();
    int asked = 0;
    consents.setPrompter([&](PrivacyConsents::Service) {
        ++asked;
        return false;
    });

    QTest::mouseClick(button(view.get(), QStringLiteral("Get Started")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->working(); }));

    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(store->isAuthorized());
    EXPECT_TRUE(showsText(view.get(), turnedOffText));
    EXPECT_FALSE(showsText(view.get(), footnote));
    // The ask controls are removed, not just disabled, so `button` finds none.
    EXPECT_EQ(button(view.get(), QStringLiteral("Get Started")), nullptr);
    QPushButton* openSettings = button(view.get(), QStringLiteral("Open Settings"));
    ASSERT_NE(openSettings, nullptr);

    QTest::mouseClick(openSettings, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    // The link goes to the Contacts page of the system's privacy settings, which is the same URL
    // that `OnboardingModel::contactsSettingsURL` is checked to map back to below.
    EXPECT_EQ(opened.first().toString(),
              QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Contacts"));
    EXPECT_EQ(asked, 1) << "opening the settings asks nothing";
}

TEST_F(OnboardingTest, TheAccessBlockFollowsTheStatusReadFromTheConsents)
{
    struct Case {
        ContactsAuthorization status;
        bool turnedOff;
    };
    // `restricted` counts as turned off just like `denied`, and `authorized` shows the same block
    // as `notDetermined`.
    const Case cases[] = {
        {ContactsAuthorization::notDetermined, false},
        {ContactsAuthorization::authorized, false},
        {ContactsAuthorization::denied, true},
        {ContactsAuthorization::restricted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.status).toStdString());
        consents.setContactsStatus(c.status);
        auto view = makeView();
        EXPECT_EQ(showsText(view.get(), turnedOffText), c.turnedOff);
        EXPECT_EQ(button(view.get(), QStringLiteral("Open Settings")) != nullptr, c.turnedOff);
        EXPECT_EQ(button(view.get(), QStringLiteral("Get Started")) != nullptr, !c.turnedOff);
        EXPECT_EQ(showsText(view.get(), footnote), !c.turnedOff);
    }
}

// The view does not watch the consents itself; a new status shows only after the store announces a
// change.
TEST_F(OnboardingTest, TheScreenRereadsTheStatusWhenTheStoreChanges)
{
    consents.setContactsStatus(ContactsAuthorization::denied);
    auto view = makeView();
    ASSERT_NE(button(view.get(), QStringLiteral("Open Settings")), nullptr);

    // Switched back in the privacy settings; the screen is redrawn on the store's next change.
    consents.setContactsStatus(ContactsAuthorization::notDetermined);
    // The checks follow without running the event loop, so the view rereads and rebuilds
    // synchronously inside this call.
    store->announceChange();
    EXPECT_NE(button(view.get(), QStringLiteral("Get Started")), nullptr);
    EXPECT_EQ(button(view.get(), QStringLiteral("Open Settings")), nullptr);
}

// `settingsPage` answers only when scheme, pane and query all match. Another query, another pane,
// another scheme or an empty URL each give no page.
TEST(OnboardingModel, SettingsLinksOpenTheMatchingPrivacyPage)
{
    using Page = OnboardingModel::SettingsPage;
    struct Case {
        const char* url;
        std::optional<Page> page;
    };
    // The second pair shows the pane name is checked as well: the right query under another pane
    // is rejected.
    const Case cases[] = {
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Contacts", Page::contacts},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation", Page::automation},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars", std::nullopt},
        {"x-apple.systempreferences:com.apple.preference.network?Privacy_Contacts", std::nullopt},
        {"https://example.com/?Privacy_Contacts", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(OnboardingModel::settingsPage(QUrl(QString::fromUtf8(c.url))), c.page);
    }
    // Round trip: the view's own URLs map back to their pages, so they cannot drift from what
    // `settingsPage` accepts.
    EXPECT_EQ(OnboardingModel::settingsPage(OnboardingModel::contactsSettingsURL()), Page::contacts);
    EXPECT_EQ(OnboardingModel::settingsPage(OnboardingModel::automationSettingsURL()), Page::automation);
}

// Built without a URL callback, Open Settings shows the app's own privacy dialog instead of
// handing a URL out.
TEST_F(OnboardingTest, OpenSettingsShowsOurPrivacySettingsByDefault)
{
    consents.setContactsStatus(ContactsAuthorization::denied);
    store = makeStore();
    OnboardingView view(*store, consents);
    view.show();

    // The dialog is looked up among the visible top-level widgets, so it has to be open as soon as
    // the click returns.
    QTest::mouseClick(button(&view, QStringLiteral("Open Settings")), Qt::LeftButton);
    PrivacyDialog* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<PrivacyDialog*>(widget); candidate && candidate->isVisible())
            dialog = candidate;
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->focusWidget(), dialog->contactsBox()) << "opened at the Contacts switch";
    // Closed here so it does not linger among the top-level widgets that later tests scan.
    dialog->close();
}

// `Appearance::apply` changes the look for the whole application, so the test ends by going back
// to the system appearance for the tests after it.
TEST_F(OnboardingTest, AChangeOfAppearanceReachesEveryMutedText)
{
    Appearance::apply(AppAppearance::light);
    auto view = makeView();
    QList<QLabel*> muted;
    // Exactly two labels are muted, found by their text. If either text changes, the count check
    // below fails.
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text() == footnote || label->text() == QStringLiteral("Your contacts never leave your device."))
            muted.append(label);
    }
    ASSERT_EQ(muted.size(), 2);
    for (AppAppearance appearance : {AppAppearance::dark, AppAppearance::light}) {
        SCOPED_TRACE(rawValue(appearance).toStdString());
        Appearance::apply(appearance);
        // Palette changes reach the labels as events, so they are delivered before the colours are
        // read.
        QCoreApplication::processEvents();
        const QPalette palette = appearance == AppAppearance::dark ? Appearance::darkPalette() : Appearance::lightPalette();
        for (QLabel* label : muted)
            EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::secondaryText(palette));
    }
    Appearance::apply(AppAppearance::system);
}

// Starts from light each time so the saved images do not depend on what an earlier test left
// applied.
TEST_F(OnboardingTest, Screenshots)
{
    for (ContactsAuthorization status : {ContactsAuthorization::notDetermined, ContactsAuthorization::denied}) {
        Appearance::apply(AppAppearance::light);
        consents.setContactsStatus(status);
        auto view = makeView();
        // Without a filled background the grab would leave the area behind the widgets unpainted.
        view->setAutoFillBackground(true);
        saveInBothAppearances(view.get(), QStringLiteral("onboarding-") + rawValue(status));
    }
}

} // namespace

namespace {

// The first run as a new user has it, in the window: Get Started, OK on the question, then Done on "Almost
// done". The onboarding screen goes as soon as access is granted, while its request still reads the
// contacts; what the request does next must not need the screen (a Debug build aborted here).
TEST_F(OnboardingTest, TheFirstRunGetStartedOKThenDoneReachesTheMainWindow)
{
    // Each contact read returns the future of a promise that is started but not finished, so the
    // read stays pending until the test finishes it, after the onboarding screen has gone.
    QList<std::shared_ptr<QPromise<ContactsService::Fetched>>> reads;
    AppStore::Dependencies storeDeps = dependencies();
    // The argument, an optional set of identifiers, is ignored: every read, whole or partial, is
    // held the same way.
    storeDeps.readContacts = [&reads](std::optional<QSet<QString>>) {
        reads.append(std::make_shared<QPromise<ContactsService::Fetched>>());
        reads.last()->start();
        return reads.last()->future();
    };
    store = std::make_unique<AppStore>(storeDeps);
    fetched.contacts = {rawContact(QStringLiteral("ann"), QStringLiteral("Ann Lee"), monthDay(3, 14))};
    // Grants access at once, standing for a press on OK in the system's question.
    consents.setPrompter([](PrivacyConsents::Service) { return true; });
    // `QPointer` becomes null when the view is deleted, which is how the test sees the onboarding
    // screen go.
    QPointer<OnboardingView> onboarding;
    RootView::Dependencies deps;
    // The real store refresh is used so that becoming active goes through the same store the
    // routing reads.
    deps.refreshStore = [this] { return store->refresh(); };
    deps.applyAppearance = [](AppAppearance) {};
    // Each route gets its real screen, except main, which is a plain named widget since this test
    // only checks that main is reached.
    deps.makeScreen = [&](RootRouting::Route route, AppStore& s) -> QWidget* {
        switch (route) {
        case RootRouting::Route::onboarding:
            onboarding = new OnboardingView(s, consents, [](const QUrl&) {});
            return onboarding;
        case RootRouting::Route::deliverySetup: {
            DeliverySetupView::Services services;
            services.checkMessages = [] { return QtFuture::makeReadyFuture(MessageSender::Check{}); };
            services.setLaunchAtLogin = [](bool) {};
            services.openURL = [](const QUrl&) {};
            return new DeliverySetupView(s, services);
        }
        case RootRouting::Route::main: break;
        }
        auto* main = new QWidget;
        main->setObjectName(QStringLiteral("main"));
        return main;
    };
    RootView window(*store, deps);
    window.resize(RootView::defaultWidth, RootView::defaultHeight);
    window.show();
    ASSERT_EQ(window.route(), RootRouting::Route::onboarding);

    // Granting access moves the window to delivery setup while the contact read is still pending.
    QTest::mouseClick(button(&window, QStringLiteral("Get Started")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.route() == RootRouting::Route::deliverySetup; }));
    // Only once the screen is deleted are the reads finished, so the rest of the request runs
    // without it.
    ASSERT_TRUE(waitUntil([&] { return onboarding.isNull(); })) << "the onboarding screen is gone";
    ASSERT_FALSE(reads.isEmpty());
    // Every pending read is finished, since the grant and the route change may each have started
    // one.
    for (const auto& read : reads) {
        read->addResult(fetched);
        read->finish();
    }
    ASSERT_TRUE(waitUntil([&] { return store->contacts().size() == 1; })) << "the request ran to its end";

    // Done writes `hasCompletedSetup` to true, and with access already granted the route becomes
    // main straight away.
    QTest::mouseClick(button(&window, QStringLiteral("Done")), Qt::LeftButton);
    EXPECT_EQ(window.route(), RootRouting::Route::main);
    EXPECT_EQ(store->settings().hasCompletedSetup, std::optional<bool>(true));
}

} // namespace
