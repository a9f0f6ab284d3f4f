// The settings screens as widgets: their controls reach the store, pushed pages come and go, the feedback
// form against a local form server, and pictures of each screen in both appearances.

#include "app/FirstRunFixture.h"
#include "app/MainView.h"
#include "ui-kit/BackButton.h"
#include "ui-kit/NavigationStack.h"
#include "screens/LocalFormServer.h"
#include "screens/SettingsFixture.h"
#include "screens/birthdays/ContactAccountsView.h"
#include "screens/birthdays/FeedbackKitView.h"
#include "screens/birthdays/PhoneChooser.h"
#include "support/WaitUntil.h"
#include "screens/birthdays/SettingsView.h"
#include "platform/PhoneLink.h"
#include "platform/UserDefaults.h"
#include "support/LayoutCheck.h"
#include "support/RowEdges.h"
#include "support/StandInPhoneDaemon.h"
#include "ui-kit/FormSection.h"
#include "ui-kit/GroupedForm.h"
#include "ui-kit/MessageBubble.h"
#include "ui-kit/NavigationRow.h"
#include "ui-kit/TimeField.h"
#include "support/WheelTesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <variant>
#include <QToolButton>

namespace {

// Looks up a descendant by object name through `findChild`, which searches recursively by default.
// It returns nullptr when nothing matches, so tests assert on the result before using it wherever
// the widget may be absent.
template <class T>
T* child(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

// The fixture keeps the login item's state in two flags that the service callbacks read and write,
// so a test can act as a login entry that refuses writes. Each call to `show` builds a fresh
// screen on the shared store.
class SettingsViewTest : public SettingsTest {
public:
    // The value `isEnabled` reports; `setEnabled` changes it only while `loginItemWritable` holds.
    bool loginItemOn = false;
    // When false, `setEnabled` silently drops the write, as a login entry that cannot be written
    // would.
    bool loginItemWritable = true;
    // Holds the stack the screen is rooted on; assigning a new one in `show`, or calling reset,
    // destroys the previous stack.
    std::unique_ptr<NavigationStack> stack;
    // Not owned here; set by `show` or by the factory given to `MainView`, and left pointing at
    // the latest screen built.
    SettingsView* view = nullptr;

    // Every callback captures `this`, so it reads the fixture's flags and `stats` when the screen
    // calls it, not when the services are built. Tests may therefore change them after showing the
    // screen.
    SettingsView::Services services()
    {
        SettingsView::Services s;
        s.loginItem.isEnabled = [this] { return loginItemOn; };
        // A refused write leaves `loginItemOn` as it was, which the switch then shows.
        s.loginItem.setEnabled = [this](bool on) {
            if (loginItemWritable)
                loginItemOn = on;
        };
        // Returns `stats` as it stands at each call, so entries a test inserts before `show`
        // appear in the account rows.
        s.contactStats = [this] { return stats; };
        s.feedbackSubmit = FeedbackFormModel::Submit(); // not set up, unless a test says otherwise
        return s;
    }

    // Builds the screen on the shared store, roots a stack on it and shows it at 520×700. Events
    // are then processed so layout and first refreshes finish before tests look up child widgets.
    void show(SettingsView::Services s)
    {
        view = new SettingsView(*store, std::move(s));
        stack = std::make_unique<NavigationStack>(view);
        stack->resize(520, 700);
        stack->show();
        QCoreApplication::processEvents();
    }
};

// On a day with no birthday nothing is held back, so each keystroke reaches the store at once. The
// preview fills `{first}` with a first name, so "Hi {first}" reads "Hi Ann".
TEST_F(SettingsViewTest, TheMessageEditorWritesEveryKeystrokeAndThePreviewFollows)
{
    clock.set(utc(2026, 3, 6, 10, 0)); // nobody's birthday
    show(services());
    auto* editor = child<QPlainTextEdit>(view, QStringLiteral("messageEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), AppSettings().defaultMessage);
    // The store is checked right after typing, with no event processing, so the write has to
    // happen in the key handler itself.
    editor->clear();
    QTest::keyClicks(editor, QStringLiteral("Hi {first}"));
    EXPECT_EQ(store->settings().defaultMessage, QStringLiteral("Hi {first}"));
    EXPECT_EQ(child<MessageBubble>(view, QStringLiteral("preview"))->text(), QStringLiteral("Hi Ann"));

    // A change from elsewhere (a sync) reaches the editor.
    AppSettings synced = store->settings();
    synced.defaultMessage = QStringLiteral("From the other computer");
    store->setSettings(synced);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("From the other computer"));
}

// Ann and Bob have their birthday today and their texts are due: a default message or a version typed now is
// written (and so can be sent) only once the edit ends.
TEST_F(SettingsViewTest, OnABirthdayTheMessageEditorsHoldTheirTypingUntilTheEditEnds)
{
    // The window must be active so that moving focus later produces the focus-out that ends the
    // edit. This test keeps the fixture's default clock, which the comment above takes as Ann's
    // and Bob's birthday.
    show(services());
    stack->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(stack.get()));
    const AppSettings before = store->settings();
    auto* editor = child<QPlainTextEdit>(view, QStringLiteral("messageEditor"));
    editor->setFocus();
    editor->selectAll();
    // One key at a time, so the store and the due list are checked after each keystroke, not only
    // after the whole string.
    for (const QChar key : QStringLiteral("Hi {first}")) {
        QTest::keyClicks(editor, QString(key));
        EXPECT_EQ(store->settings().defaultMessage, before.defaultMessage);
        EXPECT_EQ(dueNames(), (QStringList{QStringLiteral("Ann Lee"), QStringLiteral("Bob Ray")}));
    }
    EXPECT_EQ(child<MessageBubble>(view, QStringLiteral("preview"))->text(), QStringLiteral("Hi Ann"));
    store->announceChange(); // a refresh meanwhile keeps the typing
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Hi {first}"));
    // Moving focus to the send-time field ends the edit; only then is the typed message written.
    child<TimeField>(view, QStringLiteral("sendTime"))->setFocus();
    EXPECT_EQ(store->settings().defaultMessage, QStringLiteral("Hi {first}"));

    // A new version row is built on the next turn of the event loop, hence the `processEvents`
    // before looking up `version0`.
    child<QAbstractButton>(view, QStringLiteral("addVersion"))->click();
    QCoreApplication::processEvents();
    auto* version = child<QPlainTextEdit>(view, QStringLiteral("version0"));
    version->setFocus();
    version->selectAll();
    QTest::keyClicks(version, QStringLiteral("Second"));
    // While `version0` still has focus, the store keeps the suggested text the new row started
    // with.
    EXPECT_EQ(store->settings().extraMessages, QStringList{SettingsModel::newVersionText()});
    // Focusing the main editor ends the version's edit, which is when "Second" replaces the
    // suggestion.
    editor->setFocus();
    EXPECT_EQ(store->settings().extraMessages, QStringList{QStringLiteral("Second")});
}

// "Send at" on a birthday (10:00, Ann's and Bob's texts at 11:30): typed as people type times, moved inside
// with End, Home and Tab, stepped with the wheel, canceled with Escape. Nothing is stored, and no text made
// due, before the edit ends; then the time typed is stored, once.
struct TypedSendTime {
    const char* name;
    QLocale locale;
    std::function<void(TimeField*)> edit;
    std::function<void(TimeField*)> end;
    SendTime stored;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const TypedSendTime& c, std::ostream* out) { *out << c.name; }

class SettingsTypedTime : public SettingsViewTest, public ::testing::WithParamInterface<TypedSendTime> {};

// Selects just the hour: `TimeText` reads the line edit's text in the field's locale, and the
// first span's length is the hour's width. So "11:30 AM" selects the first two characters, and
// typed digits replace the hour alone.
void chooseHour(TimeField* field)
{
    auto* edit = field->findChild<QLineEdit*>();
    edit->setSelection(0, TimeText(field->locale()).read(edit->text()).spans.first().length);
}

// Builds an edit action. With `hourFirst` the hour is selected first; otherwise Ctrl+A selects the
// whole text so that typing replaces it, as someone typing a full time would.
std::function<void(TimeField*)> press(QList<std::variant<QString, Qt::Key>> keys, bool hourFirst = true)
{
    return [=](TimeField* field) {
        if (hourFirst)
            chooseHour(field);
        else
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        // Strings are typed character by character and keys are pressed singly. Backtab is sent
        // with Shift, the way a keyboard produces it.
        for (const auto& key : keys) {
            if (const QString* text = std::get_if<QString>(&key))
                QTest::keyClicks(field, *text);
            else
                QTest::keyClick(field, std::get<Qt::Key>(key), std::get<Qt::Key>(key) == Qt::Key_Backtab
                                                                  ? Qt::ShiftModifier : Qt::NoModifier);
        }
    };
}

// The three ways an edit ends: Return commits, Escape cancels, and `leave` moves focus to the
// message editor in the same window, which commits as well.
const auto returnKey = [](TimeField* field) { QTest::keyClick(field, Qt::Key_Return); };
const auto escape = [](TimeField* field) { QTest::keyClick(field, Qt::Key_Escape); };
const auto leave = [](TimeField* field) { field->window()->findChild<QPlainTextEdit*>(QStringLiteral("messageEditor"))->setFocus(); };

// The store starts at 11:30. A watcher on the line edit checks every intermediate text, so no key
// or wheel notch may write the store, make a text due or call the hook. After the edit ends there
// is exactly one write, and only if the time differs from 11:30.
TEST_P(SettingsTypedTime, NothingIsStoredOrDueBeforeTheEditEndsThenTheTimeTyped)
{
    const TypedSendTime& c = GetParam();
    // Set before the screen is built so the field formats and parses in this locale; it is reset
    // to the system locale at the end.
    QLocale::setDefault(c.locale);
    AppSettings settings = store->settings();
    settings.defaultTime = SendTime{11, 30};
    store->setSettings(settings);
    show(services());
    stack->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(stack.get()));
    auto* field = child<TimeField>(view, QStringLiteral("sendTime"));
    field->setFocus();
    const int hooksBefore = hookCalls;
    // Every key and notch is checked as it lands: the store keeps 11:30 and no text is due.
    QObject watch;
    int checks = 0;
    // The watcher object is the connection's context, so the disconnect below removes exactly
    // these checks.
    QObject::connect(field->findChild<QLineEdit*>(), &QLineEdit::textChanged, &watch, [&] {
        ++checks;
        EXPECT_EQ(store->settings().defaultTime, (SendTime{11, 30})) << field->findChild<QLineEdit*>()->text().toStdString();
        EXPECT_EQ(dueNames(), QStringList());
        EXPECT_EQ(hookCalls, hooksBefore);
    });
    c.edit(field);
    // At least one check must have run, proving the edit really changed the text and the per-key
    // checks were not skipped.
    EXPECT_GT(checks, 0);
    EXPECT_EQ(store->settings().defaultTime, (SendTime{11, 30}));
    EXPECT_EQ(hookCalls, hooksBefore);
    // Disconnected before the edit ends, because ending it legitimately changes the store and
    // would trip the checks.
    QObject::disconnect(field->findChild<QLineEdit*>(), nullptr, &watch, nullptr);
    c.end(field);
    EXPECT_EQ(store->settings().defaultTime, c.stored);
    // For "end", "home" and "escape" the stored time stays 11:30, so the hook count must not move
    // at all.
    EXPECT_EQ(hookCalls, hooksBefore + (c.stored == SendTime{11, 30} ? 0 : 1)) << "one write when it changed";
    // The screen is destroyed while the case's locale is still the default, before the system
    // locale is restored.
    stack.reset();
    QLocale::setDefault(QLocale::system());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTypedTime,
    ::testing::Values(
        // "1" meaning 11, then the keys that move inside the field: 1:30 AM would be due at once.
        TypedSendTime{"end", QLocale(QLocale::English, QLocale::UnitedStates), press({"1", Qt::Key_End}), escape,
                      SendTime{11, 30}},
        TypedSendTime{"home", QLocale(QLocale::English, QLocale::UnitedStates),
                      press({"1", Qt::Key_End, Qt::Key_Home, "1"}), returnKey, SendTime{11, 30}},
        TypedSendTime{"tab", QLocale(QLocale::English, QLocale::UnitedStates),
                      press({"1", Qt::Key_Tab, "45", Qt::Key_Backtab, "11"}), returnKey, SendTime{11, 45}},
        TypedSendTime{"escape", QLocale(QLocale::English, QLocale::UnitedStates), press({"1"}), escape,
                      SendTime{11, 30}},
        // As people write times.
        TypedSendTime{"withASpace", QLocale(QLocale::English, QLocale::UnitedStates), press({"10:30 PM"}, false),
                      returnKey, SendTime{22, 30}},
        TypedSendTime{"shortPm", QLocale(QLocale::English, QLocale::UnitedStates), press({"1030p"}, false), leave,
                      SendTime{22, 30}},
        TypedSendTime{"german", QLocale(QLocale::German, QLocale::Germany), press({"10:30"}, false), returnKey,
                      SendTime{10, 30}},
        // Three notches of the wheel pass through 10:30 and 9:30, due at 10:00: held until the edit ends.
        TypedSendTime{"wheel", QLocale(QLocale::English, QLocale::UnitedStates),
                      [](TimeField* field) {
                          // With the hour selected, each notch of -1 steps the hour down by one:
                          // 11, 10, 9, then 8, with the minutes kept at 30.
                          chooseHour(field);
                          for (int notch = 0; notch < 3; ++notch)
                              WheelTesting::turn(field, -1);
                      },
                      leave, SendTime{8, 30}}),
    [](const ::testing::TestParamInfo<TypedSendTime>& info) { return std::string(info.param.name); });

// With no birthday, typing in a version row writes at once. Removing a row renumbers the ones
// below it: after removing `version0`, the old `version1` is named `version0`. Removing the last
// one stores nullopt rather than an empty list.
TEST_F(SettingsViewTest, VersionRowsComeAndGoWithTheirButtons)
{
    clock.set(utc(2026, 3, 6, 10, 0)); // nobody's birthday
    show(services());
    auto* add = child<QAbstractButton>(view, QStringLiteral("addVersion"));
    ASSERT_NE(add, nullptr);
    // Two clicks give `version0` holding the suggested text and `version1` to type into.
    add->click();
    add->click();
    QCoreApplication::processEvents();
    auto* second = child<QPlainTextEdit>(view, QStringLiteral("version1"));
    ASSERT_NE(second, nullptr);
    second->selectAll();
    QTest::keyClicks(second, QStringLiteral("Second"));
    EXPECT_EQ(store->settings().extraMessages, (QStringList{SettingsModel::newVersionText(), QStringLiteral("Second")}));
    EXPECT_TRUE(showsText(view, QStringLiteral("Each person gets a different version each year. People with their "
                                               "own custom message always get theirs.")));

    child<QToolButton>(view, QStringLiteral("removeVersion0"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(store->settings().extraMessages, QStringList{QStringLiteral("Second")});
    EXPECT_EQ(child<QPlainTextEdit>(view, QStringLiteral("version0"))->toPlainText(), QStringLiteral("Second"));
    child<QToolButton>(view, QStringLiteral("removeVersion0"))->click();
    QCoreApplication::processEvents();
    // An emptied list is stored as no list at all, not as an empty one.
    EXPECT_EQ(store->settings().extraMessages, std::nullopt);
    EXPECT_EQ(child<QPlainTextEdit>(view, QStringLiteral("version0")), nullptr);
}

// The window is shortened so each new row lands below the visible area. Each added version must
// take focus, have its suggested text fully selected, and be scrolled wholly into view.
TEST_F(SettingsViewTest, AddAnotherVersionPutsTheCursorInTheNewVersionInView)
{
    clock.set(utc(2026, 3, 6, 10, 0)); // nobody's birthday
    show(services());
    // Short enough that the new version lies below the fold.
    stack->resize(520, 360);
    stack->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(stack.get()));
    auto* add = child<QAbstractButton>(view, QStringLiteral("addVersion"));
    ASSERT_NE(add, nullptr);
    for (const QString& name : {QStringLiteral("version0"), QStringLiteral("version1")}) {
        SCOPED_TRACE(name.toStdString());
        add->click();
        QPlainTextEdit* field = nullptr;
        // The row appears after events are served, so the lookup is repeated until it finds the
        // field.
        ASSERT_TRUE(serveEventsUntil([&] { return (field = child<QPlainTextEdit>(view, name)) != nullptr; }));
        EXPECT_TRUE(field->hasFocus());
        // Typing replaces the suggested text.
        EXPECT_EQ(field->textCursor().selectedText(), field->toPlainText());
        // The visible region equals the full rect only once no part of the field is clipped by the
        // scroll area.
        EXPECT_TRUE(serveEventsUntil([&] { return field->visibleRegion().boundingRect() == field->rect(); }));
    }
}

// Each control writes its own setting. Turning sending off also hides the switch that depends on
// it and shows the sending footer.
TEST_F(SettingsViewTest, SwitchesWriteAndTheComputerSwitchHidesWithSending)
{
    show(services());
    auto* sending = child<QCheckBox>(view, QStringLiteral("sendingSwitch"));
    auto* computer = child<QCheckBox>(view, QStringLiteral("computerSendsSwitch"));
    EXPECT_TRUE(computer->isVisible());
    computer->click();
    EXPECT_EQ(store->settings().macSendsRaw, false);
    sending->click();
    EXPECT_FALSE(store->settings().sendingEnabled);
    EXPECT_FALSE(computer->isVisible());
    EXPECT_TRUE(showsText(view, SettingsModel(*store).sendingFooter()));

    // `activated` is emitted directly, as a user's choice would emit it; by what this test
    // expects, index 3 of this combo stands for 7 days.
    child<QComboBox>(view, QStringLiteral("headsUp"))->activated(3);
    EXPECT_EQ(store->settings().headsUpDays, 7);
    button(view, QStringLiteral("Dark"))->click();
    EXPECT_EQ(store->settings().appearanceRaw, AppAppearance::dark);
}

// When the entry refuses the write, the switch ends unchecked, matching what `isEnabled` reports.
// Once writes succeed, the switch stays on and the flag follows.
TEST_F(SettingsViewTest, TheLoginSwitchFallsBackWhenTheEntryCannotBeWritten)
{
    loginItemWritable = false;
    show(services());
    auto* login = child<QCheckBox>(view, QStringLiteral("launchAtLoginSwitch"));
    login->click();
    EXPECT_FALSE(login->isChecked());
    loginItemWritable = true;
    login->click();
    EXPECT_TRUE(login->isChecked());
    EXPECT_TRUE(loginItemOn);
}

// The row counts the enabled accounts ("3 on"). Turning one off on the pushed page removes it from
// `enabledContainerIDs`, the store reloads to two contacts, and the switch shows the new state.
// Going back refreshes the row to "2 on".
TEST_F(SettingsViewTest, ContactAccountsOpenOverSettingsAndTheirSwitchesReadAgain)
{
    show(services());
    auto* row = child<NavigationRow>(view, QStringLiteral("contactAccountsRow"));
    EXPECT_EQ(row->value(), QStringLiteral("3 on"));
    row->click();
    ASSERT_EQ(stack->depth(), 2);
    auto* accounts = qobject_cast<ContactAccountsView*>(stack->top());
    ASSERT_NE(accounts, nullptr);

    accounts->accountSwitch(icloud)->click();
    EXPECT_EQ(store->settings().enabledContainerIDs, (QSet<QString>{homeAccount, work}));
    // The reload finishes only after events run, so the contact count is polled.
    ASSERT_TRUE(waitUntil([this] { return store->contacts().size() == 2; }));
    EXPECT_FALSE(accounts->accountSwitch(icloud)->isChecked());

    accounts->form()->backButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(row->value(), QStringLiteral("2 on"));
}

TEST_F(SettingsViewTest, ThePhoneRowChoosesThePhoneThatCarriesTheTexts)
{
    PrivateSessionBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    StandInPhoneDaemon daemon(bus.address());
    daemon.addDevice(QStringLiteral("pixel"), QStringLiteral("Pixel 7"));
    daemon.setReachable(QStringLiteral("pixel"), true);
    UserDefaults defaults(home.configDir() + QStringLiteral("/Velmora/defaults.json"));
    {
        // The link opens a named connection to the private bus, and that same name is disconnected
        // after the scope ends.
        PhoneLink link(defaults, [&] { return QDBusConnection::connectToBus(bus.address(), QStringLiteral("settings-phone")); });
        SettingsView::Services s = services();
        s.phone = &link;
        show(s);
        auto* row = child<NavigationRow>(view, QStringLiteral("phoneRow"));
        // With no phone chosen the row reads "None" and the sending footer shows.
        EXPECT_EQ(row->value(), QStringLiteral("None"));
        EXPECT_TRUE(showsText(view, SettingsModel(*store).sendingFooter()));

        row->click();
        ASSERT_EQ(stack->depth(), 2);
        auto* chooser = stack->top()->findChild<PhoneChooser*>();
        ASSERT_NE(chooser, nullptr);
        ASSERT_TRUE(serveEventsUntil([&] { return chooser->state().phones.has_value(); })); // listed without waiting
        QRadioButton* pixel = nullptr;
        // A choice's text may run past the device name, so matching is by prefix.
        for (QRadioButton* choice : chooser->findChildren<QRadioButton*>(QStringLiteral("phoneChoice"))) {
            if (choice->text().startsWith(QStringLiteral("Pixel 7")))
                pixel = choice;
        }
        ASSERT_NE(pixel, nullptr);
        pixel->click();
        EXPECT_EQ(link.chosenDeviceID(), QStringLiteral("pixel"));
        EXPECT_EQ(row->value(), QStringLiteral("Pixel 7"));
        EXPECT_FALSE(showsText(view, SettingsModel(*store).sendingFooter())); // the footer without a phone
        stack->pop();
        // Forgotten elsewhere: the row and the footer follow.
        link.forget();
        EXPECT_EQ(row->value(), QStringLiteral("None"));
        EXPECT_TRUE(showsText(view, SettingsModel(*store).sendingFooter()));
        stack.reset();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("settings-phone"));
}

// Without a calendar screen the row stays hidden. With one, the row reads `calendarOn` each time
// it refreshes, so a change made while the pushed page was up shows once it is popped.
TEST_F(SettingsViewTest, TheCalendarSectionWaitsForItsScreen)
{
    show(services());
    EXPECT_EQ(child<NavigationRow>(view, QStringLiteral("calendarRow"))->isVisible(), false);

    bool mirrored = false;
    SettingsView::Services withCalendar = services();
    withCalendar.calendarScreen = [] { return new QLabel(QStringLiteral("calendar")); };
    withCalendar.calendarOn = [&mirrored] { return mirrored; };
    // Calling `show` again replaces the first stack and screen with one built from these services.
    show(withCalendar);
    auto* row = child<NavigationRow>(view, QStringLiteral("calendarRow"));
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(row->value(), QStringLiteral("Off"));
    row->click();
    ASSERT_EQ(stack->depth(), 2);

    // Turned on over there; back on the settings the row shows it.
    mirrored = true;
    stack->pop();
    QCoreApplication::processEvents();
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(row->value(), QStringLiteral("On"));
}

// The feedback form posting to the local form server.
class FeedbackViewTest : public SettingsViewTest {
public:
    LocalFormServer server;
    // Read through `this` at each send, so changing it between sends takes effect on the next
    // request.
    int timeoutMs = FeedbackKit::defaultTimeoutMs;
    FeedbackKitView* feedback = nullptr;

    // Routes sending to the local server with the current timeout, shows the screen and opens the
    // feedback page. Callers then use `feedback`.
    void openFeedback()
    {
        SettingsView::Services s = services();
        s.feedbackSubmit = [this](const QString& text) { return FeedbackKit::submit(text, server.url(), timeoutMs); };
        show(s);
        child<NavigationRow>(view, QStringLiteral("feedbackRow"))->click();
        feedback = qobject_cast<FeedbackKitView*>(stack->top());
        ASSERT_NE(feedback, nullptr);
    }

    // The alert now up, checked to be the one named with its title and message.
    static void expectAlert(QMessageBox* alert, const QString& name, const QString& title, const QString& message)
    {
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->objectName(), name);
        EXPECT_EQ(alert->text(), title);
        EXPECT_EQ(alert->informativeText(), message);
    }

    // The result of `waitUntil` is ignored, so this can return null after a timeout; callers
    // assert on what it returns.
    QMessageBox* waitForAlert()
    {
        waitUntil([this] { return feedback->alert() != nullptr; });
        return feedback->alert();
    }

    // The locking checks run right after the click, with no event processing, so the page must
    // lock the editor and relabel the button as soon as sending starts.
    void typeAndSend(const QString& message)
    {
        QTest::keyClicks(feedback->editor(), message);
        ASSERT_TRUE(feedback->sendButton()->isEnabled());
        feedback->sendButton()->click();
        EXPECT_FALSE(feedback->editor()->isEnabled()) << "locked while sending";
        EXPECT_EQ(feedback->sendButton()->text(), QStringLiteral("Sending…"));
    }
};

// On success a thanks alert appears. Exactly one request reaches the server, its form-encoded body
// carrying the composed text ahead of the typed words. Pressing OK closes the page, and opening it
// again starts from an empty editor with the default kind and topic.
TEST_F(FeedbackViewTest, SuccessThanksThenClosesTheForm)
{
    openFeedback();
    typeAndSend(QStringLiteral("Dark mode please"));
    QMessageBox* alert = waitForAlert();
    expectAlert(alert, QStringLiteral("sentAlert"), QStringLiteral("Thanks!"), QStringLiteral("Your feedback was sent."));
    ASSERT_NE(alert, nullptr);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests.first().body.startsWith("entry.1480922239=Quellory%20feedback%3A%20Add%20something%0A%0ADark"));

