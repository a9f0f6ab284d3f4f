#include "app/FirstRunFixture.h"
#include "app/DeliverySetupModel.h"
#include "app/DeliverySetupView.h"
#include "app/OnboardingModel.h"
#include "platform/LoginItem.h"
#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "platform/PhoneLink.h"
#include "screens/birthdays/PhoneChoiceModel.h"
#include "screens/birthdays/PhoneChooser.h"
#include "platform/UserDefaults.h"
#include "support/ScreenWords.h"
#include "support/LayoutCheck.h"
#include "support/StandInPhoneDaemon.h"
#include "support/WaitUntil.h"
#include "sending/MessageSender.h"
#include "store/AppStoreTestFixture.h"
#include "ui-kit/Appearance.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

class DeliverySetupTest : public StoreTest {
public:
    // The Messages database file that test texts land in; tests read its outbox to see what was
    // sent without a phone.
    MessagesDatabase database{home.dataDir() + QStringLiteral("/Velmora/Messages/chat.db"), clock};
    // The default host has no phone link, so texts go to the database.
    MessagesScriptHost messages{database, consents};
    // The phone choice is stored here; the phone tests read PhoneLink::deviceIDKey from it after
    // clicking a choice.
    UserDefaults phoneDefaults{home.configDir() + QStringLiteral("/Velmora/defaults.json")};
    // Without KDE Connect: no bus to reach its daemon on.
    PhoneLink offline{phoneDefaults, [] {
        return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("delivery-offline"));
    }};
    // makeView copies phone into the services when it builds the view, while host is dereferenced
    // each time a service runs. Both must therefore point where the test wants before makeView is
    // called.
    PhoneLink* phone = &offline;
    MessagesScriptHost* host = &messages;
    // The Done tests look at this entry, and one of them blocks its folder with a file.
    QString loginEntryPath = home.configDir() + QStringLiteral("/autostart/quellory.desktop");
    // Built in SetUp, after the base fixture's SetUp has run.
    std::unique_ptr<AppStore> store;
    // Counts calls to the checkMessages service; several tests expect 0 to prove that nothing is
    // checked without a press.
    int probes = 0;
    // Each value handed to setLaunchAtLogin, in order.
    QList<bool> loginCalls;
    // Links the screen asked to open; nothing is opened for real.
    QList<QUrl> opened;

    void SetUp() override
    {
        StoreTest::SetUp();
        // makeStore is called only once the base fixture is set up.
        store = makeStore();
    }

    // A fresh LoginItem for the same entry and program path, so status() is asked anew after each
    // action.
    LoginItem loginItem() const { return LoginItem(loginEntryPath, QStringLiteral("/opt/Quellory/quellory")); }

    std::unique_ptr<DeliverySetupView> makeView()
    {
        DeliverySetupView::Services services;
        services.checkMessages = [this] {
            // Counted before delegating, so a check that fails still counts.
            ++probes;
            return MessageSender::checkMessages(*host);
        };
        services.setLaunchAtLogin = [this](bool on) {
            loginCalls.append(on);
            MessageSender::setLaunchAtLogin(on, loginItem());
        };
        services.send = [this](const QString& text, const QString& handle) {
            return MessageSender::sendAsync(text, handle, *host);
        };
        services.openURL = [this](const QUrl& url) { opened.append(url); };
        services.phone = phone;
        auto view = std::make_unique<DeliverySetupView>(*store, services);
        // A fixed size; the layout test checks the smallest window separately.
        view->resize(720, 820);
        view->show();
        // The phones are listed once the screen is up.
        EXPECT_TRUE(serveEventsUntil([&] {
            const PhoneChoiceModel& phones = view->phoneChooser()->state();
            return !phones.refreshing && (phones.phones || phones.listError);
        }));
        return view;
    }

    // Presses the check's button ("Allow" or "Try again") and waits for its answer.
    static void check(DeliverySetupView* view, const QString& title)
    {
        QPushButton* pressed = button(view, title);
        // ASSERT in a void helper returns early, so a missing button is never clicked.
        ASSERT_NE(pressed, nullptr) << title.toStdString();
        QTest::mouseClick(pressed, Qt::LeftButton);
        // The check runs asynchronously (the hung-daemon test sees checking still true right after
        // the click), so this waits for it to clear.
        ASSERT_TRUE(serveEventsUntil([&] { return !view->state().checking; }));
    }

    // Presses the sheet's Send and waits for the outcome.
    static void sendTest(TestSendSheet* sheet)
    {
        QTest::mouseClick(button(sheet, QStringLiteral("Send")), Qt::LeftButton);
        // "Sending to …" is the in-progress text; any other result, including "Handed to your
        // phone", counts as an outcome.
        ASSERT_TRUE(serveEventsUntil([&] { return sheet->result() && !sheet->result()->startsWith("Sending to "); }));
    }

    static QPushButton* testButton(QWidget* view) { return view->findChild<QPushButton*>(QStringLiteral("testTextButton")); }
    static QLabel* hint(QWidget* view) { return view->findChild<QLabel*>(QStringLiteral("automationHint")); }
    static bool showsAllowed(QWidget* view)
    {
        // The messagesAllowed widget must exist, since its pointer is used unchecked; both it and
        // the word "Allowed" must be showing.
        return view->findChild<QWidget*>(QStringLiteral("messagesAllowed"))->isVisible() && showsText(view, QStringLiteral("Allowed"));
    }
};

