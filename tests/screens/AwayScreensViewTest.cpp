// The Away Mode screens as widgets: controls that write Away Mode's settings, the cards that follow them,
// the greeting script, the work e-mail choice, their fit at the smallest window and pictures of each.

#include "app/MainView.h"
#include "ui-kit/NavigationStack.h"
#include "model/AppAppearance.h"
#include "screens/AwayScreensFixture.h"
#include "screens/away/AwaySetupView.h"
#include "screens/away/AwayView.h"
#include "screens/away/BirthdayThanksCard.h"
#include "ui-kit/NumberedRow.h"
#include "screens/away/VoicemailScriptView.h"
#include "screens/away/WorkEmailCard.h"
#include "support/LayoutCheck.h"
#include "support/ScreenWords.h"
#include "support/Screenshots.h"
#include "support/WaitUntil.h"
#include "support/WheelTesting.h"
#include "ui-kit/Appearance.h"
#include "ui-kit/Card.h"
#include "ui-kit/CardHeader.h"
#include "ui-kit/FormSection.h"
#include "ui-kit/GroupedForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// The room the screen gets beside the sidebar in the smallest main window.
const QSize detailColumn(LayoutCheck::mainWindowMinimum.width() - MainView::sidebarIdealWidth,
                         LayoutCheck::mainWindowMinimum.height());

