#include "calendar/CalendarLink.h"

#include "platform/EventStore.h"
#include "store/AppStoreTestFixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

// The mirror over a temporary calendar tree, with a store whose clock stands at 5 March 2026.
class CalendarLinkTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(consents.setCalendarsStatus(CalendarAuthorization::fullAccess));
        store = makeStore();
        loadContacts(*store, {rawContact(QStringLiteral("ann"), QStringLiteral("Ann Lee"), monthDay(2, 29, 1990)),
                              rawContact(QStringLiteral("bo"), QStringLiteral("Bo Park"), monthDay(7, 4)),
                              rawContact(QStringLiteral("cy"), QStringLiteral("Cy Dane"), DateComponents{{}, 5, {}})});
    }

    CalendarLink& link()
    {
        if (!mirror) {
            CalendarLink::Dependencies deps;
            deps.events = &events;
            deps.store = [this] { return store.get(); };
            mirror = std::make_unique<CalendarLink>(defaults, deps);
        }
        return *mirror;
    }

    QString folder(const QString& name, const QByteArray& title)
    {
        const QString path = root + QLatin1Char('/') + name;
        QDir().mkpath(path);
        QFile file(path + QStringLiteral("/displayname"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(title);
        return path;
    }

    // Every .ics file under the root with its change time, so a test can tell which files a pass wrote.
    QMap<QString, qint64> files() const
    {
        QMap<QString, qint64> found;
        QDirIterator it(root, {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat info {};
            ::stat(QFile::encodeName(path).constData(), &info);
            found.insert(path.mid(root.size() + 1), info.st_ino * 1000000000LL + info.st_mtim.tv_nsec);
        }
        return found;
    }

    QMap<QString, QString> map() const
    {
        return defaults.stringMap(QString::fromLatin1(CalendarLink::mapKey)).value_or(QMap<QString, QString>());
    }

    void setMode(CalendarLink::Mode mode, std::optional<QString> calendarID = std::nullopt, bool remind = true)
    {
        link().setSettings(CalendarLink::Settings{mode, std::move(calendarID), remind});
    }

    QString root = home.dataDir() + QStringLiteral("/calendars");
    EventStore events{root, consents, QTimeZone::utc()};
    std::unique_ptr<AppStore> store;
    std::unique_ptr<CalendarLink> mirror;
};

TEST_F(CalendarLinkTest, OwnCalendarGetsOneEventPerPersonAndAQuietSecondPass)
{
    const QString foreign = folder(QStringLiteral("personal"), "Personal");
    QFile other(foreign + QStringLiteral("/dentist.ics"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:dentist\r\nSUMMARY:Dentist\r\n"
                "DTSTART:20260310T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    other.close();

    setMode(CalendarLink::Mode::quellory);

    const std::optional<QString> own = link().settings().calendarID;
    ASSERT_TRUE(own);
    EXPECT_EQ(events.calendar(*own)->title, QStringLiteral("Quellory Birthdays"));
    EXPECT_EQ(events.calendars().size(), 2);
    ASSERT_EQ(map().keys(), (QStringList{QStringLiteral("ann"), QStringLiteral("bo")}));

    const CalendarEvent ann = *events.event(map().value(QStringLiteral("ann")));
    EXPECT_EQ(ann.calendarIdentifier, *own);
    EXPECT_EQ(ann.title, QStringLiteral("🎂 Ann Lee's birthday"));
    EXPECT_EQ(ann.notes, QStringLiteral("Text Ann at 9:00 AM. (Quellory)"));
    EXPECT_EQ(ann.start.date(), QDate(2025, 2, 28));
    EXPECT_TRUE(ann.allDay);
    EXPECT_TRUE(ann.hasRecurrenceRules);
    EXPECT_EQ(ann.alarmOffsets, QList<int>{-54000});
    EXPECT_EQ(ann.url, QStringLiteral("quellory://birthday/ann"));

    const QMap<QString, qint64> before = files();
    link().sync();
    EXPECT_EQ(files(), before);
    EXPECT_EQ(events.calendars().size(), 2);
    EXPECT_EQ(events.event(QStringLiteral("dentist"))->title, QStringLiteral("Dentist"));
}

TEST_F(CalendarLinkTest, WritesOnlyTheEventsThatChanged)
{
    setMode(CalendarLink::Mode::quellory);
    const QString annFile = map().value(QStringLiteral("ann"));
    const QMap<QString, qint64> before = files();

    ContactOverride later;
    later.customTime = SendTime{18, 30};
    store->setOverride(QStringLiteral("bo"), later);
    link().sync();
    QMap<QString, qint64> after = files();
    int changed = 0;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it)
        changed += before.value(it.key()) != it.value();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(events.event(map().value(QStringLiteral("bo")))->notes, QStringLiteral("Text Bo at 6:30 PM. (Quellory)"));
    EXPECT_EQ(map().value(QStringLiteral("ann")), annFile);

    ContactOverride off;
    off.enabled = false;
    store->setOverride(QStringLiteral("ann"), off);
    link().sync();
    EXPECT_EQ(events.event(map().value(QStringLiteral("ann")))->notes, QStringLiteral("Added by Quellory."));

    // The reminder goes and comes back without anything else changing.
    setMode(CalendarLink::Mode::quellory, link().settings().calendarID, false);
    EXPECT_TRUE(events.event(map().value(QStringLiteral("bo")))->alarmOffsets.isEmpty());
    setMode(CalendarLink::Mode::quellory, link().settings().calendarID, true);
    EXPECT_EQ(events.event(map().value(QStringLiteral("bo")))->alarmOffsets, QList<int>{-54000});
}

TEST_F(CalendarLinkTest, RemovesStaleEventsRecreatesDeletedOnesAndEmptiesOnOff)
{
    setMode(CalendarLink::Mode::quellory);
    const QString own = *link().settings().calendarID;
    const QString boEvent = map().value(QStringLiteral("bo"));

    // Deleted by hand in the calendar: made again with a new entry.
    ASSERT_TRUE(QFile::remove(root + QLatin1Char('/') + own + QLatin1Char('/') + boEvent + QStringLiteral(".ics")));
    link().sync();
    EXPECT_NE(map().value(QStringLiteral("bo")), boEvent);
    EXPECT_TRUE(events.event(map().value(QStringLiteral("bo"))));

    // Gone from the store: its event goes.
    const QString annEvent = map().value(QStringLiteral("ann"));
    loadContacts(*store, {rawContact(QStringLiteral("bo"), QStringLiteral("Bo Park"), monthDay(7, 4))});
    link().sync();
    EXPECT_EQ(map().keys(), QStringList{QStringLiteral("bo")});
    EXPECT_FALSE(events.event(annEvent));

    // Off removes what is left and forgets the own calendar, so a later pick never writes into it.
    setMode(CalendarLink::Mode::off);
    EXPECT_TRUE(map().isEmpty());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CalendarLinkTest, SwitchingCalendarsMovesTheEventsAndAFailedRemovalKeepsTheMapTrue)
{
    folder(QStringLiteral("family"), "Family");
    setMode(CalendarLink::Mode::existing, QStringLiteral("family"));
    ASSERT_EQ(map().size(), 2);
    for (const QString& event : map())
        EXPECT_EQ(events.event(event)->calendarIdentifier, QStringLiteral("family"));

    // The first calendar turned read-only: its events cannot leave, so nothing is made twice.
    QFile marker(root + QStringLiteral("/family/readonly"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    folder(QStringLiteral("work"), "Work");
    const QMap<QString, QString> stuck = map();
    setMode(CalendarLink::Mode::existing, QStringLiteral("work"));
    EXPECT_EQ(map(), stuck);
    EXPECT_EQ(files().size(), 2);
    EXPECT_TRUE(link().lastError());

    ASSERT_TRUE(QFile::remove(marker.fileName()));
    link().sync();
    EXPECT_EQ(files().size(), 2);
    for (const QString& event : map())
        EXPECT_EQ(events.event(event)->calendarIdentifier, QStringLiteral("work"));
    EXPECT_FALSE(link().lastError());

    // Without a picked calendar every mirrored event goes.
    setMode(CalendarLink::Mode::existing);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CalendarLinkTest, WithoutAccessAPassChangesNothing)
{
    setMode(CalendarLink::Mode::quellory);
    const QMap<QString, QString> mapped = map();
    ASSERT_TRUE(consents.setCalendarsStatus(CalendarAuthorization::denied));
    loadContacts(*store, {});
    link().sync();
    EXPECT_EQ(map(), mapped);
    EXPECT_EQ(files().size(), 2);
    link().refreshCalendars();
    EXPECT_TRUE(link().calendars().isEmpty());
    EXPECT_TRUE(link().findBirthdays({rawContact(QStringLiteral("x"), QStringLiteral("Ann Lee"), {})}).isEmpty());
}

TEST_F(CalendarLinkTest, CalendarListHidesTheOwnTitleAndReadOnlyOnes)
{
    folder(QStringLiteral("a"), "Zoo");
    folder(QStringLiteral("b"), "Quellory Birthdays");
    const QString readOnly = folder(QStringLiteral("c"), "Holidays");
    QFile marker(readOnly + QStringLiteral("/readonly"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    const QString shared = folder(QStringLiteral("d"), "Family");
    QFile source(shared + QStringLiteral("/source"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("caldav\niCloud\n");
    source.close();

    link().refreshCalendars();
    QStringList titles;
    for (const EventCalendar& calendar : link().calendars())
        titles.append(calendar.title);
    // By source title first, in plain order: "On This Computer" before "iCloud".
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Zoo"), QStringLiteral("Family")}));

    // A calendar already titled like the own one is taken as it, not made again.
    setMode(CalendarLink::Mode::quellory);
    EXPECT_EQ(link().settings().calendarID, QStringLiteral("b"));
}

struct FinderCase {
    const char* name;
    QList<QByteArray> titles; // each an all-day event on 10 June 2026
    QList<RawContact> contacts;
    QMap<QString, QString> expected; // contact id -> "M-D"
};

RawContact person(const char* id, const char* full, const char* given)
{
    RawContact raw;
    raw.id = QString::fromUtf8(id);
    raw.fullName = QString::fromUtf8(full);
    raw.givenName = QString::fromUtf8(given);
    return raw;
}

TEST_F(CalendarLinkTest, FindsBirthdaysNamedInCalendarEvents)
{
    const QList<FinderCase> cases = {
        {"full name in any case", {"ann lee BIRTHDAY"}, {person("a", "Ann Lee", "Ann")}, {{"a", "6-10"}}},
        {"given name alone, once", {"Ann's Birthday"}, {person("a", "Ann Lee", "Ann"), person("b", "Ann Roe", "Ann")},
         {{"a", "6-10"}, {"b", "6-10"}}},
        {"given name twice matches nobody by itself", {"Ann birthday", "Ann Roe birthday"},
         {person("a", "Ann Lee", "Ann"), person("b", "Ann Roe", "Ann")}, {{"b", "6-10"}}},
        {"no given name, no match", {"Ann Lee birthday"}, {person("a", "Ann Lee", "")}, {}},
        {"not a birthday", {"Ann Lee lunch"}, {person("a", "Ann Lee", "Ann")}, {}},
    };
    for (const FinderCase& test : cases) {
        QDir(root).removeRecursively();
        const QString path = folder(QStringLiteral("cal"), "Cal");
        int n = 0;
        for (const QByteArray& title : test.titles) {
            QFile file(path + QStringLiteral("/%1.ics").arg(++n));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:e" + QByteArray::number(n) + "\r\nSUMMARY:" + title
                       + "\r\nDTSTART;VALUE=DATE:20260610\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        }
        const QMap<QString, LocalBirthday> found = link().findBirthdays(test.contacts);
        QMap<QString, QString> got;
        for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
            EXPECT_FALSE(it.value().year);
            got.insert(it.key(), QStringLiteral("%1-%2").arg(it.value().month).arg(it.value().day));
        }
        EXPECT_EQ(got, test.expected) << test.name;
    }
}

TEST_F(CalendarLinkTest, TheFinderSkipsItsOwnEventsBirthdayCalendarsAndEventsOutsideTheYear)
{
    setMode(CalendarLink::Mode::quellory); // mirrors "Ann Lee's birthday"
    const QString contacts = folder(QStringLiteral("contacts-birthdays"), "Birthdays");
    QFile source(contacts + QStringLiteral("/source"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("birthdays\n");
    source.close();
    const auto event = [&](const QString& dir, const QByteArray& uid, const QByteArray& date) {
        QFile file(dir + QLatin1Char('/') + QString::fromLatin1(uid) + QStringLiteral(".ics"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" + uid
                   + "\r\nSUMMARY:Bo Park birthday\r\nDTSTART;VALUE=DATE:" + date + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    };
    event(contacts, "from-contacts", "20260704");
    const QString mine = folder(QStringLiteral("mine"), "Mine");
    event(mine, "passed", "20260101");
    event(mine, "too-far", "20270410");

    EXPECT_TRUE(link()
                    .findBirthdays({person("ann", "Ann Lee", "Ann"), person("bo", "Bo Park", "Bo")})
                    .isEmpty());
}

// khal, the calendar program many Linux desktops use, reads the same folder and shows the birthdays.
TEST_F(CalendarLinkTest, KhalListsTheMirroredBirthdays)
{
    const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
    if (khal.isEmpty())
        GTEST_SKIP() << "khal is not installed";
    setMode(CalendarLink::Mode::quellory);
    const QString own = root + QLatin1Char('/') + *link().settings().calendarID;
    const QString config = home.configDir() + QStringLiteral("/khal/config");
    QDir().mkpath(QFileInfo(config).absolutePath());
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[calendars]\n[[birthdays]]\npath = " + own.toUtf8()
               + "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                 "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n");
    file.close();

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    process.setProcessEnvironment(environment);
    process.start(khal, {QStringLiteral("-c"), config, QStringLiteral("list"), QStringLiteral("--format"),
                         QStringLiteral("{start-date} {title}"), QStringLiteral("2026-01-01"), QStringLiteral("365d")});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("2026-02-28 🎂 Ann Lee's birthday"))) << out.toStdString()
                                                                                 << process.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("2026-07-04 🎂 Bo Park's birthday"))) << out.toStdString();
}

} // namespace