TEST_F(DeliverySetupTest, EveryVisitStartsUncheckedEvenWhenMessagesIsAllowed)
{
    consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    auto view = makeView();
    // An earlier authorized status alone does not show the screen as allowed.
    EXPECT_EQ(probes, 0) << "nothing is checked until asked";
    EXPECT_NE(button(view.get(), QStringLiteral("Allow")), nullptr);
    EXPECT_FALSE(showsAllowed(view.get()));
    EXPECT_FALSE(testButton(view.get())->isEnabled());
    EXPECT_FALSE(hint(view.get())->isVisible());
    // Open at login starts switched on.
    EXPECT_TRUE(view->findChild<QCheckBox*>(QStringLiteral("openAtLoginSwitch"))->isChecked());

    check(view.get(), QStringLiteral("Allow"));
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(showsAllowed(view.get()));
    EXPECT_EQ(button(view.get(), QStringLiteral("Allow")), nullptr);
    // Once allowed, neither Allow nor Try again is left.
    EXPECT_EQ(button(view.get(), QStringLiteral("Try again")), nullptr) << "no further check is offered";
    EXPECT_TRUE(testButton(view.get())->isEnabled());
}

TEST_F(DeliverySetupTest, TheCheckShowsWhatMessagesAnswered)
{
    struct Case {
        const char* name;
        AutomationAuthorization status;
        // nullopt means the prompter must not be called at all.
        std::optional<bool> userAnswer; // to the question asked when not determined
        bool allowed;
    };
    const Case cases[] = {
        {"allowed before", AutomationAuthorization::authorized, std::nullopt, true},
        {"refused before", AutomationAuthorization::denied, std::nullopt, false},
        {"allowed when asked", AutomationAuthorization::notDetermined, true, true},
        {"refused when asked", AutomationAuthorization::notDetermined, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        consents.setMessagesAutomationStatus(c.status);
        int asked = 0;
        consents.setPrompter([&](PrivacyConsents::Service service) {
            EXPECT_EQ(service, PrivacyConsents::Service::messagesAutomation);
            ++asked;
            // If the prompter is called where it should not be, it refuses, and asked makes the
            // call visible.
            return c.userAnswer.value_or(false);
        });
        // A new view for each case, since every visit starts unchecked; each case sets its own
        // status on the shared consents.
        auto view = makeView();
        check(view.get(), QStringLiteral("Allow"));
        EXPECT_EQ(asked, c.userAnswer ? 1 : 0);
        EXPECT_EQ(view->state().messagesOK, c.allowed);
        EXPECT_EQ(showsAllowed(view.get()), c.allowed);
        EXPECT_EQ(button(view.get(), QStringLiteral("Try again")) != nullptr, !c.allowed);
        EXPECT_EQ(hint(view.get())->isVisible(), !c.allowed);
        EXPECT_EQ(testButton(view.get())->isEnabled(), c.allowed);
    }
}

TEST_F(DeliverySetupTest, TryAgainAfterTurningMessagesOnClearsTheHint)
{
    consents.setMessagesAutomationStatus(AutomationAuthorization::denied);
    auto view = makeView();
    check(view.get(), QStringLiteral("Allow"));
    ASSERT_TRUE(hint(view.get())->isVisible());
    EXPECT_EQ(hint(view.get())->accessibleName(),
              QStringLiteral("Not allowed yet. Open Privacy & Security ▸ Sending texts and choose Allowed."));
    // The screen and its hint name what there is on this computer.
    EXPECT_EQ(ScreenWords::untrueHere(view.get()), QStringList());

    // The hint's link leads to the Automation page of the privacy settings.
    const QString link = OnboardingModel::automationSettingsURL().toString(QUrl::FullyEncoded);
    // The hint is rich text whose anchor carries the fully encoded URL. Emitting linkActivated
    // stands in for a click and reaches the openURL service.
    EXPECT_TRUE(hint(view.get())->text().contains(QStringLiteral("href=\"") + link + u'"'));
    emit hint(view.get())->linkActivated(link);
    EXPECT_EQ(opened, QList<QUrl>{OnboardingModel::automationSettingsURL()});

    // Still denied, so the second probe leaves the hint showing; the third probe follows the
    // status change to authorized and clears it.
    check(view.get(), QStringLiteral("Try again"));
    EXPECT_EQ(probes, 2);
    EXPECT_TRUE(hint(view.get())->isVisible()) << "still refused";

    consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    check(view.get(), QStringLiteral("Try again"));
    EXPECT_EQ(probes, 3);
    EXPECT_FALSE(hint(view.get())->isVisible());
    EXPECT_TRUE(showsAllowed(view.get()));
    EXPECT_TRUE(testButton(view.get())->isEnabled());
}

TEST_F(DeliverySetupTest, DoneRegistersTheLoginItemAndCompletesSetupWithoutACheck)
{
    auto view = makeView();
    // Snapshots the fixture's counters, so only what Done causes is compared.
    const int pushesBefore = pushes;
    const int hooksBefore = hookCalls;
    // Done with no check pressed: probes stays 0, and the default switch position hands true to
    // the login item.
    QTest::mouseClick(button(view.get(), QStringLiteral("Done")), Qt::LeftButton);

    EXPECT_EQ(loginCalls, QList<bool>{true});
    EXPECT_EQ(loginItem().status(), LoginItem::Status::enabled);
    EXPECT_EQ(store->settings().hasCompletedSetup, true);
    // Checks the written state file as well as the store in memory.
    EXPECT_EQ(readState().value(QStringLiteral("settings")).toObject().value(QStringLiteral("hasCompletedSetup")), QJsonValue(true));
    EXPECT_GT(pushes, pushesBefore) << "the synced settings are pushed";
    EXPECT_GT(hookCalls, hooksBefore) << "the schedule-changed step runs";
    EXPECT_EQ(probes, 0);
}

TEST_F(DeliverySetupTest, TheSwitchActsOnlyThroughDone)
{
    // Registers the entry first (nullopt means no error), so turning the switch off has something
    // to remove.
    ASSERT_EQ(loginItem().registerItem(), std::nullopt);
    auto view = makeView();
    auto* loginSwitch = view->findChild<QCheckBox*>(QStringLiteral("openAtLoginSwitch"));
    // The click only flips the screen's state: no login call, the entry stays registered, setup is
    // not completed and no state file is written.
    QTest::mouseClick(loginSwitch, Qt::LeftButton);
    EXPECT_FALSE(loginSwitch->isChecked());
    EXPECT_FALSE(view->state().openAtLogin);

    EXPECT_TRUE(loginCalls.isEmpty());
    EXPECT_EQ(loginItem().status(), LoginItem::Status::enabled) << "the switch alone changes nothing outside";
    EXPECT_EQ(store->settings().hasCompletedSetup, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(statePath()));

    QTest::mouseClick(button(view.get(), QStringLiteral("Done")), Qt::LeftButton);
    // Done passes the switch's false, and the entry is removed.
    EXPECT_EQ(loginCalls, QList<bool>{false});
    EXPECT_EQ(loginItem().status(), LoginItem::Status::notRegistered);
    EXPECT_EQ(store->settings().hasCompletedSetup, true);
}

TEST_F(DeliverySetupTest, ALoginItemThatCannotBeWrittenLeavesSetupCompleted)
{
    // The autostart folder's place is taken by a file, so the entry cannot be written.
    QDir().mkpath(home.configDir());
    // An empty file named autostart takes the folder's place, so the entry cannot be written. Done
    // still asks for it, and setup is still completed.
    QFile blocker(home.configDir() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    auto view = makeView();
    QTest::mouseClick(button(view.get(), QStringLiteral("Done")), Qt::LeftButton);
    EXPECT_EQ(loginCalls, QList<bool>{true});
    EXPECT_EQ(loginItem().status(), LoginItem::Status::notRegistered);
    EXPECT_EQ(store->settings().hasCompletedSetup, true);
}

TEST_F(DeliverySetupTest, ATestTextFromTheSheetReachesTheMessagesDatabase)
{
    consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    auto view = makeView();
    QTest::mouseClick(testButton(view.get()), Qt::LeftButton);
    // The test button is disabled before a check, so the click opens no sheet.
    EXPECT_EQ(view->testSheet(), nullptr) << "disabled before the check";

    check(view.get(), QStringLiteral("Allow"));
    QTest::mouseClick(testButton(view.get()), Qt::LeftButton);
    // QPointer so the test can see when the sheet is deleted.
    QPointer<TestSendSheet> sheet = view->testSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(view->state().showingTest);

    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("numberField"));
    EXPECT_TRUE(field->text().isEmpty());
    // The leading space is typed on purpose: the outbox handle has it trimmed off.
    QTest::keyClicks(field, QStringLiteral(" (555) 010-0199"));
    sendTest(sheet);

    const auto outbox = database.outbox();
    ASSERT_TRUE(outbox.has_value());
    ASSERT_EQ(outbox->size(), 1);
    EXPECT_EQ(outbox->first().handle, QStringLiteral("(555) 010-0199"));
    EXPECT_EQ(outbox->first().text, QStringLiteral("Happy birthday, Alex! \U0001F389 Hope you have an amazing day!"));
    // A test text is not recorded in the store's sent log.
    EXPECT_TRUE(store->sentLog().isEmpty());

    QTest::mouseClick(button(sheet, QStringLiteral("Done")), Qt::LeftButton);
    EXPECT_FALSE(view->state().showingTest);
    // Flushes deferred deletes, so a sheet removed with deleteLater is gone and the QPointer is
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull()) << "each presentation builds a new sheet";

    // A second presentation starts empty.
    QTest::mouseClick(testButton(view.get()), Qt::LeftButton);
    ASSERT_NE(view->testSheet(), nullptr);
    EXPECT_TRUE(view->testSheet()->findChild<QLineEdit*>(QStringLiteral("numberField"))->text().isEmpty());
    EXPECT_EQ(view->testSheet()->result(), std::nullopt);
    view->testSheet()->close();
}

