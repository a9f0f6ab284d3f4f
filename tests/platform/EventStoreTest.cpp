/*
 * Drives EventStore against a real folder tree. Each subfolder of the calendars root is a
 * calendar, with optional displayname, color, source and readonly files, and each .ics file in it
 * holds events read and written through libical. The fixture builds a fresh home for each test,
 * grants full calendar access and fixes the zone to Berlin. Helpers write folders and raw
 * iCalendar text, so each test sets up files the way another program would. Tests cover listing,
 * saving and removal, refusals, recurrence expansion, cost limits on hostile files, outside
 * changes picked up after commit, linked folders and a zone that changes while running.
 */
#include "platform/EventStore.h"

#include "platform/PrivacyConsents.h"
#include "support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class EventStoreTest : public ::testing::Test {
protected:
    // Every test starts with full access; the refusal test withdraws it part way through.
    void SetUp() override { ASSERT_TRUE(consents.setCalendarsStatus(CalendarAuthorization::fullAccess)); }

    // With no display name no displayname file is written, and the listing then titles the
    // calendar by its folder name, as holidays shows.
    QString calendarFolder(const QString& name, const QByteArray& displayName = QByteArray())
    {
        const QString path = root + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        if (!displayName.isEmpty())
            write(path + QStringLiteral("/displayname"), displayName);
        return path;
    }

    // An ASSERT in a helper only returns from the helper, so a failed open records a failure but
    // lets the calling test carry on.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A file that can't be opened, such as one just removed, reads as empty rather than failing.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Each line in lines must end in CRLF, since the text is spliced straight in before
    // END:VEVENT.
    static QByteArray vevent(const QByteArray& uid, const QByteArray& summary, const QByteArray& lines)
    {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
               + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + summary + "\r\n" + lines
               + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    }

    // No identifier is set, so the first save must choose one. The alarm offset is in seconds:
    // -54000 is 15 hours before the start, which the saved file must show as TRIGGER:-PT15H.
    CalendarEvent birthday(const QString& calendar) const
    {
        CalendarEvent event;
        event.calendarIdentifier = calendar;
        event.title = QStringLiteral("🎂 Ann Lee's birthday");
        event.notes = QStringLiteral("Text Ann at 9:00. (Quellory)");
        event.allDay = true;
        event.start = QDateTime(QDate(2025, 2, 28), QTime(0, 0), zone);
        event.url = QStringLiteral("quellory://birthday/abc");
        event.hasRecurrenceRules = true;
        event.alarmOffsets = {-54000};
        return event;
    }

    // Members are built in declaration order, and store takes root, consents and zone, so those
    // must stay declared above it; root and consents in turn rest on home.
    TestHome home;
    QTimeZone zone{QByteArray("Europe/Berlin")};
    QString root = home.dataDir() + QStringLiteral("/calendars");
    PrivacyConsents consents{home.dataDir() + QStringLiteral("/Velmora/privacy.json")};
    EventStore store{root, consents, zone};
};

TEST_F(EventStoreTest, ListsCalendarFoldersWithTheirMetadata)
{
    calendarFolder(QStringLiteral("work"), "Work\n");
    write(calendarFolder(QStringLiteral("shared"), "Family") + QStringLiteral("/source"), "caldav\niCloud\n");
    write(calendarFolder(QStringLiteral("holidays")) + QStringLiteral("/readonly"), "");
    write(root + QStringLiteral("/work/color"), "#3366ff\n");

    // Calendars come back sorted by folder name: holidays, shared, work. A trailing newline in a
    // metadata file is dropped, an empty readonly file still marks the calendar read-only, and a
    // source file gives the kind and account on its two lines.
    const QList<EventCalendar> calendars = store.calendars();
    ASSERT_EQ(calendars.size(), 3);
    EXPECT_EQ(calendars[0].identifier, QStringLiteral("holidays"));
    EXPECT_EQ(calendars[0].title, QStringLiteral("holidays"));
    EXPECT_FALSE(calendars[0].allowsContentModifications);
    EXPECT_EQ(calendars[1].title, QStringLiteral("Family"));
    EXPECT_EQ(calendars[1].source, (CalendarSource{CalendarSource::Kind::calDAV, QStringLiteral("iCloud")}));
    EXPECT_EQ(calendars[2].title, QStringLiteral("Work"));
    EXPECT_EQ(calendars[2].colour, QStringLiteral("#3366ff"));
    EXPECT_EQ(calendars[2].source.kind, CalendarSource::Kind::local);
    EXPECT_TRUE(calendars[2].allowsContentModifications);

    // The two local calendars share one source, so three calendars give two sources.
    EXPECT_EQ(store.sources().size(), 2);
    // A path that climbs out of the root and an empty identifier both name no calendar.
    EXPECT_FALSE(store.calendar(QStringLiteral("../calendars/work")));
    EXPECT_FALSE(store.calendar(QString()));
    // holidays sorts first but is read-only; the expected default is shared, the next one in
    // order.
    EXPECT_EQ(store.defaultCalendarForNewEvents()->identifier, QStringLiteral("shared"));
}

