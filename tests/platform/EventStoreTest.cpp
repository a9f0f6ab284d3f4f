#include "platform/EventStore.h"

#include "platform/PrivacyConsents.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class EventStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(consents.setCalendarsStatus(CalendarAuthorization::fullAccess)); }

    QString calendarFolder(const QString& name, const QByteArray& displayName = QByteArray())
    {
        const QString path = root + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(path));
        if (!displayName.isEmpty())
            write(path + QStringLiteral("/displayname"), displayName);
        return path;
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QByteArray vevent(const QByteArray& uid, const QByteArray& summary, const QByteArray& lines)
    {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
               + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + summary + "\r\n" + lines
               + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    }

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

    EXPECT_EQ(store.sources().size(), 2);
    EXPECT_FALSE(store.calendar(QStringLiteral("../calendars/work")));
    EXPECT_FALSE(store.calendar(QString()));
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
    const QString file = folder + QLatin1Char('/') + event.identifier + QStringLiteral(".ics");
    const QByteArray written = read(file);
    EXPECT_TRUE(written.contains("DTSTART;VALUE=DATE:20250228")) << written.constData();
    EXPECT_TRUE(written.contains("DTEND;VALUE=DATE:20250301"));
    EXPECT_TRUE(written.contains("RRULE:FREQ=YEARLY"));
    EXPECT_TRUE(written.contains("TRIGGER:-PT15H"));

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
    back->alarmOffsets.clear();
    back->notes = QStringLiteral("Added by Quellory.");
    ASSERT_EQ(store.saveEvent(*back), std::nullopt);
    const QByteArray updated = read(file);
    EXPECT_TRUE(updated.contains("CATEGORIES:Family"));
    EXPECT_FALSE(updated.contains("VALARM"));
    EXPECT_EQ(updated.count("RRULE"), 1);
    EXPECT_EQ(store.event(event.identifier)->notes, QStringLiteral("Added by Quellory."));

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
    EXPECT_EQ(store.saveEvent(intoReadOnly), QStringLiteral("The calendar is read-only."));
    CalendarEvent nowhere = birthday(QStringLiteral("../ro"));
    EXPECT_EQ(store.saveEvent(nowhere), QStringLiteral("The calendar doesn't exist."));
    EXPECT_TRUE(QDir(readOnly).entryList({QStringLiteral("*.ics")}).isEmpty());

    CalendarEvent event = birthday(QStringLiteral("a"));
    ASSERT_EQ(store.saveEvent(event), std::nullopt);
    event.calendarIdentifier = QStringLiteral("b");
    EXPECT_TRUE(store.saveEvent(event));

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
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.ics")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/displayname")).constData(), 0600), 0);
    write(folder + QStringLiteral("/huge.ics"),
          vevent("huge", "Huge", "DTSTART;VALUE=DATE:20270310\r\nDESCRIPTION:" + QByteArray(2 << 20, 'x') + "\r\n"));
    write(folder + QStringLiteral("/garbage.ics"), "BEGIN:VCALENDAR\r\nnot really\r\n");

    const QDateTime from(QDate(2027, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QList<CalendarEvent> events = store.events(from, from.addYears(100));
    int dense = 0;
    for (const CalendarEvent& event : events) {
        EXPECT_NE(event.identifier, QStringLiteral("secondly"));
        EXPECT_NE(event.identifier, QStringLiteral("huge"));
        dense += event.identifier == QStringLiteral("dense");
    }
    EXPECT_EQ(dense, 400);
    EXPECT_EQ(store.calendars().value(0).title, QStringLiteral("c"));
}

TEST_F(EventStoreTest, SeesChangesMadeByOtherProgramsAndMakesItsOwnCalendar)
{
    const QString folder = calendarFolder(QStringLiteral("c"));
    write(folder + QStringLiteral("/e.ics"), vevent("e", "Before", "DTSTART;VALUE=DATE:20270310\r\n"));
    EXPECT_EQ(store.event(QStringLiteral("e"))->title, QStringLiteral("Before"));
    write(folder + QStringLiteral("/e.ics"), vevent("e", "After, edited in place", "DTSTART;VALUE=DATE:20270310\r\n"));
    EXPECT_EQ(store.event(QStringLiteral("e"))->title, QStringLiteral("After, edited in place"));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/e.ics")));
    EXPECT_FALSE(store.event(QStringLiteral("e")));

    const EventStore::NewCalendar made = store.saveCalendar(
        QStringLiteral("Quellory Birthdays"), QStringLiteral("#FF5973"), {CalendarSource::Kind::calDAV, QStringLiteral("iCloud")});
    ASSERT_TRUE(made.calendar) << made.error.toStdString();
    EXPECT_EQ(made.calendar->title, QStringLiteral("Quellory Birthdays"));
    EXPECT_EQ(made.calendar->colour, QStringLiteral("#FF5973"));
    EXPECT_EQ(made.calendar->source, (CalendarSource{CalendarSource::Kind::calDAV, QStringLiteral("iCloud")}));
    EXPECT_EQ(store.calendars().size(), 2);
    CalendarEvent event = birthday(made.calendar->identifier);
    EXPECT_EQ(store.saveEvent(event), std::nullopt);
}

} // namespace