TEST_F(DeliverySetupTest, Screenshots)
{
    struct Step {
        const char* name;
        // nullopt: no check is pressed, and the screen stays in its first state.
        std::optional<AutomationAuthorization> check; // none: no check pressed
    };
    const Step steps[] = {
        {"first", std::nullopt},
        {"refused", AutomationAuthorization::denied},
        {"allowed", AutomationAuthorization::authorized},
    };
    for (const Step& step : steps) {
        // Each step starts from the light appearance before the view is built.
        Appearance::apply(AppAppearance::light);
        auto view = makeView();
        // The view paints its own background in the saved images.
        view->setAutoFillBackground(true);
        if (step.check) {
            consents.setMessagesAutomationStatus(*step.check);
            check(view.get(), QStringLiteral("Allow"));
        }
        // Saved as delivery-setup-first, -refused and -allowed.
        saveInBothAppearances(view.get(), QStringLiteral("delivery-setup-") + QString::fromUtf8(step.name));
    }
}

TEST_F(DeliverySetupTest, WithoutAPhoneItSaysTextsStayHereAndHowToPairOne)
{
    // Uses the offline link, so the only choice is keeping texts here and the help explains
    // pairing.
    auto view = makeView();
    EXPECT_TRUE(showsText(view.get(), QStringLiteral("Without a phone, texts are kept on this computer and not sent.")));
    auto* help = view->findChild<QLabel*>(QStringLiteral("phoneHelp"));
    ASSERT_TRUE(help->isVisible());
    EXPECT_TRUE(help->text().startsWith(PhoneLink::noDaemonText)) << help->text().toStdString();
    EXPECT_TRUE(help->text().contains(QStringLiteral("install KDE Connect on the phone and on this computer")));
    // Plain text, so the help's words are never read as markup.
    EXPECT_EQ(help->textFormat(), Qt::PlainText);
    const auto choices = view->findChildren<QRadioButton*>(QStringLiteral("phoneChoice"));
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices.first()->text(), QStringLiteral("Keep texts on this computer"));
    EXPECT_TRUE(choices.first()->isChecked());
}