TEST_F(EventStoreTest, SavesReadsUpdatesAndRemovesAnEventOfItsOwnFile)
{
    const QString folder = calendarFolder(QStringLiteral("personal"), "Personal");
    const QByteArray foreign = vevent("foreign-1", "Dentist", "DTSTART:20270105T100000Z\r\n");
    write(folder + QStringLiteral("/foreign.ics"), foreign);

    CalendarEvent event = birthday(QStringLiteral("personal"));
    ASSERT_EQ(store.saveEvent(event), std::nullopt);
    ASSERT_FALSE(event.identifier.isEmpty());
    // Each event the store creates lives in its own file, named after its identifier.
    const QString file = folder + QLatin1Char('/') + event.identifier + QStringLiteral(".ics");
    const QByteArray written = read(file);
    EXPECT_TRUE(written.contains("DTSTART;VALUE=DATE:20250228")) << written.constData();
    // An all-day end is the next day, exclusive: 28 February 2025 ends on 1 March because 2025 is
    // not a leap year.
    EXPECT_TRUE(written.contains("DTEND;VALUE=DATE:20250301"));
    EXPECT_TRUE(written.contains("RRULE:FREQ=YEARLY"));
    EXPECT_TRUE(written.contains("TRIGGER:-PT15H"));

    // Reading back must give every field that was saved, including the alarm offset in seconds.
    std::optional<CalendarEvent> back = store.event(event.identifier);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, event.title);
    EXPECT_EQ(back->notes, event.notes);
    EXPECT_TRUE(back->allDay);
    EXPECT_EQ(back->start, event.start);
    EXPECT_EQ(back->url, event.url);
    EXPECT_TRUE(back->hasRecurrenceRules);
    EXPECT_EQ(back->alarmOffsets, QList<int>{-54000});

    // An update keeps what it does not own (a category added in another program).
    write(file, read(file).replace("END:VEVENT", "CATEGORIES:Family\r\nEND:VEVENT"));
    // Clearing the alarms must drop the VALARM on the next save, while the rule is written once,
    // not appended again.
    back->alarmOffsets.clear();
    back->notes = QStringLiteral("Added by Quellory.");
    ASSERT_EQ(store.saveEvent(*back), std::nullopt);
    const QByteArray updated = read(file);
    EXPECT_TRUE(updated.contains("CATEGORIES:Family"));
    EXPECT_FALSE(updated.contains("VALARM"));
    EXPECT_EQ(updated.count("RRULE"), 1);
    EXPECT_EQ(store.event(event.identifier)->notes, QStringLiteral("Added by Quellory."));

    // Removal deletes only the file that holds this event; the foreign file beside it stays byte
    // for byte and its event is still found.
    ASSERT_EQ(store.removeEvent(event.identifier), std::nullopt);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(store.event(event.identifier));
    EXPECT_EQ(read(folder + QStringLiteral("/foreign.ics")), foreign);
    EXPECT_TRUE(store.event(QStringLiteral("foreign-1")));
}

