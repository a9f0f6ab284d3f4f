/*
 * Tests AwayMode objects made by the fixture's makeAway through their public calls. It checks
 * which moments fall inside a trip's calendar days, across clock changes and time zones. It checks
 * the status text and activity that come from the enabled switch, the dates and Focus, and how
 * stored dates with no calendar date are handled once reloadFromCloud takes them over. It also
 * checks contact groups gathered from several accounts. Every edit goes through setSettings, so
 * the service's own follow-up steps run just as in use.
 */
#include "AwayFixture.h"
#include "model/JsonCoding.h"

namespace {

class AwayModeServiceTest : public AwayFixture {
public:
    // Starts from the current settings so message, sender and the other fields keep their values,
    // and changes only the switch and the two instants.
    void setTrip(AwayMode& away, const QDateTime& start, const QDateTime& end, bool enabled = true)
    {
        AwaySettings settings = away.settings();
        settings.enabled = enabled;
        settings.start = start;
        settings.end = end;
        away.setSettings(settings);
    }
};

// The whole first and last day belong to the trip, counted in calendar days across clock changes.
TEST_F(AwayModeServiceTest, WithinTheDates)
{
    auto away = makeAway();
    struct Row {
        QDateTime start, end, now;
        bool within;
    };
    // The first four rows have an end earlier than the start; the whole of 10 July is inside and
    // the days on either side are not. In the DST rows a fixed 48 hours from 7 March 00:00 would
    // reach 9 March 01:00, so 00:30 would wrongly count. From 31 October 00:00 it would stop at 1
    // November 23:00, so 23:30 would wrongly fall outside.
    const QList<Row> rows = {
        {at(2026, 7, 10, 15), at(2026, 7, 10, 8), at(2026, 7, 10), true}, // end moved up to the start
        {at(2026, 7, 10, 15), at(2026, 7, 10, 8), at(2026, 7, 10, 23, 59, 59), true},
        {at(2026, 7, 10, 15), at(2026, 7, 10, 8), at(2026, 7, 9, 23, 59, 59), false},
        {at(2026, 7, 10, 15), at(2026, 7, 10, 8), at(2026, 7, 11), false},
        {at(2026, 3, 10), at(2026, 3, 12), at(2026, 3, 12, 23, 59), true},
        {at(2026, 3, 10), at(2026, 3, 12), at(2026, 3, 13), false},
        // 8 March has 23 hours and 1 November 25 in New York: a fixed 24 hours would be wrong on both.
        {at(2026, 3, 7), at(2026, 3, 8), at(2026, 3, 9, 0, 30), false},
        {at(2026, 10, 31), at(2026, 11, 1), at(2026, 11, 1, 23, 30), true},
        {at(2026, 10, 31), at(2026, 11, 1), at(2026, 11, 2), false},
    };
    for (const Row& row : rows) {
        // Labels a failure with the row's moment in ISO form, since the rows have no names.
        SCOPED_TRACE(row.now.toString(Qt::ISODate).toStdString());
        setTrip(*away, row.start, row.end);
        EXPECT_EQ(away->isWithinDates(row.now), row.within);
    }
}

// A trip is calendar days wherever the user is: picked in Berlin, read in New York, its last day is whole.
TEST_F(AwayModeServiceTest, TripDaysStayTheDaysPickedInAnotherZone)
{
    auto away = makeAway();
    // Same locale as the fixture but a Berlin zone, so setFirstDay and setLastDay turn the picked
    // days into instants of Berlin.
    const Calendar berlin(QTimeZone("Europe/Berlin"), calendar.locale());
    AwaySettings settings = away->settings();
    settings.enabled = true;
    settings.setFirstDay(QDate(2026, 3, 10), berlin);
    settings.setLastDay(QDate(2026, 3, 17), berlin);
    away->setSettings(settings);
    ASSERT_EQ(AwaySettings::decode(settings.encoded()), settings); // the zones are stored with the instants

    EXPECT_FALSE(away->isWithinDates(at(2026, 3, 9, 23, 59)));
    EXPECT_TRUE(away->isWithinDates(at(2026, 3, 10)));
    EXPECT_TRUE(away->isWithinDates(at(2026, 3, 17, 9)));
    EXPECT_TRUE(away->isWithinDates(at(2026, 3, 17, 20)));
    EXPECT_FALSE(away->isWithinDates(at(2026, 3, 18)));
    // Read back in the fixture's own calendar, the days are still the ones picked in Berlin
    // because each instant carries its zone.
    EXPECT_EQ(away->settings().firstDay(calendar), QDate(2026, 3, 10));
    EXPECT_EQ(away->settings().lastDay(calendar), QDate(2026, 3, 17));

    // A record without zones (written before, or by a device that doesn't write them) reads in this zone.
    settings.startZone.reset();
    settings.endZone.reset();
    away->setSettings(settings);
    // With the zones gone the stored instants are read as days of this zone, and the evening of 17
    // March no longer falls inside.
    EXPECT_FALSE(away->isWithinDates(at(2026, 3, 17, 20)));
}

// Havana moves its clocks at midnight: 8 March 2026 begins at 01:00. That day still starts a trip.
TEST_F(AwayModeServiceTest, AFirstDayWithoutAMidnightStartsAtItsFirstMoment)
{
    const QTimeZone havana("America/Havana");
    // Set before makeAway and before the days are picked, so both the service and setFirstDay work
    // in Havana. The clock sits the day before, so the trip has not begun and the status says when
    // it starts.
    calendar = Calendar(havana, calendar.locale());
    clock.set(QDateTime(QDate(2026, 3, 7), QTime(12, 0), havana));
    auto away = makeAway();
    AwaySettings settings = away->settings();
    settings.enabled = true;
    settings.setFirstDay(QDate(2026, 3, 8), calendar);
    settings.setLastDay(QDate(2026, 3, 9), calendar);
    away->setSettings(settings);
    ASSERT_TRUE(away->settings().start.isValid());
    // 8 March has no 00:00 in Havana, so the start is that day's first moment, 01:00, rather than
    // an invalid time or a time on 7 March.
    EXPECT_EQ(away->settings().start, QDateTime(QDate(2026, 3, 8), QTime(1, 0), havana));
    EXPECT_EQ(away->statusText(), "Starts Mar 8, 2026");
    EXPECT_FALSE(away->isWithinDates(QDateTime(QDate(2026, 3, 7), QTime(23, 59), havana)));
    EXPECT_TRUE(away->isWithinDates(QDateTime(QDate(2026, 3, 8), QTime(1, 0), havana)));

    // Fresh defaults on that day start with it too.
    clock.set(QDateTime(QDate(2026, 3, 8), QTime(10, 0), havana));
    EXPECT_EQ(AwaySettings::defaults(clock, calendar).start, QDateTime(QDate(2026, 3, 8), QTime(1, 0), havana));
}

TEST_F(AwayModeServiceTest, StatusLineAndActivity)
{
    auto away = makeAway();
    struct Row {
        const char* name;
        bool enabled;
        QDateTime start, end;
        bool focus;
        QString status;
        bool active;
    };
    // Only the last row is active: it is enabled, now lies between the dates, and Focus is on.
    // With Focus on but the start still ahead, the trip is not active. The "over" row ends on 9
    // July, before the clock's day.
    const QList<Row> rows = {
        {"off", false, at(2026, 7, 10), at(2026, 7, 12), true, "Off", false},
        {"starts tomorrow", true, at(2026, 7, 11), at(2026, 7, 12), true, "Starts Jul 11, 2026", false},
        {"starts tomorrow, no Focus", true, at(2026, 7, 11), at(2026, 7, 12), false, "Starts Jul 11, 2026", false},
        {"over", true, at(2026, 7, 1), at(2026, 7, 9), true, "Your away dates are over", false},
        {"waiting", true, at(2026, 7, 10), at(2026, 7, 12), false, "Waiting for you to turn on “I'm away”", false},
        {"replying", true, at(2026, 7, 9), at(2026, 7, 12, 8), true, "Replying until Jul 12, 2026", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setTrip(*away, row.start, row.end, row.enabled);
        away->setFocus(row.focus);
        EXPECT_EQ(away->statusText(), row.status);
        EXPECT_EQ(away->isActive(), row.active);
    }
}

// Numbers from storage or another device are not trusted: dates no calendar holds give no date.
TEST_F(AwayModeServiceTest, DatesOutsideAnyCalendarGiveNoTrip)
{
    auto away = makeAway();
    AwaySettings settings = away->settings();
    settings.enabled = true;
    // 8.0e15 seconds past the reference date is stored as is, yet no calendar date comes from it.
    settings.start = JsonCoding::referenceDate().addSecs(qint64(8.0e15));
    settings.end = settings.start;
    // A stamp of now is newer than the defaults' distant-past stamp, so reloadFromCloud takes this
    // copy over.
    settings.updatedAt = clock.now();
    device.kvs.setData(AwayMode::settingsKey, settings.encoded());
    away->reloadFromCloud();
    ASSERT_EQ(away->settings().start, settings.start);
    away->setFocus(true);
    EXPECT_FALSE(away->isWithinDates(clock.now()));
    EXPECT_FALSE(away->isWithinDates(settings.start));
    EXPECT_FALSE(away->isActive());
    EXPECT_EQ(away->statusText(), "Your away dates are over");
    // With no usable dates, a message is skipped for the dates reason even though Focus is on.
    EXPECT_EQ(recorded(*away, "5550100001", "hi", clock.now()),
              AwayMode::Decision::skip("Today isn't between your away dates"));
    // An edit from here still works and is saved.
    settings = away->settings();
    settings.message = "edited";
    away->setSettings(settings);
    EXPECT_EQ(AwaySettings::decode(*device.defaults.data(AwayMode::settingsKey))->message, "edited");
}

TEST_F(AwayModeServiceTest, GroupsOfEveryAccountSortedByName)
{
    writeAccount("a-icloud", "Card", "cardDAV");
    writeAccount("b-local", "", "local");
    writeAccount("c-work", "Work Exchange", "exchange");
    writeCard("g1.vcf", "UID:g-club\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:book club\r\nN:book club\r\n", "a-icloud");
    writeCard("g2.vcf", "UID:g-team\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Team\r\nN:Team\r\n", "a-icloud");
    writeCard("g1.vcf", "UID:g-club2\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Book Club\r\nN:Book Club\r\n", "b-local");
    writeCard("g1.vcf", "UID:g-alpha\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nFN:Alpha\r\nN:Alpha\r\n", "c-work");

    auto away = makeAway();
    away->loadGroups();
    // Groups from all three accounts come back in one list ordered by name. The third field is the
    // account label as the service shows it: the local account with no name shows as "Contacts".
    const QList<ContactGroup> expected = {
        {"g-alpha", "Alpha", "Work Exchange"},
        {"g-club", "book club", "CardDAV"},
        {"g-club2", "Book Club", "Contacts"},
        {"g-team", "Team", "CardDAV"},
    };
    EXPECT_EQ(away->groups(), expected);

    AwaySettings settings = away->settings();
    settings.skipGroupID = "g-team";
    settings.skipGroupName = "Team";
    away->setSettings(settings);
    // Once contacts access is denied, loadGroups empties the list, but the chosen skip group stays
    // in the settings.
    consents.setContactsStatus(ContactsAuthorization::denied);
    away->loadGroups();
    EXPECT_TRUE(away->groups().isEmpty());
    EXPECT_EQ(away->settings().skipGroupID, "g-team");
}

} // namespace