// With KDE Connect's daemon (the stand-in on a private bus) and two paired devices.
class DeliverySetupPhoneTest : public DeliverySetupTest {
public:
    // An empty address means no dbus-daemon could be started, and the test is skipped.
    PrivateSessionBus bus;
    std::unique_ptr<StandInPhoneDaemon> daemon;
    std::unique_ptr<PhoneLink> link;
    std::unique_ptr<MessagesScriptHost> phoneMessages;

    void SetUp() override
    {
        DeliverySetupTest::SetUp();
        if (bus.address().isEmpty())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        daemon = std::make_unique<StandInPhoneDaemon>(bus.address());
        daemon->addDevice(QStringLiteral("pixel"), QStringLiteral("Pixel 7"));
        // The tablet lists as "Not reachable · SMS off"; only the pixel is made reachable.
        daemon->addDevice(QStringLiteral("tablet"), QStringLiteral("Galaxy Tab"), true, false);
        daemon->setReachable(QStringLiteral("pixel"), true);
        link = std::make_unique<PhoneLink>(phoneDefaults, [this] {
            return QDBusConnection::connectToBus(bus.address(), QStringLiteral("delivery-phone"));
        }, PhoneLink::Bounds{60000, 60000, 60000}); // only a hung daemon runs into them
        phone = link.get();
        // This host has the link, so test texts go to the daemon instead of the database.
        phoneMessages = std::make_unique<MessagesScriptHost>(database, consents, link.get());
        host = phoneMessages.get();
        consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    }