TEST_F(EventStoreTest, RefusesWritesWithoutAccessToReadOnlyCalendarsAndAcrossCalendars)
{
    const QString readOnly = calendarFolder(QStringLiteral("ro"), "Holidays");
    write(readOnly + QStringLiteral("/readonly"), "");
    calendarFolder(QStringLiteral("a"));
    calendarFolder(QStringLiteral("b"));

    CalendarEvent intoReadOnly = birthday(QStringLiteral("ro"));
    // A refused write returns its message in the optional; nullopt means success throughout these
    // tests.
    EXPECT_EQ(store.saveEvent(intoReadOnly), QStringLiteral("The calendar is read-only."));
    // A path out of the root is reported as a missing calendar, not followed.
    CalendarEvent nowhere = birthday(QStringLiteral("../ro"));
    EXPECT_EQ(store.saveEvent(nowhere), QStringLiteral("The calendar doesn't exist."));
    EXPECT_TRUE(QDir(readOnly).entryList({QStringLiteral("*.ics")}).isEmpty());

    CalendarEvent event = birthday(QStringLiteral("a"));
    ASSERT_EQ(store.saveEvent(event), std::nullopt);
    // Changing the calendar of a saved event is refused rather than moving its file.
    event.calendarIdentifier = QStringLiteral("b");
    EXPECT_TRUE(store.saveEvent(event));

    // With access denied, saving and removing both fail, while the event saved above can still be
    // read.
    ASSERT_TRUE(consents.setCalendarsStatus(CalendarAuthorization::denied));
    CalendarEvent denied = birthday(QStringLiteral("a"));
    EXPECT_TRUE(store.saveEvent(denied));
    EXPECT_TRUE(store.removeEvent(event.identifier));
    EXPECT_TRUE(store.event(event.identifier));
}

TEST_F(EventStoreTest, ExpandsRepeatingEventsInTheWindow)
{
    const QString folder = calendarFolder(QStringLiteral("c"));
    write(folder + QStringLiteral("/yearly.ics"),
          vevent("yearly", "Mia birthday", "DTSTART;VALUE=DATE:19900310\r\nRRULE:FREQ=YEARLY\r\n"));
    write(folder + QStringLiteral("/weekly.ics"),
          vevent("weekly", "Gym", "DTSTART:20270104T180000Z\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEXDATE:20270111T180000Z\r\n"));
    write(folder + QStringLiteral("/zoned.ics"),
          vevent("zoned", "Call", "DTSTART;TZID=America/New_York:20270301T230000\r\n"));
    write(folder + QStringLiteral("/past.ics"), vevent("past", "Old", "DTSTART;VALUE=DATE:20200101\r\n"));

    // The window is 2027 in Berlin. The yearly event from 1990 gives only 10 March. COUNT=3 also
    // counts the excluded 11 January, which leaves 4 and 18 January. 23:00 in New York on 1 March
    // is 04:00 UTC, which is 05:00 in Berlin on 2 March. The 2020 event lies outside the window.
    const QDateTime from(QDate(2027, 1, 1), QTime(0, 0), zone);
    const QList<CalendarEvent> events = store.events(from, from.addYears(1));
    QStringList seen;
    for (const CalendarEvent& event : events)
        seen.append(event.identifier + QLatin1Char('@') + event.start.toTimeZone(zone).date().toString(Qt::ISODate));
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("weekly@2027-01-04"), QStringLiteral("weekly@2027-01-18"),
                                 QStringLiteral("yearly@2027-03-10"), QStringLiteral("zoned@2027-03-02")}));
}