// Records a failure that names the missing child but still returns the pointer, and the test goes
// on.
template <class T>
T* child(QWidget* root, const QString& name)
{
    T* found = root->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

class AwayViewTest : public AwayScreensTest {
public:
    // Read by the detect() lambda each time it runs, so setting it before a model or card is built
    // decides which mail app is found.
    std::optional<MailApp> detected;

    // Fixes the light appearance so colours and pictures do not depend on the machine's setting.
    // TearDown returns to following the system.
    void SetUp() override { Appearance::apply(AppAppearance::light); }
    void TearDown() override { Appearance::apply(AppAppearance::system); }

    WorkEmailModel::Detect detect()
    {
        return [this] { return detected; };
    }

    // Only rows visible relative to root are counted, so rows of a hidden step or card are left
    // out. Order follows findChildren.
    QStringList rowTexts(QWidget* root) const
    {
        QCoreApplication::processEvents(); // rows added to a shown card appear through a posted event
        QStringList texts;
        for (NumberedRow* row : root->findChildren<NumberedRow*>())
            if (row->isVisibleTo(root))
                texts.append(row->text());
        return texts;
    }
};

TEST_F(AwayViewTest, ControlsWriteTheSettingsAndTheScreenFollows)
{
    AwayView view(services());
    view.resize(detailColumn);
    view.show();

    // The suggested-message button is hidden while the message equals the default.
    auto* editor = child<QPlainTextEdit>(&view, "message");
    auto* suggested = child<QPushButton>(&view, "useSuggested");
    EXPECT_FALSE(suggested->isVisibleTo(&view));
    // Moving to the end makes the typed words follow the default message, which gives the stored
    // value traced below.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " See you!");
    EXPECT_EQ(away->settings().message, AwaySettings::defaultMessage() + " See you!");
    EXPECT_TRUE(suggested->isVisibleTo(&view));
    suggested->click();
    EXPECT_EQ(editor->toPlainText(), AwaySettings::defaultMessage());

    // In a fresh fixture Away Mode starts off, so one click turns it on.
    child<QCheckBox>(&view, "enabled")->click();
    EXPECT_TRUE(away->settings().enabled);
    // "I'm away" is this computer's Focus: the switch turns it on, and it follows a change made elsewhere.
    auto* awayNow = child<QCheckBox>(&view, "awayNow");
    EXPECT_FALSE(awayNow->isChecked());
    awayNow->click();
    EXPECT_TRUE(away->focusOn());
    away->setFocus(false);
    EXPECT_FALSE(awayNow->isChecked());
    away->setFocus(true);
    EXPECT_TRUE(awayNow->isChecked());
    // While Focus is on, the active symbol shows in place of the idle one.
    EXPECT_TRUE(child<QLabel>(&view, "activeSymbol")->isVisibleTo(&view));
    EXPECT_FALSE(child<QLabel>(&view, "idleSymbol")->isVisibleTo(&view));

    // The sender's status rows appear only for this computer.
    away->setSettings([&] {
        AwaySettings s = away->settings();
        s.sender = AwaySender::iphone;
        return s;
    }());
    EXPECT_FALSE(child<QWidget>(&view, "macNeedsAccess")->isVisibleTo(&view));
    away->setSettings([&] {
        AwaySettings s = away->settings();
        s.sender = AwaySender::mac;
        return s;
    }());
    EXPECT_TRUE(child<QWidget>(&view, "macNeedsAccess")->isVisibleTo(&view));
    // Creates the database and reruns the access probe. The view swaps its needs-access row for
    // the ready row without being rebuilt.
    grantMessagesAccess();
    EXPECT_TRUE(child<QWidget>(&view, "macReady")->isVisibleTo(&view));
}

TEST_F(AwayViewTest, CheckAndClearTheTripsReplies)
{
    turnOn();
    AwayView view(services());
    view.resize(detailColumn);
    view.show();
    auto* field = child<QLineEdit>(&view, "testSender");
    auto* check = child<QPushButton>(&view, "check");
    auto* clear = child<QPushButton>(&view, "clearReplies");
    // With an empty field, Check is disabled. With no replies, Clear is hidden and the header
    // counts zero.
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(clear->isVisibleTo(&view));
    EXPECT_EQ(child<CardHeader>(&view, "repliedHeader")->title(), "Replied this trip (0)");

    // Three spaces still leave Check disabled. The number typed next follows those spaces in the
    // field.
    QTest::keyClicks(field, "   ");
    EXPECT_FALSE(check->isEnabled());
    QTest::keyClicks(field, "555 010 0199");
    // Checking only reports what would happen and records no reply.
    check->click();
    EXPECT_EQ(child<QLabel>(&view, "testResult")->text(), "Gets your away reply");
    EXPECT_TRUE(away->replies().isEmpty());

    // A reply recorded outside the view updates the header count to 1 and shows Clear. Clearing
    // empties the list and hides Clear again.
    ASSERT_TRUE(recorded(*away, "555 010 0199", QString("hi"), clock.now()).isReply());
    EXPECT_EQ(child<CardHeader>(&view, "repliedHeader")->title(), "Replied this trip (1)");
    EXPECT_TRUE(clear->isVisibleTo(&view));
    clear->click();
    EXPECT_TRUE(away->replies().isEmpty());
    EXPECT_FALSE(clear->isVisibleTo(&view));
}

// The field at the bottom edge of the screen: the result below it scrolls into view.
TEST_F(AwayViewTest, TheCheckResultIsScrolledIntoView)
{
    turnOn();
    AwayView view(services());
    view.resize(detailColumn);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* form = view.findChild<GroupedForm*>();
    auto* field = child<QLineEdit>(&view, "testSender");
    auto* result = child<QLabel>(&view, "testResult");
    // Zero margins scroll only until the field reaches the viewport's edge, so the result label
    // below it starts out of view.
    form->ensureWidgetVisible(field, 0, 0);
    const auto inView = [&](QWidget* widget) {
        const QRect shown(widget->mapTo(form->viewport(), QPoint(0, 0)), widget->size());
        return form->viewport()->rect().contains(shown);
    };
    // Scrolling can settle through posted events, so the test serves events until the condition
    // holds instead of checking once.
    ASSERT_TRUE(serveEventsUntil([&] { return inView(field); }));
    QTest::keyClicks(field, "555 010 0199");
    QTest::keyClick(field, Qt::Key_Return);
    // On failure, prints the result's top edge against the viewport height.
    EXPECT_TRUE(serveEventsUntil([&] { return result->isVisible() && inView(result); }))
        << result->mapTo(form->viewport(), QPoint(0, 0)).y() << " in " << form->viewport()->height();
}

// "Leaving" and "Back" of a 10-13 July trip typed day by day, in a 12-hour and a 24-hour locale: nothing is
// stored before the edit ends, the field is not rewritten under the typing, and retyping the same first day
// keeps the trip and its replies.
TEST_F(AwayViewTest, TypedDatesCountOnlyOnceTheEditEnds)
{
    // One locale shows times in 12-hour form and the other in 24-hour form. Both must give the
    // same stored dates.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // Each pass resets the trip to 10–13 July and records one reply, so both passes start
        // alike.
        turnOn();
        ASSERT_TRUE(recorded(*away, "555 010 0199", QString("hi"), clock.now()).isReply());
        const QString trip = away->settings().sessionID;
        AwayView view(services());
        view.resize(detailColumn);
        view.show();
        // Typed keys and the end of an edit need a focused field in an active window.
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

        auto* back = child<QDateEdit>(&view, "end");
        back->setFocus();
        // With the day section selected, typed digits replace the day, so "3" then "1" gives 31.
        back->setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClicks(back, "3");
        EXPECT_EQ(away->settings().end.date(), QDate(2026, 7, 13)) << "nothing on the first key";
        QTest::keyClicks(back, "1");
        EXPECT_EQ(away->settings().end.date(), QDate(2026, 7, 13));
        EXPECT_TRUE(back->text().contains("31")) << "the field keeps the typing: " << back->text().toStdString();
        // Return ends the edit. Only then is 31 July stored, and the start stays on the 10th.
        QTest::keyClick(back, Qt::Key_Return);
        // The stored value is a date-time, so its date is read in the calendar's zone.
        EXPECT_EQ(away->settings().end.toTimeZone(calendar.timeZone()).date(), QDate(2026, 7, 31));
        EXPECT_EQ(away->settings().start.toTimeZone(calendar.timeZone()).date(), QDate(2026, 7, 10));

        auto* leaving = child<QDateEdit>(&view, "start");
        leaving->setFocus();
        leaving->setSelectedSection(QDateTimeEdit::DaySection);
        // After the first key the field reads 1 July. Storing it would change the trip's
        // sessionID.
        QTest::keyClicks(leaving, "1");
        EXPECT_EQ(away->settings().sessionID, trip) << "the 1st of July is never stored on the way to the 10th";
        QTest::keyClicks(leaving, "0");
        // Moving focus away ends the edit just as Return does. Since 10 is the same first day, the
        // trip and its reply are kept.
        child<QLineEdit>(&view, "testSender")->setFocus();
        EXPECT_EQ(away->settings().start.toTimeZone(calendar.timeZone()).date(), QDate(2026, 7, 10));
        EXPECT_EQ(away->settings().sessionID, trip) << "the same trip";
        EXPECT_EQ(away->replies().size(), 1) << "its replies kept";
        // Cleared as the screen's button does: replies are decided against the saved, shared list.
        away->setReplies({});
        away->saveReplyLog();
    }
    QLocale::setDefault(QLocale::system());
}