    void TearDown() override
    {
        // Torn down in this order because the host holds the link, and the link uses the daemon's
        // bus. The named connection is then dropped, so the next test's connectToBus with the same
        // name opens a new one.
        phoneMessages.reset();
        link.reset();
        daemon.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("delivery-phone"));
        DeliverySetupTest::TearDown();
    }

    static QRadioButton* choice(QWidget* view, const QString& startingWith)
    {
        // Returns the first choice whose label starts with the prefix, or nullptr if there is
        // none.
        for (QRadioButton* candidate : view->findChildren<QRadioButton*>(QStringLiteral("phoneChoice"))) {
            if (candidate->text().startsWith(startingWith))
                return candidate;
        }
        return nullptr;
    }
};

TEST_F(DeliverySetupPhoneTest, ListsThePairedPhonesAndTheChosenOneCarriesTheTestText)
{
    auto view = makeView();
    ASSERT_NE(choice(view.get(), QStringLiteral("Pixel 7")), nullptr);
    // Labels read "name — reachability · SMS state".
    EXPECT_EQ(choice(view.get(), QStringLiteral("Pixel 7"))->text(), QStringLiteral("Pixel 7 — Reachable · SMS on"));
    EXPECT_EQ(choice(view.get(), QStringLiteral("Galaxy Tab"))->text(), QStringLiteral("Galaxy Tab — Not reachable · SMS off"));
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("phoneHelp"))->isVisible());

    choice(view.get(), QStringLiteral("Pixel 7"))->click();
    // Choosing a phone stores its device ID at once, before any check or Done.
    EXPECT_EQ(phoneDefaults.string(PhoneLink::deviceIDKey), QStringLiteral("pixel"));
    EXPECT_TRUE(showsText(view.get(), QStringLiteral("Texts go out as SMS through Pixel 7.")));

    check(view.get(), QStringLiteral("Allow"));
    ASSERT_TRUE(showsAllowed(view.get()));
    // With two phones listed and one chosen, everything still shows in the smallest window (less its menu bar).
    const QSize smallest(LayoutCheck::mainWindowMinimum.width(), LayoutCheck::mainWindowMinimum.height() - 30);
    EXPECT_TRUE(LayoutCheck::fitsAt(view.get(), smallest));
    EXPECT_TRUE(LayoutCheck::actionButtonsInView(view.get()));
    QTest::mouseClick(testButton(view.get()), Qt::LeftButton);
    ASSERT_NE(view->testSheet(), nullptr);
    QTest::keyClicks(view->testSheet()->findChild<QLineEdit*>(QStringLiteral("numberField")), QStringLiteral("+1 555 010 0199"));
    sendTest(view->testSheet());
    ASSERT_EQ(daemon->sent().size(), 1);
    EXPECT_EQ(daemon->sent().first().addresses, QStringList{QStringLiteral("+1 555 010 0199")});
    EXPECT_EQ(daemon->sent().first().text, QStringLiteral("Happy birthday, Alex! \U0001F389 Hope you have an amazing day!"));
    // Handed to the phone first; the phone's report of the text tells that it went out.
    EXPECT_TRUE(serveEventsUntil([&] { return view->testSheet()->result() == QStringLiteral("Sent to +1 555 010 0199."); }))
        << view->testSheet()->result().value_or(QString()).toStdString();
    view->testSheet()->close();

    // Back to keeping texts here: the choice is forgotten.
    choice(view.get(), QStringLiteral("Keep texts"))->click();
    // Going back to keeping texts here removes the stored key instead of leaving a stale one.
    EXPECT_FALSE(phoneDefaults.contains(PhoneLink::deviceIDKey));
    EXPECT_TRUE(showsText(view.get(), PhoneChoiceModel::keptHereText));
}