TEST_F(EventStoreTest, HostileFilesCostLittle)
{
    const QString folder = calendarFolder(QStringLiteral("c"));
    // A rule that repeats every second from long ago would take forever to walk.
    write(folder + QStringLiteral("/secondly.ics"),
          vevent("secondly", "Spam birthday", "DTSTART:20000101T000000Z\r\nRRULE:FREQ=SECONDLY\r\n"));
    write(folder + QStringLiteral("/now.ics"),
          vevent("dense", "Dense", "DTSTART:20270101T000000Z\r\nRRULE:FREQ=MINUTELY\r\n"));
    // A FIFO blocks a reader until something writes to it, so the store must pass over one, both
    // as an event file and as the displayname file; 0600 gives the owner read and write.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.ics")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/displayname")).constData(), 0600), 0);
    // 2 << 20 is 2 MiB of description, and the store must leave this file out rather than list its
    // event.
    write(folder + QStringLiteral("/huge.ics"),
          vevent("huge", "Huge", "DTSTART;VALUE=DATE:20270310\r\nDESCRIPTION:" + QByteArray(2 << 20, 'x') + "\r\n"));
    // A calendar that never closes must yield nothing and not stop the other files being read.
    write(folder + QStringLiteral("/garbage.ics"), "BEGIN:VCALENDAR\r\nnot really\r\n");

    // The count below is what the step and occurrence caps let through, whatever the clock says.
    store.setExpansionTimeLimit(std::nullopt);
    const QDateTime from(QDate(2027, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QList<CalendarEvent> events = store.events(from, from.addYears(100));
    int dense = 0;
    for (const CalendarEvent& event : events) {
        // The secondly series would match every second of the window yet must give nothing at all,
        // and the oversized file must not show either.
        EXPECT_NE(event.identifier, QStringLiteral("secondly"));
        EXPECT_NE(event.identifier, QStringLiteral("huge"));
        dense += event.identifier == QStringLiteral("dense");
    }
    EXPECT_EQ(dense, 400);
    // With its displayname a FIFO, the calendar's title falls back to the folder name instead of
    // blocking.
    EXPECT_EQ(store.calendars().value(0).title, QStringLiteral("c"));
}

TEST_F(EventStoreTest, SeesChangesMadeByOtherProgramsAndMakesItsOwnCalendar)
{
    const QString folder = calendarFolder(QStringLiteral("c"));
    write(folder + QStringLiteral("/e.ics"), vevent("e", "Before", "DTSTART;VALUE=DATE:20270310\r\n"));
    // The first look loads the file as it stands.
    EXPECT_EQ(store.event(QStringLiteral("e"))->title, QStringLiteral("Before"));
    write(folder + QStringLiteral("/e.ics"), vevent("e", "After, edited in place", "DTSTART;VALUE=DATE:20270310\r\n"));
    store.commit(); // a batch ends; the next look takes in what the watch saw
    EXPECT_EQ(store.event(QStringLiteral("e"))->title, QStringLiteral("After, edited in place"));
    // A file removed by another program drops its event after the next commit.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/e.ics")));
    store.commit();
    EXPECT_FALSE(store.event(QStringLiteral("e")));

    // saveCalendar returns the new calendar or, when it has none, an error text, which the
    // assertion prints on failure.
    const EventStore::NewCalendar made = store.saveCalendar(
        QStringLiteral("Quellory Birthdays"), QStringLiteral("#FF5973"), {CalendarSource::Kind::calDAV, QStringLiteral("iCloud")});
    ASSERT_TRUE(made.calendar) << made.error.toStdString();
    EXPECT_EQ(made.calendar->title, QStringLiteral("Quellory Birthdays"));
    EXPECT_EQ(made.calendar->colour, QStringLiteral("#FF5973"));
    EXPECT_EQ(made.calendar->source, (CalendarSource{CalendarSource::Kind::calDAV, QStringLiteral("iCloud")}));
    // The new calendar joins the listing and takes writes straight away, with no commit in
    // between.
    EXPECT_EQ(store.calendars().size(), 2);
    CalendarEvent event = birthday(made.calendar->identifier);
    EXPECT_EQ(store.saveEvent(event), std::nullopt);
}

// Occurrence -> "uid title @ local date time", sorted, for tables of what a window holds.
QStringList listing(const QList<CalendarEvent>& events, const QTimeZone& zone)
{
    // Times are printed in the given zone, so the same instant reads differently from zone to
    // zone.
    QStringList seen;
    for (const CalendarEvent& event : events)
        seen.append(event.identifier + QLatin1Char(' ') + event.title + QStringLiteral(" @ ")
                    + event.start.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    seen.sort();
    return seen;
}

TEST_F(EventStoreTest, ReadsRepeatingEventsAsTheStandardSays)
{
    const QString folder = calendarFolder(QStringLiteral("c"));
    // 29 February moves forward to 1 March in common years.
    write(folder + QStringLiteral("/rscale.ics"),
          vevent("rscale", "Leap", "DTSTART;VALUE=DATE:20000229\r\nRRULE:RSCALE=GREGORIAN;FREQ=YEARLY;SKIP=FORWARD\r\n"));
    write(folder + QStringLiteral("/rdate.ics"),
          vevent("rdate", "Extra", "DTSTART;VALUE=DATE:20270105\r\nRDATE;VALUE=DATE:20270301,20270401\r\n"));
    // The override comes before its master in the file; it moves the 2027 occurrence and renames it.
    write(folder + QStringLiteral("/override.ics"),
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
          "BEGIN:VEVENT\r\nUID:moved\r\nDTSTAMP:20260101T000000Z\r\nRECURRENCE-ID;VALUE=DATE:20270610\r\n"
          "SUMMARY:Party on Saturday\r\nDTSTART;VALUE=DATE:20270612\r\nEND:VEVENT\r\n"
          "BEGIN:VEVENT\r\nUID:moved\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Party\r\nDTSTART;VALUE=DATE:20250610\r\n"
          "RRULE:FREQ=YEARLY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // A Windows zone name, defined by the file's own VTIMEZONE (UTC+1, UTC+2 in summer).
    write(folder + QStringLiteral("/windows.ics"),
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
          "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\n"
          "BEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
          "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
          "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
          "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
          "BEGIN:VEVENT\r\nUID:windows\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Call\r\n"
          "DTSTART;TZID=W. Europe Standard Time:20270115T100000\r\nRRULE:FREQ=MONTHLY;COUNT=7\r\nEND:VEVENT\r\n"
          "END:VCALENDAR\r\n");
    // Started before the window and still going: it overlaps, so it is there.
    write(folder + QStringLiteral("/ongoing.ics"),
          vevent("ongoing", "Trip", "DTSTART;VALUE=DATE:20261230\r\nDTEND;VALUE=DATE:20270103\r\n"));
    // An UNTIL in UTC is an instant. East of UTC the last day (09:00 in Tokyo, midnight UTC) is still in;
    // west of it the last day (09:00 in New York, 14:00 UTC) is past 13:00 UTC and out.
    write(folder + QStringLiteral("/east.ics"),
          vevent("east", "Standup", "DTSTART;TZID=Asia/Tokyo:20270105T090000\r\nRRULE:FREQ=DAILY;UNTIL=20270107T000000Z\r\n"));
    write(folder + QStringLiteral("/west.ics"),
          vevent("west", "Standup", "DTSTART;TZID=America/New_York:20270105T090000\r\nRRULE:FREQ=DAILY;UNTIL=20270107T130000Z\r\n"));
    // An all-day series whose override names the occurrence as a midnight in New York: it is that day's
    // occurrence, moved, here too.
    write(folder + QStringLiteral("/allday.ics"),
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
          "BEGIN:VEVENT\r\nUID:allday\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Picnic\r\nDTSTART;VALUE=DATE:20270310\r\n"
          "RRULE:FREQ=YEARLY;COUNT=2\r\nEND:VEVENT\r\n"
          "BEGIN:VEVENT\r\nUID:allday\r\nDTSTAMP:20260101T000000Z\r\nRECURRENCE-ID;TZID=America/New_York:20270310T000000\r\n"
          "SUMMARY:Picnic, moved\r\nDTSTART;VALUE=DATE:20270312\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // Only overrides, no master: each is the one occurrence it names, its rule notwithstanding.
    write(folder + QStringLiteral("/orphans.ics"),
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
          "BEGIN:VEVENT\r\nUID:orphans\r\nDTSTAMP:20260101T000000Z\r\nRECURRENCE-ID:20270201T100000Z\r\n"
          "SUMMARY:Lesson\r\nDTSTART:20270202T100000Z\r\nRRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\n"
          "BEGIN:VEVENT\r\nUID:orphans\r\nDTSTAMP:20260101T000000Z\r\nRECURRENCE-ID:20270208T100000Z\r\n"
          "SUMMARY:Lesson\r\nDTSTART:20270209T100000Z\r\nRRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");

    // The window runs two years from 1 January 2027 in Berlin, so 2028 occurrences are in and 2029
    // ones out.
    const QDateTime from(QDate(2027, 1, 1), QTime(0, 0), zone);
    const QStringList seen = listing(store.events(from, from.addYears(2)), zone);
    // Berlin is UTC+1 in winter. Tokyo 09:00 is 00:00 UTC and lists as 01:00, New York 09:00 is
    // 14:00 UTC and lists as 15:00, and the orphans' 10:00 UTC lists as 11:00. The file's own zone
    // has Berlin's offsets and change days, so the monthly call stays at 10:00 across the summer
    // change. rdate lists its start plus both extra dates, and the 2027 leap occurrence falls on 1
    // March.
    const QStringList expected = {
        "allday Picnic @ 2028-03-10 00:00",
        "allday Picnic, moved @ 2027-03-12 00:00",
        "east Standup @ 2027-01-05 01:00",
        "east Standup @ 2027-01-06 01:00",
        "east Standup @ 2027-01-07 01:00",
        "moved Party @ 2028-06-10 00:00",
        "moved Party on Saturday @ 2027-06-12 00:00",
        "ongoing Trip @ 2026-12-30 00:00",
        "orphans Lesson @ 2027-02-02 11:00",
        "orphans Lesson @ 2027-02-09 11:00",
        "rdate Extra @ 2027-01-05 00:00",
        "rdate Extra @ 2027-03-01 00:00",
        "rdate Extra @ 2027-04-01 00:00",
        "rscale Leap @ 2027-03-01 00:00",
        "rscale Leap @ 2028-02-29 00:00",
        "west Standup @ 2027-01-05 15:00",
        "west Standup @ 2027-01-06 15:00",
        "windows Call @ 2027-01-15 10:00",
        "windows Call @ 2027-02-15 10:00",
        "windows Call @ 2027-03-15 10:00",
        "windows Call @ 2027-04-15 10:00",
        "windows Call @ 2027-05-15 10:00",
        "windows Call @ 2027-06-15 10:00",
        "windows Call @ 2027-07-15 10:00",
    };
    EXPECT_EQ(seen, expected);
}

// libical searches inside one step until a rule matches; a rule no day can match must not hold the app.
TEST_F(EventStoreTest, RulesThatRarelyOrNeverMatchCostAMoment)
{
    const QString folder = calendarFolder(QStringLiteral("c"));
    // February never has a 30th day or a 30th-from-last day, and April has no 31st, so none of
    // these rules can ever match.
    const QList<QByteArray> never = {"FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30", "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30",
                                     "FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30", "FREQ=SECONDLY;BYMONTH=4;BYMONTHDAY=31",
                                     "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-30"};
    int n = 0;
    for (const QByteArray& rule : never) {
        ++n;
        write(folder + QStringLiteral("/never%1.ics").arg(n),
              vevent("never" + QByteArray::number(n), "Never", "DTSTART:20260305T000000Z\r\nRRULE:" + rule + "\r\n"));
    }
    // Matches on one day in four years, every minute of its first hour.
    write(folder + QStringLiteral("/leap.ics"),
          vevent("leap", "Leap", "DTSTART:20260305T000000Z\r\nRRULE:FREQ=MINUTELY;INTERVAL=30;BYMONTH=2;BYMONTHDAY=29;BYHOUR=0\r\n"));

    // Without the clock's cut-off: the rules themselves must end the search.
    store.setExpansionTimeLimit(std::nullopt);
    // The two-year window from June 2027 holds one 29 February, in 2028; 30-minute steps from
    // midnight within hour 0 give 00:00 and 00:30 only.
    const QDateTime from(QDate(2027, 6, 1), QTime(0, 0), QTimeZone::utc());
    QElapsedTimer timer;
    timer.start();
    const QStringList seen = listing(store.events(from, from.addYears(2)), QTimeZone::utc());
    // A moment per file is what is meant; the fault took minutes. Only a search that ran away takes a
    // minute, however busy the machine.
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_EQ(seen, (QStringList{"leap Leap @ 2028-02-29 00:00", "leap Leap @ 2028-02-29 00:30"}));
}

TEST_F(EventStoreTest, ASaveThatCannotBeWrittenFailsAndLeavesTheFile)
{
    const QString folder = calendarFolder(QStringLiteral("c"));
    // libical gives no text for a file whose top component has an unknown name.
    const QByteArray wrapped = "BEGIN:X-WRAPPER\r\nBEGIN:VEVENT\r\nUID:wrapped\r\nSUMMARY:Wrapped\r\n"
                               "DTSTART;VALUE=DATE:20270310\r\nEND:VEVENT\r\nEND:X-WRAPPER\r\n";
    write(folder + QStringLiteral("/wrapped.ics"), wrapped);
    // Reading such a file still works; only writing it back fails.
    std::optional<CalendarEvent> event = store.event(QStringLiteral("wrapped"));
    ASSERT_TRUE(event);
    event->title = QStringLiteral("Changed");
    // The failed save returns an error, and the original text stays as it was.
    EXPECT_TRUE(store.saveEvent(*event));
    EXPECT_EQ(read(folder + QStringLiteral("/wrapped.ics")), wrapped);

    // libical writes a timed start after about the year 3000 as all zeros: no file rather than that one.
    CalendarEvent far = birthday(QStringLiteral("c"));
    far.allDay = false;
    // A timed start in 3500 UTC must be refused before any file is made, so wrapped.ics stays the
    // only one.
    far.start = QDateTime(QDate(3500, 6, 1), QTime(12, 30), QTimeZone::utc());
    EXPECT_TRUE(store.saveEvent(far));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.ics")}), QStringList{QStringLiteral("wrapped.ics")});
}

TEST_F(EventStoreTest, SavesGiveTheEventAsItReadsBackAndCountUpTheSequence)
{
    calendarFolder(QStringLiteral("c"));
    CalendarEvent event = birthday(QStringLiteral("c"));
    // The title carries spaces at both ends, a CRLF and a control character, which the store need
    // not keep as typed.
    const QString title = QStringLiteral("  🎂 Ann\r\nLee\x01's birthday ");
    event.title = title;
    // A given UID becomes the identifier and the file name. After the save, the event's title
    // holds what storedText makes of the input, the same text a read returns.
    ASSERT_EQ(store.saveEvent(event, QStringLiteral("chosen-uid")), std::nullopt);
    EXPECT_EQ(event.identifier, QStringLiteral("chosen-uid"));
    EXPECT_EQ(store.event(event.identifier)->title, event.title);
    EXPECT_EQ(EventStore::storedText(title), event.title);
    const QString path = root + QStringLiteral("/c/chosen-uid.ics");
    // A first save writes no SEQUENCE; each later save counts up from 1.
    EXPECT_FALSE(read(path).contains("SEQUENCE"));

    // Sync tools compare content: an event put back as it was still reads as a change.
    ASSERT_EQ(store.saveEvent(event), std::nullopt);
    EXPECT_TRUE(read(path).contains("SEQUENCE:1"));
    ASSERT_EQ(store.saveEvent(event), std::nullopt);
    EXPECT_TRUE(read(path).contains("SEQUENCE:2"));

    CalendarEvent again = birthday(QStringLiteral("c"));
    // A new event may not take a UID that a file in the calendar already holds.
    EXPECT_EQ(store.saveEvent(again, QStringLiteral("chosen-uid")), QStringLiteral("The event already exists."));
}

TEST_F(EventStoreTest, ACopyInAnotherCalendarIsAnEventOfItsOwn)
{
    calendarFolder(QStringLiteral("b-own"));
    CalendarEvent event = birthday(QStringLiteral("b-own"));
    ASSERT_EQ(store.saveEvent(event, QStringLiteral("uid-1")), std::nullopt);
    // An import into another calendar keeps the UID; that calendar sorts first.
    write(calendarFolder(QStringLiteral("a-imported")) + QStringLiteral("/copy.ics"),
          vevent("uid-1", "Imported copy", "DTSTART;VALUE=DATE:20250228\r\n"));
    // The copy was written behind the store's back, so commit makes it seen.
    store.commit();

    // Naming the calendar picks each copy apart, though both carry uid-1.
    EXPECT_EQ(store.event(QStringLiteral("uid-1"), QStringLiteral("b-own"))->title, event.title);
    EXPECT_EQ(store.event(QStringLiteral("uid-1"), QStringLiteral("a-imported"))->title, QStringLiteral("Imported copy"));
    // Removing the copy in b-own deletes only its file; the imported copy's file stays.
    ASSERT_EQ(store.removeEvent(QStringLiteral("uid-1"), QStringLiteral("b-own")), std::nullopt);
    EXPECT_FALSE(store.event(QStringLiteral("uid-1"), QStringLiteral("b-own")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/a-imported/copy.ics")));
}

TEST_F(EventStoreTest, ReadsLinkedFoldersAndFilesAndSeesNewCalendars)
{
    // The calendars folder itself is a link, as with a synced folder.
    const QString real = home.dataDir() + QStringLiteral("/synced");
    QDir().mkpath(real);
    // The root itself becomes a symlink to the real folder, and the store must read through it.
    ASSERT_TRUE(QFile::link(real, root));
    const QString elsewhere = home.dataDir() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere + QStringLiteral("/work"));
    write(elsewhere + QStringLiteral("/work/meeting.ics"), vevent("meeting", "Meeting", "DTSTART;VALUE=DATE:20270310\r\n"));
    write(elsewhere + QStringLiteral("/party.ics"), vevent("party", "Party", "DTSTART;VALUE=DATE:20270311\r\n"));
    // The work calendar is a link into a folder outside the root.
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/work"), real + QStringLiteral("/work")));
    EXPECT_EQ(store.calendars().size(), 1);
    EXPECT_TRUE(store.event(QStringLiteral("meeting")));

    // A calendar folder made by khal or vdirsyncer while the app runs, with a linked event file.
    calendarFolder(QStringLiteral("new"));
    // The event file is a link too, and its folder appeared after the store was made; commit
    // brings both in.
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/party.ics"), root + QStringLiteral("/new/party.ics")));
    store.commit();
    EXPECT_EQ(store.calendars().size(), 2);
    EXPECT_EQ(store.event(QStringLiteral("party"))->title, QStringLiteral("Party"));
    CalendarEvent event = birthday(QStringLiteral("new"));
    EXPECT_EQ(store.saveEvent(event), std::nullopt);

    // An edit of the file a link names counts.
    write(elsewhere + QStringLiteral("/party.ics"), vevent("party", "Party, moved", "DTSTART;VALUE=DATE:20270312\r\n"));
    // Only the link's target changed, not the link in the calendar folder, yet the commit picks it
    // up.
    store.commit();
    EXPECT_EQ(store.event(QStringLiteral("party"))->title, QStringLiteral("Party, moved"));
}

TEST_F(EventStoreTest, FollowsTheZoneOfTheMoment)
{
    QTimeZone current = QTimeZone::utc();
    // The zone comes from a function asked at read time. It captures current by reference, and
    // current outlives the store because it is declared first.
    EventStore following(root, consents, [&current] { return current; });
    write(calendarFolder(QStringLiteral("c")) + QStringLiteral("/day.ics"),
          vevent("day", "Day", "DTSTART;VALUE=DATE:20270704\r\n"));
    // An all-day date reads as midnight in the zone that is current at that read.
    EXPECT_EQ(following.event(QStringLiteral("day"))->start, QDateTime(QDate(2027, 7, 4), QTime(0, 0), QTimeZone::utc()));
    current = QTimeZone(QByteArray("America/Los_Angeles"));
    // The same file, read after the zone changes, gives midnight in Los Angeles, a different
    // instant.
    const CalendarEvent moved = *following.event(QStringLiteral("day"));
    EXPECT_EQ(moved.start, QDateTime(QDate(2027, 7, 4), QTime(0, 0), current));
}

} // namespace
