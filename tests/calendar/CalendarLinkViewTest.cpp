/*
 * Tests the calendar screen's model and view against a real CalendarLink that writes .ics event
 * files into a temporary calendar tree. The fixture loads two contacts with birthdays and adds a
 * "family" calendar folder titled "Family". It builds the link on first use from the fixture's
 * EventStore and store. Calendar consent is answered by the allowCalendars flag, so a test can
 * refuse access before choosing a mode. eventsByCalendar waits for sync passes to finish before
 * counting files per folder, which keeps each count from racing the mirror's writes.
 */
#include "calendar/CalendarLinkModel.h"
#include "calendar/CalendarLinkView.h"
#include "support/WaitUntil.h"

#include "ui-kit/NavigationStack.h"
#include "platform/EventStore.h"
#include "screens/birthdays/SettingsView.h"
#include "ui-kit/NavigationRow.h"

#include "store/AppStoreTestFixture.h"
#include "support/LayoutCheck.h"
#include "support/Screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>

namespace {

using Mode = CalendarLink::Mode;

// The calendar screen's decisions over a real mirror on a temporary calendar tree.
class CalendarScreenTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // The prompter reads allowCalendars each time it is asked, so a test that sets it false
        // before a mode is chosen gets a refusal.
        consents.setPrompter([this](PrivacyConsents::Service) { return allowCalendars; });
        store = makeStore();
        // Two contacts means a mirrored calendar is expected to hold exactly 2 event files.
        loadContacts(*store, {rawContact(QStringLiteral("ann"), QStringLiteral("Ann Lee"), monthDay(6, 1)),
                              rawContact(QStringLiteral("bo"), QStringLiteral("Bo Park"), monthDay(7, 4))});
        QDir().mkpath(root + QStringLiteral("/family"));
        // The displayname file gives the folder its title, which the picker later shows as "Family
        // (On This Computer)".
        QFile title(root + QStringLiteral("/family/displayname"));
        ASSERT_TRUE(title.open(QIODevice::WriteOnly));
        title.write("Family");
    }

    CalendarLink& link()
    {
        // Built once and reused, so every call to link() in a test acts on the same mirror.
        if (!mirror) {
            CalendarLink::Dependencies deps;
            deps.events = &events;
            // The lambda reads store when it is called, not when the link is built.
            deps.store = [this] { return store.get(); };
            mirror = std::make_unique<CalendarLink>(defaults, deps);
        }
        return *mirror;
    }

    // Calendar folder -> number of event files in it, once the passes the screen started ended.
    QMap<QString, int> eventsByCalendar()
    {
        // Waits up to 60000 ms while serving events; counting before the passes end could see
        // half-written calendars.
        EXPECT_TRUE(serveEventsUntil([this] { return !link().isSyncing(); }, 60000));
        QMap<QString, int> counts;
        QDirIterator it(root, {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            ++counts[QFileInfo(it.next()).dir().dirName()];
        return counts;
    }

    bool allowCalendars = true;
    // Declared before events because members are initialized in declaration order, and events is
    // built from root.
    QString root = home.dataDir() + QStringLiteral("/calendars");
    EventStore events{root, consents, QTimeZone::utc()};
    std::unique_ptr<AppStore> store;
    std::unique_ptr<CalendarLink> mirror;
};

TEST_F(CalendarScreenTest, ARefusedAccessChangesNothing)
{
    allowCalendars = false;
    CalendarLinkModel model(link());
    model.selectMode(Mode::quellory);
    // With access refused, the mode stays off and nothing is written.
    EXPECT_EQ(link().settings().mode, Mode::off);
    EXPECT_TRUE(eventsByCalendar().isEmpty());
}

// Access read when the screen opened is not trusted: withdrawn since, choosing a mode asks again.
TEST_F(CalendarScreenTest, AccessIsCheckedWhenAModeIsChosen)
{
    ASSERT_TRUE(consents.setCalendarsStatus(CalendarAuthorization::fullAccess));
    CalendarLinkModel model(link());
    ASSERT_TRUE(link().hasAccess());
    // Both the stored status and the prompter refuse, so the new request cannot be granted.
    ASSERT_TRUE(consents.setCalendarsStatus(CalendarAuthorization::denied));
    allowCalendars = false;
    model.selectMode(Mode::quellory);
    EXPECT_EQ(link().settings().mode, Mode::off);
    EXPECT_FALSE(link().hasAccess());

    // On already when access goes: the screen says why nothing is mirrored.
    ASSERT_TRUE(consents.setCalendarsStatus(CalendarAuthorization::fullAccess));
    model.selectMode(Mode::quellory);
    ASSERT_EQ(link().settings().mode, Mode::quellory);
    ASSERT_TRUE(consents.setCalendarsStatus(CalendarAuthorization::denied));
    // A pass run after access is withdrawn must finish before the model's error text is read.
    link().sync();
    ASSERT_TRUE(serveEventsUntil([this] { return !link().isSyncing(); }, 60000));
    ASSERT_TRUE(model.errorText());
    EXPECT_TRUE(model.errorText()->contains(QStringLiteral("no access")));
}

TEST_F(CalendarScreenTest, SectionsFollowTheMode)
{
    CalendarLinkModel model(link());
    struct Row {
        Mode mode;
        bool choice, reminder, steps;
    };
    // Each row gives, for one mode, whether the calendar picker, the reminder and the sharing
    // steps are shown.
    for (const Row& row : {Row{Mode::off, false, false, false}, Row{Mode::quellory, false, true, true},
                           Row{Mode::existing, true, true, true}}) {
        model.selectMode(row.mode);
        EXPECT_EQ(model.showsCalendarChoice(), row.choice) << rawValue(row.mode).toStdString();
        EXPECT_EQ(model.showsReminder(), row.reminder) << rawValue(row.mode).toStdString();
        EXPECT_EQ(model.sharingSteps().isEmpty(), !row.steps) << rawValue(row.mode).toStdString();
    }
    // After the loop the mode is existing, whose sharing steps number 2.
    EXPECT_EQ(model.sharingSteps().size(), 2);
    // The picker lists the calendars found on disk after a refresh, behind a "Choose…"
    // placeholder.
    link().refreshCalendars();
    ASSERT_EQ(model.calendarOptions().size(), 2);
    EXPECT_EQ(model.calendarOptions().at(0).title, QStringLiteral("Choose…"));
    EXPECT_EQ(model.calendarOptions().at(1).title, QStringLiteral("Family (On This Computer)"));
}

TEST_F(CalendarScreenTest, SwitchingModesMovesTheEventsAndOffForgetsTheOwnCalendar)
{
    CalendarLinkModel model(link());
    model.selectMode(Mode::existing);
    // In existing mode, no events are written until a calendar is picked.
    EXPECT_TRUE(eventsByCalendar().isEmpty()); // nothing picked yet
    model.chooseCalendar(QStringLiteral("family"));
    EXPECT_EQ(eventsByCalendar(), (QMap<QString, int>{{QStringLiteral("family"), 2}}));

    model.selectMode(Mode::quellory);
    const QMap<QString, int> moved = eventsByCalendar();
    // Switching to quellory mode creates the app's own calendar; its id becomes the only folder
    // holding events.
    const QString own = link().settings().calendarID.value_or(QString());
    ASSERT_FALSE(own.isEmpty());
    EXPECT_EQ(moved, (QMap<QString, int>{{own, 2}}));

    // Clicking the current mode does nothing.
    model.selectMode(Mode::quellory);
    EXPECT_EQ(link().settings().calendarID, own);

    model.selectMode(Mode::off);
    EXPECT_EQ(link().settings().calendarID, std::nullopt);
    EXPECT_TRUE(eventsByCalendar().isEmpty());

    // A later switch to "a calendar I already have" writes nowhere until one is picked.
    model.selectMode(Mode::existing);
    EXPECT_TRUE(eventsByCalendar().isEmpty());
    model.chooseCalendar(QStringLiteral("family"));
    EXPECT_EQ(eventsByCalendar(), (QMap<QString, int>{{QStringLiteral("family"), 2}}));
    // An empty id clears the pick, and the mirrored events are removed.
    model.chooseCalendar(QString());
    EXPECT_TRUE(eventsByCalendar().isEmpty());
}

TEST_F(CalendarScreenTest, ScreenShowsTheModeAndFitsTheWindow)
{
    // The third setting, set true, is expected to show as a checked remindDayBefore box.
    link().setSettings(CalendarLink::Settings{Mode::quellory, std::nullopt, true});
    Appearance::apply(AppAppearance::light);
    CalendarLinkView view(link());
    // Lets the view apply pending updates before its layout is checked at 520 by 520.
    QCoreApplication::processEvents();
    EXPECT_TRUE(LayoutCheck::fitsAt(&view, QSize(520, 520)));
    EXPECT_TRUE(view.findChild<QCheckBox*>(QStringLiteral("remindDayBefore"))->isChecked());
    // The calendar picker exists only in existing mode, as the check after the switch below
    // confirms.
    EXPECT_FALSE(view.findChild<QComboBox*>(QStringLiteral("calendarPicker")));
    view.resize(620, 720);
    saveInBothAppearances(&view, QStringLiteral("calendar"));

    link().setSettings(CalendarLink::Settings{Mode::existing, std::nullopt, true});
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.findChild<QComboBox*>(QStringLiteral("calendarPicker")));
}