// One wheel notch over each field while scrolling the page changes nothing and scrolls on; a field the user
// clicked into steps.
TEST_F(AwayViewTest, TheWheelScrollsPastTheFieldsItIsNotIn)
{
    turnOn();
    // Two group cards give the skip-group picker entries to scroll over.
    writeCard("family.vcf", "FN:Family\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nUID:g1\r\n");
    writeCard("work.vcf", "FN:Work\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nUID:g2\r\n");
    away->loadGroups();
    // Turns the birthday thank-yous on so that the birth month and day pickers are shown.
    edit([](AwaySettings& s) { s.thanksEnabledRaw = true; });
    const QString trip = away->settings().sessionID;
    AwayView view(services());
    view.resize(detailColumn);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The page's scroll range is known once its layout has settled.
    ASSERT_TRUE(serveEventsUntil([scroll] { return scroll->verticalScrollBar()->maximum() > 0; }));
    const AwaySettings before = away->settings();
    for (const char* name : {"start", "end", "skipGroup", "birthMonth", "birthDay"}) {
        SCOPED_TRACE(name);
        QWidget* field = child<QWidget>(&view, name);
        ASSERT_NE(field, nullptr);
        // Focus sits in the sender field, so none of the tested fields is the one the user clicked
        // into.
        child<QLineEdit>(&view, "testSender")->setFocus();
        // The 120-pixel margin keeps the field clear of the viewport's edge, so the wheel event
        // lands on it.
        scroll->ensureWidgetVisible(field, 0, 120);
        // Towards the end of the page, unless it is there already.
        QScrollBar* bar = scroll->verticalScrollBar();
        const int scrolled = bar->value();
        const bool atEnd = scrolled == bar->maximum();
        // A negative turn scrolls towards the end of the page. At the end, a positive turn scrolls
        // back, so the bar's value can change in either case.
        WheelTesting::turn(field, atEnd ? 1 : -1);
        EXPECT_NE(bar->value(), scrolled) << "the page scrolls";
    }
    // No field consumed a notch, so every value, and with it the trip, is unchanged.
    EXPECT_EQ(away->settings().start, before.start);
    EXPECT_EQ(away->settings().end, before.end);
    EXPECT_EQ(away->settings().skipGroupID, before.skipGroupID);
    EXPECT_EQ(away->settings().myBirthMonth, before.myBirthMonth);
    EXPECT_EQ(away->settings().myBirthDay, before.myBirthDay);
    EXPECT_EQ(away->settings().sessionID, trip);

    auto* back = child<QDateEdit>(&view, "end");
    scroll->ensureWidgetVisible(back, 0, 120);
    // Focused, the same notch goes to the date field and steps the day.
    back->setFocus();
    WheelTesting::turn(back, 1);
    EXPECT_NE(away->settings().end, before.end) << "focused, the wheel steps the day";
}

