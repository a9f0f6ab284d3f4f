/*
 * Checks the menu-bar menu in two layers: `MenuBarModel::build` turns the store into a flat list
 * of items, compared whole against a hand-built list, and `MenuBarView` turns that list into
 * actions that are found by their text and triggered. Every built list ends with the same command
 * block from `tail`, so each test only spells out the birthday part above it. Times and dates are
 * formatted from a `Calendar` that carries both a time zone and a locale. The toggle test follows
 * one click through to the settings, the due texts, the sync pushes and the saved state.
 */
#include "app/MenuBarModel.h"
#include "app/MenuBarView.h"
#include "store/AppStoreTestFixture.h"
#include "store/SendMarkers.h"

#include <QAction>

namespace {

using Item = MenuBarModel::Item;
using Kind = MenuBarModel::Item::Kind;

// Items are compared field by field, so these helpers fix exactly what a header, a line and a
// separator hold: a kind, a text and nothing else.
Item header(const QString& text) { return {Kind::header, text}; }
Item line(const QString& text) { return {Kind::line, text}; }
Item separator() { return {Kind::separator, {}}; }

// The sending switch carries its checked state as the third field. Pass the store's
// `sendingEnabled`, or the whole list will differ.
QList<Item> tail(bool sending)
{
    return {{Kind::sendingSwitch, QStringLiteral("Send texts automatically"), sending},
            {Kind::openWindow, QStringLiteral("Open Quellory")},
            separator(),
            {Kind::quit, QStringLiteral("Quit Quellory")}};
}

// Only `enabled` is set; every other field keeps its default, so the contact keeps the default
// send time.
ContactOverride turnedOff()
{
    ContactOverride value;
    value.enabled = false;
    return value;
}

// Sets only the custom time, leaving the contact enabled.
ContactOverride sendsAt(qint64 hour, qint64 minute)
{
    ContactOverride value;
    value.customTime = SendTime{hour, minute};
    return value;
}

// The store's clock stands at Thursday 5 March 2026, 10:00 UTC.
class MenuBarModelTest : public StoreTest {};

// Ann's birthday falls on the clock's month and day, so she is due today. With no override she
// shows the default 9:00 AM, which is what Bob's 7:30 is checked against.
TEST_F(MenuBarModelTest, ListsTodayWithEachStatusAndTheFirstFiveComingUp)
{
    auto store = makeStore();
    QList<RawContact> people = {
        rawContact("ann", "Ann Adams", monthDay(3, 5), {mobile("+1 555 010 0001")}),
        rawContact("bob", "Bob Brown", monthDay(3, 5, 1990), {mobile("+1 555 010 0002")}),
        rawContact("cat", "Cat Cole", monthDay(3, 5), {mobile("+1 555 010 0003")}),
        rawContact("dan", "Dan Dale", monthDay(3, 5), {mobile("+1 555 010 0004")}),
        rawContact("fay", "Fay Fox", monthDay(3, 5), {}),
        // A year alone places no birthday: it counts as today.
        rawContact("gus", "Gus Gray", DateComponents{1980, std::nullopt, std::nullopt}, {mobile("+1 555 010 0007")}),
    };
    // Seven still to come, in a scrambled order; the store sorts them by days until.
    for (int day : {12, 6, 9, 7, 11, 8, 10})
        people.append(rawContact(QStringLiteral("later%1").arg(day), QStringLiteral("Later %1").arg(day),
                                 monthDay(3, day)));
    // Loading hands the store every contact at once. The order of `people` is not the order of the
    // menu.
    loadContacts(*store, people);

    store->setOverride("bob", sendsAt(7, 30));
    store->setOverride("cat", turnedOff()); // off, but already texted today on another device
    store->setOverride("dan", turnedOff());
    // The marker key is built from the phone number, today and the calendar. Setting it here makes
    // Cat count as sent today even though her override turns her off, and the expected "sent ✓"
    // shows that sent wins over off.
    kvs.setNumber(sentMarkerKey("+1 555 010 0003", clock.now(), calendar), 1.0);

    // Of the seven later birthdays (days 6 to 12), only the five nearest, days 6 through 10, are
    // listed. Days 11 and 12 are dropped.
    QList<Item> expected = {
        header("Today"),
        line("🎂 Ann Adams — 9:00 AM"),
        line("🎂 Bob Brown — 7:30 AM"),
        line("🎂 Cat Cole — sent ✓"),
        line("🎂 Dan Dale — off"),
        line("🎂 Fay Fox — 9:00 AM"), // no phone: the menu still shows the send time
        line("🎂 Gus Gray — 9:00 AM"),
        separator(),
        header("Coming up"),
        line("Later 6 — Mar 6"),
        line("Later 7 — Mar 7"),
        line("Later 8 — Mar 8"),
        line("Later 9 — Mar 9"),
        line("Later 10 — Mar 10"),
        separator(),
    };
    expected += tail(true);
    EXPECT_EQ(MenuBarModel::build(*store), expected);
}

// Sending is switched off first so the tail's switch is checked against `false` in both lists
// below.
TEST_F(MenuBarModelTest, WithoutBirthdaysTodayOrLaterOnlyTheCommandsRemain)
{
    auto store = makeStore();
    AppSettings settings = store->settings();
    settings.sendingEnabled = false;
    store->setSettings(settings);

    // With nothing today and nothing coming up there is no "Today" header, only the placeholder
    // line followed by a separator.
    QList<Item> expected = {line("No birthdays today"), separator()};
    expected += tail(false);
    EXPECT_EQ(MenuBarModel::build(*store), expected);

    loadContacts(*store, {rawContact("ann", "Ann Adams", monthDay(3, 5))});
    // With one birthday today and none later, the "Coming up" header and its separator are left
    // out entirely rather than shown empty.
    expected = {header("Today"), line("🎂 Ann Adams — 9:00 AM"), separator()};
    expected += tail(false);
    EXPECT_EQ(MenuBarModel::build(*store), expected);
}

TEST_F(MenuBarModelTest, TimesAndDatesFollowTheLocaleAndZone)
{
    // 23:15 UTC on the last evening of the year, so a zone one hour east moves the time past
    // midnight and into the next day, month and year.
    const QDateTime evening = utc(2026, 12, 31, 23, 15);
    struct Case {
        QLocale locale;
        QTimeZone zone;
        QString time;
        QString date;
    };
    // The third case keeps the US locale but changes the zone. Its different result can only come
    // from the zone, not from the locale.
    const QList<Case> cases = {
        {QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc(), "11:15 PM", "Dec 31"},
        {QLocale(QLocale::German, QLocale::Germany), QTimeZone::utc(), "23:15", "31. Dez."},
        // One hour east of UTC it is already the next year.
        {QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone("Europe/Berlin"), "12:15 AM", "Jan 1"},
    };
    for (const Case& c : cases) {
        // Both helpers read zone and locale from the calendar passed in, so the process's own
        // locale plays no part.
        const Calendar calendar(c.zone, c.locale);
        EXPECT_EQ(MenuBarModel::shortTime(evening, calendar), c.time) << c.locale.name().toStdString();
        EXPECT_EQ(MenuBarModel::shortMonthDay(evening, calendar), c.date) << c.locale.name().toStdString();
    }
}

TEST_F(MenuBarModelTest, TheSendingSwitchWritesTheSettingAtOnce)
{
    auto store = makeStore();
    loadContacts(*store, {rawContact("ann", "Ann Adams", monthDay(3, 5))});
    // Without a due text the switch would have no visible effect on `dueTexts`, and the check
    // after the click would prove nothing.
    ASSERT_FALSE(store->dueTexts(clock.now()).isEmpty());
    // `pushes` counts what the fixture sends to the other devices. Only the growth after the click
    // matters.
    const int pushesBefore = pushes;

    MenuBarView menu(*store, [] {});
    QAction* sending = nullptr;
    for (QAction* action : menu.actions()) {
        if (action->text() == QStringLiteral("Send texts automatically"))
            sending = action;
    }
    ASSERT_NE(sending, nullptr);
    ASSERT_TRUE(sending->isChecked());
    // `trigger()` toggles a checkable action and runs its handler without any mouse event.
    sending->trigger();

    EXPECT_FALSE(store->settings().sendingEnabled);
    EXPECT_TRUE(store->dueTexts(clock.now()).isEmpty());
    EXPECT_GT(pushes, pushesBefore); // travels to the other devices
    // `toBool(true)` defaults a missing key to true, so the check also fails if the setting was
    // never written.
    EXPECT_FALSE(readState().value("settings").toObject().value("sendingEnabled").toBool(true));

    // The menu is drawn again from the store, still unchecked.
    QCoreApplication::processEvents();
    // After the event loop runs, the actions may be new objects, so they are looked up by text
    // again rather than through `sending`.
    for (QAction* action : menu.actions()) {
        if (action->text() == QStringLiteral("Send texts automatically")) {
            EXPECT_FALSE(action->isChecked());
        }
    }
}

TEST_F(MenuBarModelTest, OpenQuelloryAsksForTheWindow)
{
    auto store = makeStore();
    int opened = 0;
    // `opened` counts calls to the callback the view gets for showing the window.
    MenuBarView menu(*store, [&] { ++opened; });
    for (QAction* action : menu.actions()) {
        if (action->text() == QStringLiteral("Open Quellory"))
            action->trigger();
        if (action->text() == QStringLiteral("Quit Quellory")) {
            // Qt maps `Qt::CTRL` to the Command key on macOS, so this stands for the usual quit
            // shortcut there.
            EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        }
    }
    EXPECT_EQ(opened, 1);
}

} // namespace