    alert->button(QMessageBox::Ok)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(stack->depth(), 1) << "the form is closed";

    // Opened again, it starts afresh.
    child<NavigationRow>(view, QStringLiteral("feedbackRow"))->click();
    auto* again = qobject_cast<FeedbackKitView*>(stack->top());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->editor()->toPlainText(), QString());
    EXPECT_EQ(again->model().kind(), FeedbackKit::Kind::add);
    EXPECT_EQ(again->model().topic(), QStringLiteral("Any / general"));
}

// A 500 answer and a reply that never arrives both end in the failure alert, with the text kept
// and the editor unlocked. Try Again then sends the same body a second time. Each pass opens a
// fresh page, because `openFeedback` shows a new screen.
TEST_F(FeedbackViewTest, AFailureOrAStallShowsCouldntSendAndKeepsTheMessage)
{
    struct Case {
        const char* name;
        std::function<QByteArray(const LocalFormServer::Request&)> respond;
    };
    const Case cases[] = {
        {"server error", [](const LocalFormServer::Request&) { return LocalFormServer::answer(500); }},
        {"stalled", [](const LocalFormServer::Request&) { return QByteArray(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeoutMs = 300; // the stalled server is given up on soon
        server.respond = c.respond;
        server.requests.clear();
        openFeedback();
        typeAndSend(QStringLiteral("Crash on open"));
        QMessageBox* alert = waitForAlert();
        expectAlert(alert, QStringLiteral("failedAlert"), QStringLiteral("Couldn't send"),
                    QStringLiteral("Check your connection and try again. Your message is still here."));
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(feedback->editor()->toPlainText(), QStringLiteral("Crash on open"));
        EXPECT_TRUE(feedback->editor()->isEnabled());

        // Try Again sends the same text once more, and waits as long as the answer takes.
        server.respond = [](const LocalFormServer::Request&) { return LocalFormServer::answer(200); };
        // Long enough that the retry is never cut short by the timeout.
        timeoutMs = 60000;
        button(alert, QStringLiteral("Try Again"))->click();
        QMessageBox* thanks = waitForAlert();
        expectAlert(thanks, QStringLiteral("sentAlert"), QStringLiteral("Thanks!"), QStringLiteral("Your feedback was sent."));
        ASSERT_NE(thanks, nullptr);
        ASSERT_EQ(server.requests.size(), 2);
        // Equal bodies show that Try Again resent the same composed text.
        EXPECT_EQ(server.requests.at(1).body, server.requests.at(0).body);
        thanks->button(QMessageBox::Ok)->click();
        QCoreApplication::processEvents();
    }
}

// A 404 also fails. Cancel only dismisses the alert: the text stays, Send works again, and the
// page stays pushed.
TEST_F(FeedbackViewTest, CancelKeepsTheMessageForLater)
{
    server.respond = [](const LocalFormServer::Request&) { return LocalFormServer::answer(404); };
    openFeedback();
    typeAndSend(QStringLiteral("Crash"));
    QMessageBox* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    alert->button(QMessageBox::Cancel)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(feedback->alert(), nullptr);
    EXPECT_EQ(feedback->editor()->toPlainText(), QStringLiteral("Crash"));
    EXPECT_TRUE(feedback->sendButton()->isEnabled());
    EXPECT_EQ(stack->depth(), 2) << "still on the form";
}

// With no submit function the page says it is not set up and its button copies instead of sending.
// The button is disabled until there is text, reads "Copied" after copying, and goes back to "Copy
// Feedback" once the text changes.
TEST_F(SettingsViewTest, WithoutAnEndpointTheFormSaysSoAndCopiesTheText)
{
    show(services());
    child<NavigationRow>(view, QStringLiteral("feedbackRow"))->click();
    auto* feedback = qobject_cast<FeedbackKitView*>(stack->top());
    ASSERT_NE(feedback, nullptr);
    EXPECT_TRUE(showsText(feedback, FeedbackFormModel::notSetUpMessage()));
    QPushButton* copy = feedback->sendButton();
    EXPECT_EQ(copy->text(), "Copy Feedback");
    EXPECT_FALSE(copy->isEnabled()) << "nothing written yet";
    QTest::keyClicks(feedback->editor(), QStringLiteral("hello"));
    ASSERT_TRUE(copy->isEnabled());
    copy->click();
    // The clipboard gets the composed text, headers included, not just what was typed.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), feedback->model().composedText());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("hello"));
    EXPECT_EQ(copy->text(), "Copied");
    QTest::keyClicks(feedback->editor(), QStringLiteral("!"));
    EXPECT_EQ(copy->text(), "Copy Feedback") << "the text changed since";
    EXPECT_FALSE(feedback->model().sending()) << "nothing is sent";
}

// Light appearance, one extra version and per-account stats make the pictures show every kind of
// row. A submit that resolves at once lets the feedback page look set up without a server.
TEST_F(SettingsViewTest, Screenshots)
{
    Appearance::apply(AppAppearance::light);
    AppSettings settings = store->settings();
    settings.extraMessages = QStringList{SettingsModel::newVersionText()};
    store->setSettings(settings);
    stats.insert(homeAccount, {12, 5});
    stats.insert(icloud, {48, 31});

    SettingsView::Services s = services();
    s.feedbackSubmit = [](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); };
    show(s);
    // Each picture resizes the stack to the form's content height so the whole page is captured
    // without scrolling.
    const auto picture = [this](QWidget* page, const QString& name) {
        // A page just pushed lays its sections out on the next turn of the event loop.
        QCoreApplication::processEvents();
        auto* form = page->findChild<GroupedForm*>();
        stack->resize(540, form->widget()->sizeHint().height() + 4);
        QCoreApplication::processEvents();
        saveInBothAppearances(stack.get(), name);
    };
    picture(view, QStringLiteral("settings"));
    // The last card's action and link start at one edge.
    auto* lastCard = qobject_cast<Card*>(child<QWidget>(view, QStringLiteral("testTextButton"))->parentWidget());
    ASSERT_NE(lastCard, nullptr);
    // The spread of the row's edges must be at most 1 pixel, so the action and the link start at
    // the same edge.
    EXPECT_LE(RowEdges::spread(lastCard), 1) << RowEdges::describe(lastCard).toStdString();
    child<NavigationRow>(view, QStringLiteral("contactAccountsRow"))->click();
    picture(stack->top(), QStringLiteral("contact-accounts"));
    stack->pop();
    child<NavigationRow>(view, QStringLiteral("feedbackRow"))->click();
    picture(stack->top(), QStringLiteral("feedback"));
}

TEST_F(SettingsViewTest, EveryPageFitsTheSmallestWindow)
{
    SettingsView::Services s = services();
    s.feedbackSubmit = FeedbackFormModel::Submit();
    // The factory ignores which sidebar item is asked for and always builds settings, recording
    // the screen in `view` for lookups.
    MainView window(*store, [this, s](SidebarItem, AppStore&) -> QWidget* {
        view = new SettingsView(*store, s);
        return view;
    });
    window.select(SidebarItem::settings);
    QCoreApplication::processEvents();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(LayoutCheck::fitsAt(&window)) << "settings";

    const QString rows[] = {QStringLiteral("contactAccountsRow"), QStringLiteral("feedbackRow")};
    // Each pushed page is checked at the window's smallest size and then popped, so the next row
    // is clicked on the settings page.
    for (const QString& row : rows) {
        child<NavigationRow>(view, row)->click();
        EXPECT_TRUE(LayoutCheck::fitsAt(&window)) << row.toStdString();
        window.detail()->pop();
    }
}

} // namespace