TEST_F(AwayViewTest, ThanksCardShowsItsDetailsOnlyWhileOn)
{
    BirthdayThanksCard card(*away);
    card.show();
    auto* details = child<QComboBox>(&card, "birthMonth");
    EXPECT_FALSE(details->isVisibleTo(&card));
    // A message set before the card is switched on appears in its editor once it is on.
    edit([](AwaySettings& s) { s.thanksMessageRaw = QStringLiteral("Cheers!"); });

    child<QCheckBox>(&card, "thanksEnabled")->click();
    EXPECT_EQ(away->settings().thanksEnabledRaw, true);
    EXPECT_TRUE(details->isVisibleTo(&card));
    EXPECT_EQ(child<QPlainTextEdit>(&card, "thanksMessage")->toPlainText(), "Cheers!");
    // Nothing is stored until a month or a day is chosen, and one choice leaves the other alone.
    EXPECT_EQ(details->currentIndex(), 0);
    EXPECT_FALSE(away->settings().myBirthMonth);
    // Emitting activated acts as a user's pick without moving currentIndex. Index 1 stores month
    // 2, and index 30 below stores day 31.
    details->activated(1);
    EXPECT_EQ(away->settings().myBirthMonth, 2);
    EXPECT_FALSE(away->settings().myBirthDay);
    child<QComboBox>(&card, "birthDay")->activated(30);
    EXPECT_EQ(away->settings().myBirthDay, 31);
    EXPECT_EQ(away->settings().myBirthMonth, 2);

    // Clearing the editor stores an empty string.
    child<QPlainTextEdit>(&card, "thanksMessage")->clear();
    EXPECT_EQ(away->settings().thanksMessageRaw, QString());

    // The note under the card follows the sender: deviceNote(false) for the phone and
    // deviceNote(true) for this computer.
    edit([](AwaySettings& s) { s.sender = AwaySender::iphone; });
    EXPECT_EQ(child<QLabel>(&card, "thanksNote")->text(), BirthdayThanksCard::deviceNote(false));
    edit([](AwaySettings& s) { s.sender = AwaySender::mac; });
    EXPECT_EQ(child<QLabel>(&card, "thanksNote")->text(), BirthdayThanksCard::deviceNote(true));
}