// The settings screen's Calendar row says whether birthdays are mirrored and opens this screen, which leads back.
TEST_F(CalendarScreenTest, SettingsRowShowsTheMirrorAndOpensTheScreen)
{
    SettingsView::Services services;
    services.calendarScreen = [this] { return new CalendarLinkView(link()); };
    // The settings row's value is expected to be "On" for any mode but off.
    services.calendarOn = [this] { return link().settings().mode != Mode::off; };
    auto* settings = new SettingsView(*store, services);
    NavigationStack stack(settings);
    stack.resize(720, 520);
    stack.show();
    auto* row = settings->findChild<NavigationRow*>(QStringLiteral("calendarRow"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->value(), QStringLiteral("Off"));

    row->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(stack.depth(), 2);
    EXPECT_TRUE(qobject_cast<CalendarLinkView*>(stack.top()));

    // Settings change while the calendar screen is on top of the stack.
    link().setSettings(CalendarLink::Settings{Mode::quellory, std::nullopt, true});
    // Its Back button leads to the settings again.
    auto* back = stack.top()->findChild<QPushButton*>(QStringLiteral("back"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());
    back->click();
    EXPECT_EQ(stack.depth(), 1);
    // A new SettingsView is built to read the row's value after the change.
    auto* again = new SettingsView(*store, services);
    EXPECT_EQ(again->findChild<NavigationRow*>(QStringLiteral("calendarRow"))->value(), QStringLiteral("On"));
    // This view has no parent, so it is deleted by hand.
    delete again;
}

} // namespace