// The daemon's OK only hands the text over: the sheet says what the phone then reports.
TEST_F(DeliverySetupPhoneTest, TheTestTextSheetSaysWhatThePhoneDidWithTheText)
{
    struct Case {
        const char* name;
        StandInPhoneDaemon::SendBehaviour behaviour;
        QString shown;
    };
    const Case cases[] = {
        {"sent", StandInPhoneDaemon::SendBehaviour::deliver, "Sent to +1 555 010 0199."},
        {"failed on the phone", StandInPhoneDaemon::SendBehaviour::phoneFails,
         "Couldn't send: Your phone couldn't send the text."},
    };
    // Chosen before the view is built, so the screen opens with Pixel 7 selected.
    link->choose({QStringLiteral("pixel"), QStringLiteral("Pixel 7")}, QDateTime::currentDateTimeUtc().addSecs(-60));
    auto view = makeView();
    check(view.get(), QStringLiteral("Allow"));
    // One view and one check serve every case. Each case opens a new sheet, then closes it and
    // flushes deferred deletes, so testSheet() gives a fresh one next time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        daemon->setSendBehaviour(QStringLiteral("pixel"), c.behaviour);
        QTest::mouseClick(testButton(view.get()), Qt::LeftButton);
        TestSendSheet* sheet = view->testSheet();
        ASSERT_NE(sheet, nullptr);
        QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("numberField")), QStringLiteral("+1 555 010 0199"));
        sendTest(sheet);
        // sendTest only waits for the result to leave "Sending to"; this waits on for the phone's
        // final word.
        EXPECT_TRUE(serveEventsUntil([&] { return sheet->result() == c.shown; }))
            << sheet->result().value_or(QString()).toStdString();
        sheet->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A text the phone never reports stays handed over, never "Sent".
    daemon->setSendBehaviour(QStringLiteral("pixel"), StandInPhoneDaemon::SendBehaviour::drop);
    QTest::mouseClick(testButton(view.get()), Qt::LeftButton);
    QTest::keyClicks(view->testSheet()->findChild<QLineEdit*>(QStringLiteral("numberField")), QStringLiteral("+1 555 010 0199"));
    sendTest(view->testSheet());
    EXPECT_TRUE(view->testSheet()->result()->startsWith("Handed to your phone")) << view->testSheet()->result()->toStdString();
    view->testSheet()->close();
}

