/*
 * Tests the model's calendar-based calculations. These place a stored hour and minute on today's
 * date in a time zone and read a wall time back, decide when a contact override counts as empty,
 * fall back when appearance and send settings are absent, and print day keys. A fixed clock
 * supplies "now", and one New York calendar is shared so that clock changes and the gap between
 * the UTC day and the local day can be checked.
 */
#include "model/AppSettings.h"
#include "model/Calendar.h"
#include "model/ContactOverride.h"
#include "model/DayKey.h"
#include "model/SendTime.h"
#include "model/Clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace {

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

const Calendar& newYork()
{
    // Static, so the calendar is built once and every test gets the same object.
    static const Calendar calendar(QTimeZone("America/New_York"), QLocale("en_US"));
    return calendar;
}

} // namespace

TEST(SendTime, DateIsTodayAtTheTimeInTheCalendar)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    struct Case {
        QDateTime now;
        SendTime time;
        QDateTime expected;
    };
    // 5 March is before the spring change, so 9:00 in New York (UTC-5) is 14:00 UTC. On 1 November
    // the 01:30 case is still at UTC-4, which gives 05:30 UTC.
    const Case cases[] = {
        {utc(2026, 3, 5, 15), {9, 0}, utc(2026, 3, 5, 14)},
        // 21:00 on 5 March in New York, though already 6 March in UTC.
        {utc(2026, 3, 6, 2), {9, 0}, utc(2026, 3, 5, 14)},
        // Skipped by the spring clock change: the next time that exists, 03:00 EDT.
        {utc(2026, 3, 8, 15), {2, 30}, utc(2026, 3, 8, 7)},
        // Repeated in the autumn: the first 01:30, still EDT.
        {utc(2026, 11, 1, 15), {1, 30}, utc(2026, 11, 1, 5, 30)},
        // No instant can be formed: now.
        {utc(2026, 3, 5, 15), {24, 0}, utc(2026, 3, 5, 15)},
        {utc(2026, 3, 5, 15), {9, 60}, utc(2026, 3, 5, 15)},
        {utc(2026, 3, 5, 15), {-1, 0}, utc(2026, 3, 5, 15)},
        {utc(2026, 3, 5, 15), {kMax, kMax}, utc(2026, 3, 5, 15)},
        {utc(2026, 3, 5, 15), {(qint64(1) << 32) + 9, 0}, utc(2026, 3, 5, 15)},
    };
    for (const Case& c : cases) {
        const FixedClock clock(c.now);
        // The day comes from now in the calendar's zone and the time from the SendTime, so 02:00
        // UTC on 6 March still places the time on 5 March.
        EXPECT_EQ(c.time.date(clock, newYork()), c.expected) << c.time.hour << ":" << c.time.minute;
    }
}

TEST(SendTime, FromDateTakesTheWallTime)
{
    EXPECT_EQ(SendTime::fromDate(utc(2026, 3, 5, 14, 30), newYork()), (SendTime{9, 30}));
    // 03:45 UTC on 5 July is 23:45 on 4 July at New York's summer offset; only the wall time is
    // kept.
    EXPECT_EQ(SendTime::fromDate(utc(2026, 7, 5, 3, 45), newYork()), (SendTime{23, 45}));
    // An invalid date gives 9:00.
    EXPECT_EQ(SendTime::fromDate(QDateTime(), newYork()), (SendTime{9, 0}));
    // Round trip through date.
    const FixedClock clock(utc(2026, 3, 5, 15));
    EXPECT_EQ(SendTime::fromDate(SendTime{18, 5}.date(clock, newYork()), newYork()), (SendTime{18, 5}));
}

TEST(ContactOverride, IsEmpty)
{
    struct Case {
        ContactOverride value;
        bool empty;
    };
    ContactOverride emptyNote;
    emptyNote.note = "";
    ContactOverride spaceNote;
    spaceNote.note = " ";
    ContactOverride disabled;
    disabled.enabled = false;
    ContactOverride timed;
    timed.customTime = SendTime{9, 0};
    ContactOverride blankMessage;
    blankMessage.customMessage = "";
    ContactOverride blankPhone;
    blankPhone.phoneNumber = "";
    // Only an all-absent value, or one whose only field is an empty note, counts as empty. A
    // one-space note, a false enabled flag, an empty message and an empty phone each count as
    // content.
    const Case cases[] = {
        {ContactOverride{}, true}, {emptyNote, true},     {spaceNote, false},
        {disabled, false},         {timed, false},        {blankMessage, false},
        {blankPhone, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.isEmpty(), c.empty);
}

TEST(AppSettings, AppearanceAndMacSendsFallBackWhenAbsent)
{
    AppSettings settings;
    EXPECT_EQ(settings.appearance(), AppAppearance::system);
    EXPECT_TRUE(settings.macSends());
    settings.appearanceRaw = AppAppearance::dark;
    settings.macSendsRaw = true;
    EXPECT_EQ(settings.appearance(), AppAppearance::dark);
    EXPECT_TRUE(settings.macSends());
    settings.macSendsRaw = false;
    EXPECT_FALSE(settings.macSends());
}

TEST(DayKey, PrintsTheDayInTheCalendar)
{
    const Calendar utcCalendar(QTimeZone::utc(), QLocale("en_US"));
    EXPECT_EQ(dayKey(utc(2026, 3, 5, 12), utcCalendar), "2026-03-05");
    EXPECT_EQ(dayKey(utc(2026, 12, 31, 23, 59), utcCalendar), "2026-12-31");
    // Years are padded to four digits, and longer years are printed in full.
    EXPECT_EQ(dayKey(utc(999, 1, 2), utcCalendar), "0999-01-02");
    EXPECT_EQ(dayKey(utc(12345, 6, 7), utcCalendar), "12345-06-07");
    // The calendar's zone decides the day.
    EXPECT_EQ(dayKey(utc(2026, 3, 6, 2), newYork()), "2026-03-05");
    // An invalid date prints as all zeros.
    EXPECT_EQ(dayKey(QDateTime(), utcCalendar), "0000-00-00");
}