TEST_F(AwayViewTest, WorkEmailChoiceIsStoredOnlyWhenThereIsOne)
{
    // Each case sets the stored choice and the detected app, then gives the stored value expected
    // after appear() and the question shown.
    const struct {
        const char* name;
        std::optional<MailApp> detected;
        std::optional<QString> stored;
        std::optional<QString> storedAfter;
        const char* question;
    } cases[] = {
        {"nothing found, nothing stored", std::nullopt, std::nullopt, std::nullopt, "Which app has your work email?"},
        {"found Outlook", MailApp::outlook, std::nullopt, "outlook",
         "Found on this computer: Outlook. Which one has your work email?"},
        {"a choice stays", MailApp::outlook, "gmail", "gmail",
         "Found on this computer: Outlook. Which one has your work email?"},
        {"unknown application", MailApp::other, std::nullopt, "other",
         "Found on this computer: Another app. Which one has your work email?"},
        {"unknown stored value", MailApp::apple, "pigeon", "apple",
         "Found on this computer: Apple Mail. Which one has your work email?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored value is set before the model is built, so appear() decides from it.
        edit([&c](AwaySettings& s) { s.workMailRaw = c.stored; });
        detected = c.detected;
        WorkEmailModel model(*away, detect());
        // appear() does the storing. With nothing stored and an app found, it stores that app. A
        // known stored choice stays. An unknown stored value is replaced by the detected app.
        model.appear();
        EXPECT_EQ(away->settings().workMailRaw, c.storedAfter);
        EXPECT_EQ(model.question(), c.question);
        const QStringList labels = model.itemLabels();
        // Exactly one label carries the check mark when an app was detected, and none when nothing
        // was.
        EXPECT_EQ(labels.filter(" ✓").size(), c.detected ? 1 : 0);
        // Steps are listed only once a choice is stored.
        EXPECT_EQ(model.steps().isEmpty(), !c.storedAfter);
    }
}

TEST_F(AwayViewTest, WorkEmailPickerSaysChooseUntilAnAppIsStored)
{
    WorkEmailCard card(*away, detect());
    card.show();
    auto* picker = child<QComboBox>(&card, "mailApp");
    // Until an app is stored, the picker shows a "Choose…" entry and no steps are listed.
    EXPECT_EQ(picker->currentText(), "Choose…");
    EXPECT_FALSE(away->settings().workMailRaw);
    EXPECT_TRUE(rowTexts(&card).isEmpty());

    // Items are found by their stored key. Picking one stores the key, shows its name, and removes
    // the "Choose…" entry.
    picker->activated(picker->findData("spark"));
    EXPECT_EQ(away->settings().workMailRaw, "spark");
    EXPECT_EQ(picker->currentText(), "Spark");
    EXPECT_EQ(picker->findText("Choose…"), -1);
    EXPECT_EQ(rowTexts(&card), MailApp(MailApp::spark).steps());
}

TEST_F(AwayViewTest, SetupGuideFollowsTheReplyingDevice)
{
    edit([](AwaySettings& s) { s.sender = AwaySender::iphone; });
    AwaySetupView guide(*away, detect(), &device.defaults);
    guide.show();
    // Collects every header whose title starts with "Step 2", so both a duplicate and a missing
    // step fail the comparison.
    const auto stepTwo = [&guide] {
        QStringList titles;
        for (CardHeader* header : guide.findChildren<CardHeader*>())
            if (header->title().startsWith("Step 2"))
                titles.append(header->title());
        return titles;
    };
    EXPECT_EQ(stepTwo(), QStringList({"Step 2 · Reply from your own script"}));
    // The last step of the own-script variant is present for the phone sender and gone for this
    // computer, which lists every step of its own variant instead.
    EXPECT_TRUE(rowTexts(&guide).contains(AwaySetupView::replySteps(false).last()));
    edit([](AwaySettings& s) { s.sender = AwaySender::mac; });
    EXPECT_EQ(stepTwo(), QStringList({"Step 2 · Let this computer reply"}));
    const QStringList rows = rowTexts(&guide);
    EXPECT_FALSE(rows.contains(AwaySetupView::replySteps(false).last()));
    for (const QString& step : AwaySetupView::replySteps(true))
        EXPECT_TRUE(rows.contains(step)) << step.toStdString();
}

// Every state of the Away screens, its guide and the greeting page speaks of this computer and its phone,
// never of another platform's devices, apps or settings.
TEST_F(AwayViewTest, EveryAwayScreenSpeaksOfThisComputer)
{
    struct Case {
        const char* name;
        AwaySender sender;
        bool sends;
        bool access;
    };
    const Case cases[] = {
        {"own script", AwaySender::iphone, true, false},
        {"this computer, no access", AwaySender::mac, true, false},
        {"this computer, ready", AwaySender::mac, true, true},
        {"another computer sends", AwaySender::mac, false, false},
    };
    // The trip is on but Focus is off, so Check shows the reason nothing would be sent.
    turnOn(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit([&c](AwaySettings& s) {
            s.sender = c.sender;
            s.setThanksEnabled(true);
        });
        // Read through the services lambda, so it is set before the view is built.
        macSends = c.sends;
        if (c.access)
            grantMessagesAccess();
        AwayView view(services());
        view.resize(detailColumn);
        view.show();
        QTest::keyClicks(child<QLineEdit>(&view, "testSender"), "555 010 0199");
        child<QPushButton>(&view, "check")->click(); // "I'm away" is off: the reason is shown
        QCoreApplication::processEvents();
        // The list of wording that is not true on this platform must be empty.
        EXPECT_EQ(ScreenWords::untrueHere(&view), QStringList());

        AwaySetupView guide(*away, detect(), &device.defaults);
        guide.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(ScreenWords::untrueHere(&guide), QStringList());
    }
    VoicemailScriptView greeting(*away, &device.defaults);
    greeting.show();
    EXPECT_EQ(ScreenWords::untrueHere(&greeting), QStringList());
}

TEST_F(AwayViewTest, VoicemailGreetingAndCopy)
{
    const QDateTime end = at(2026, 6, 15, 12);
    const Calendar us(zone, QLocale(QLocale::English, QLocale::UnitedStates));
    // Without a name, the greeting starts with "Hi." The end date is formatted as the US locale
    // gives it.
    EXPECT_TRUE(VoicemailScriptView::greeting("", end, us).startsWith("Hi. I'm away until Monday, June 15 and "));
    // A name is inserted as given, with its spaces kept.
    EXPECT_TRUE(VoicemailScriptView::greeting(" Ann ", end, us).startsWith("Hi, this is  Ann . I'm away until Monday"));

    // A name stored before the view is built fills its field.
    device.defaults.setString(VoicemailScriptView::nameKey, "Ann");
    VoicemailScriptView view(*away, &device.defaults);
    view.show();
    auto* copy = child<QPushButton>(&view, "copy");
    auto* name = child<QLineEdit>(&view, "voicemailName");
    EXPECT_EQ(name->text(), "Ann");
    const QString first = view.greeting();
    copy->click();
    EXPECT_EQ(copy->text(), "Copied");
    EXPECT_EQ(QApplication::clipboard()->text(), first);

    // Each key saves the name at once and resets the button to "Copy". The clipboard keeps the
    // earlier copy.
    QTest::keyClicks(name, "e");
    EXPECT_EQ(copy->text(), "Copy");
    EXPECT_EQ(device.defaults.string(VoicemailScriptView::nameKey), "Anne");
    EXPECT_EQ(QApplication::clipboard()->text(), first);

    // Moving the last day changes the greeting.
    edit([this](AwaySettings& s) { s.end = at(2026, 8, 3); });
    EXPECT_NE(child<QLabel>(&view, "greeting")->text(), first);
}

TEST_F(AwayViewTest, ScreensFitTheSmallestWindowAndArePictured)
{
    turnOn();
    edit([](AwaySettings& s) {
        s.sender = AwaySender::mac;
        s.setThanksEnabled(true);
    });
    // Each reply's key marks a phone number with "p:" and an e-mail address with "e:", next to the
    // text shown.
    away->setReplies({{"p:5550100199", "+1 555 010 0199", at(2026, 7, 10, 9, 12)},
                      {"e:ann@example.com", "ann@example.com", at(2026, 7, 10, 10, 5)}});
    groups.byGroup[PersonGroup::family] = {"ann", "bob"};
    // An app is detected, so the work-mail card in the guide has a choice to show.
    detected = MailApp::outlook;

    AwayView view(services());
    EXPECT_TRUE(LayoutCheck::fitsAt(&view, detailColumn));
    // The picture shows the whole page, not the part the smallest window scrolls to.
    if (auto* area = view.findChild<QScrollArea*>(); area && area->widget())
        view.resize(detailColumn.width(), area->widget()->sizeHint().height() + 2 * area->frameWidth());
    saveInBothAppearances(&view, "away");

    // Parentless widgets are deleted by hand once pictured.
    auto* thanksForm = new GroupedForm("Away Mode");
    thanksForm->addSection("Birthday thank-yous")->addRow(new BirthdayThanksCard(*away));
    EXPECT_TRUE(LayoutCheck::fitsAt(thanksForm, QSize(480, 380)));
    saveInBothAppearances(thanksForm, "away-thanks-card");
    delete thanksForm;

    auto* stack = new NavigationStack(new AwaySetupView(*away, detect(), &device.defaults));
    EXPECT_TRUE(LayoutCheck::fitsAt(stack, QSize(520, 620)));
    saveInBothAppearances(stack, "away-setup");
    child<QWidget>(stack, "greetingScript")->setFocus();
    // Space on the focused greeting-script row pushes the voicemail page, so the stack is two
    // deep.
    QTest::keyClick(child<QWidget>(stack, "greetingScript"), Qt::Key_Space);
    ASSERT_EQ(stack->depth(), 2);
    EXPECT_TRUE(LayoutCheck::fitsAt(stack, QSize(520, 620)));
    EXPECT_TRUE(LayoutCheck::fitsAt(stack, detailColumn));
    saveInBothAppearances(stack, "voicemail-script");
    delete stack;

    // As the guide shows it: under its step title, in a page that keeps the tones through a change of
    // appearance.
    auto* mailForm = new GroupedForm("Away Mode Setup");
    FormSection* step = mailForm->addSection("Step 3 · Quiet your work email");
    // The section's own card is hidden and the work-mail card is placed directly under the step
    // title.
    step->card()->hide();
    step->layout()->addWidget(new WorkEmailCard(*away, detect()));
    EXPECT_TRUE(LayoutCheck::fitsAt(mailForm, QSize(480, 400)));
    saveInBothAppearances(mailForm, "away-work-mail");
    delete mailForm;
}

} // namespace