// KDE Connect's daemon stops answering: "Allow" and Refresh return at once, and once their bound has passed
// the screen says the daemon does not answer; it never says that no phone is paired.
TEST_F(DeliverySetupPhoneTest, AHungDaemonLeavesTheScreenResponsiveAndIsNotAnswering)
{
    // 300 ms bounds, so the test does not wait long. It reuses the "delivery-phone" connection
    // name that TearDown drops. The view is declared after this link and host, so it is destroyed
    // before them.
    PhoneLink impatient(phoneDefaults, [this] { return QDBusConnection::connectToBus(bus.address(), "delivery-phone"); },
                        PhoneLink::Bounds{300, 300});
    phone = &impatient;
    MessagesScriptHost impatientMessages(database, consents, &impatient);
    host = &impatientMessages;
    impatient.choose({QStringLiteral("pixel"), QStringLiteral("Pixel 7")}, QDateTime::currentDateTimeUtc());
    auto view = makeView();
    // Hung only after makeView, so the first listing has already finished.
    daemon->hang();

    QTest::mouseClick(button(view.get(), QStringLiteral("Allow")), Qt::LeftButton);
    // The click returns with the check still running, and Allow stays disabled until it ends.
    EXPECT_TRUE(view->state().checking) << "the click returned before the daemon answered";
    EXPECT_FALSE(button(view.get(), QStringLiteral("Allow"))->isEnabled());
    ASSERT_TRUE(serveEventsUntil([&] { return !view->state().checking; }));
    EXPECT_EQ(view->state().messagesOK, false);
    // The bound ran out, so the check fails as the phone not being ready, with the no-answer text
    // in the help.
    EXPECT_TRUE(view->state().phoneNotReady);
    auto* help = view->findChild<QLabel*>(QStringLiteral("phoneHelp"));
    EXPECT_TRUE(help->text().startsWith(PhoneLink::noAnswerText)) << help->text().toStdString();

    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("refreshPhonesButton")), Qt::LeftButton);
    // Refresh is asynchronous too and ends with noAnswerText as its list error.
    EXPECT_TRUE(view->phoneChooser()->state().refreshing) << "the click returned before the daemon answered";
    ASSERT_TRUE(serveEventsUntil([&] { return !view->phoneChooser()->state().refreshing; }));
    EXPECT_EQ(view->phoneChooser()->state().listError, PhoneLink::noAnswerText);
    EXPECT_FALSE(help->text().contains(QStringLiteral("No phone is paired"))) << help->text().toStdString();
    EXPECT_TRUE(showsText(view.get(), QStringLiteral("Texts go out as SMS through Pixel 7.")));
    // The stored choice stays listed and checked even though the list failed.
    EXPECT_TRUE(choice(view.get(), QStringLiteral("Pixel 7"))->isChecked()) << "the chosen phone stays listed";
    // Lets the daemon answer again before the fixture tears it down.
    daemon->resume();
}

TEST_F(DeliverySetupPhoneTest, APhoneOutOfReachFailsTheCheckWithItsReason)
{
    link->choose({QStringLiteral("pixel"), QStringLiteral("Pixel 7")}, QDateTime::currentDateTimeUtc());
    daemon->setReachable(QStringLiteral("pixel"), false);
    auto view = makeView();
    EXPECT_TRUE(choice(view.get(), QStringLiteral("Pixel 7"))->isChecked());
    check(view.get(), QStringLiteral("Allow"));
    EXPECT_EQ(view->state().messagesOK, false);
    // Consent is authorized here, so only the phone help shows, with unreachableText.
    EXPECT_FALSE(hint(view.get())->isVisible()) << "consent is not what is missing";
    auto* help = view->findChild<QLabel*>(QStringLiteral("phoneHelp"));
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->text().startsWith(PhoneLink::unreachableText));
    EXPECT_FALSE(testButton(view.get())->isEnabled());

    // Once the phone is reachable again, Try again succeeds and the help hides.
    daemon->setReachable(QStringLiteral("pixel"), true);
    check(view.get(), QStringLiteral("Try again"));
    EXPECT_TRUE(showsAllowed(view.get()));
    EXPECT_FALSE(help->isVisible());
}

// Checks the model alone: nullopt gives Allow with no hint and no test; false gives Try again with
// the hint; true gives the Allowed label and enables the test text.
TEST(DeliverySetupModel, WhatEachCheckResultShows)
{
    using Control = DeliverySetupModel::MessagesControl;
    struct Case {
        std::optional<bool> messagesOK;
        Control control;
        bool hint;
        bool test;
    };
    const Case cases[] = {
        {std::nullopt, Control::allowButton, false, false},
        {false, Control::tryAgainButton, true, false},
        {true, Control::allowedLabel, false, true},
    };
    for (const Case& c : cases) {
        DeliverySetupModel model;
        model.messagesOK = c.messagesOK;
        EXPECT_EQ(model.messagesControl(), c.control);
        EXPECT_EQ(model.showsAutomationHint(), c.hint);
        EXPECT_EQ(model.canSendTest(), c.test);
    }
}

} // namespace
