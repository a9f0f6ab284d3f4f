#include "calendar/CalendarLink.h"

#include "platform/EventStore.h"
#include "store/AppStoreTestFixture.h"
#include "support/KhalListing.h"
#include "support/WaitUntil.h"

#include <QDirIterator>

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
        if (!mirror)
            restart();
        return *mirror;
    }

    // A new run of the app (the record as the last one left it); stop, when given, is asked before each
    // person as a SIGTERM would make it answer.
    void restart(std::function<bool()> stop = {}, qint64 sliceBudgetMs = 5)
    {
        mirror.reset();
        CalendarLink::Dependencies deps;
        deps.events = &events;
        deps.store = [this] { return store.get(); };
        deps.stopRequested = std::move(stop);
        deps.sliceBudgetMs = sliceBudgetMs;
        mirror = std::make_unique<CalendarLink>(defaults, deps);
    }

    // A stop that comes after the given number of people.
    static std::function<bool()> stopAfter(int people)
    {
        auto asked = std::make_shared<int>(0);
        return [asked, people] { return ++*asked > people; };
    }

    void loadMany(int count)
    {
        QList<RawContact> many;
        for (int i = 0; i < count; ++i)
            many.append(rawContact(QStringLiteral("p%1").arg(i), QStringLiteral("Person %1").arg(i),
                                   monthDay(1 + i % 12, 1 + i % 28)));
        loadContacts(*store, many);
    }

    // Event files per calendar folder.
    QMap<QString, int> perCalendar() const
    {
        QMap<QString, int> counts;
        for (const QString& file : files().keys())
            ++counts[file.section(QLatin1Char('/'), 0, 0)];
        return counts;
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

    // Where the mirror keeps its record of the events it made.
    QString recordFile() const { return CalendarPass::recordFileBeside(defaults); }

    QMap<QString, QString> map() const
    {
        return UserDefaults(recordFile()).stringMap(QString::fromLatin1(CalendarLink::mapKey)).value_or(QMap<QString, QString>());
    }

    // Passes write on a thread of their own: a test looks once the last one ended.
    void settle()
    {
        ASSERT_TRUE(serveEventsUntil([this] { return !link().isSyncing(); }, 60000));
    }

    void sync()
    {
        link().sync();
        settle();
    }

    void setMode(CalendarLink::Mode mode, std::optional<QString> calendarID = std::nullopt, bool remind = true)
    {
        link().setSettings(CalendarLink::Settings{mode, std::move(calendarID), remind});
        settle();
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
    sync();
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
    sync();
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
    sync();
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

    // Deleted by hand in the calendar: made again.
    ASSERT_TRUE(QFile::remove(root + QLatin1Char('/') + own + QLatin1Char('/') + boEvent + QStringLiteral(".ics")));
    sync();
    EXPECT_TRUE(events.event(map().value(QStringLiteral("bo")), own));
    EXPECT_EQ(files().size(), 2);

    // Gone from the store: its event goes.
    const QString annEvent = map().value(QStringLiteral("ann"));
    loadContacts(*store, {rawContact(QStringLiteral("bo"), QStringLiteral("Bo Park"), monthDay(7, 4))});
    sync();
    EXPECT_EQ(map().keys(), QStringList{QStringLiteral("bo")});
    EXPECT_FALSE(events.event(annEvent));

    // Off removes what is left and forgets the own calendar, so a later pick never writes into it.
    setMode(CalendarLink::Mode::off);
    EXPECT_TRUE(map().isEmpty());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(CalendarLinkTest, SwitchingCalendarsMovesTheEventsAndKeepsRemovingOldOnesThatCouldNotGo)
{
    folder(QStringLiteral("family"), "Family");
    setMode(CalendarLink::Mode::existing, QStringLiteral("family"));
    ASSERT_EQ(map().size(), 2);
    for (const QString& event : map())
        EXPECT_EQ(events.event(event, QStringLiteral("family"))->calendarIdentifier, QStringLiteral("family"));

    // The first calendar turned read-only: the new one is filled all the same, and the old events are
    // named in the error until they can go.
    QFile marker(root + QStringLiteral("/family/readonly"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    folder(QStringLiteral("work"), "Work");
    setMode(CalendarLink::Mode::existing, QStringLiteral("work"));
    EXPECT_EQ(files().size(), 4) << link().lastError().value_or(QString()).toStdString();
    for (const QString& event : map())
        EXPECT_TRUE(events.event(event, QStringLiteral("work")));
    ASSERT_TRUE(link().lastError());
    EXPECT_TRUE(link().lastError()->contains(QStringLiteral("Ann Lee"))) << link().lastError()->toStdString();
    EXPECT_TRUE(link().lastError()->contains(QStringLiteral("Bo Park")));
    EXPECT_TRUE(link().lastError()->contains(QStringLiteral("“Family”")));
    sync();
    EXPECT_EQ(files().size(), 4);

    ASSERT_TRUE(QFile::remove(marker.fileName()));
    sync();
    EXPECT_EQ(files().size(), 2);
    for (const QString& event : map())
        EXPECT_TRUE(events.event(event, QStringLiteral("work")));
    EXPECT_FALSE(link().lastError());

    // Without a picked calendar every mirrored event goes.
    setMode(CalendarLink::Mode::existing);
    EXPECT_TRUE(files().isEmpty());
}

// A pass cut short, by a kill before the map was written or by a stop at a safe point, leaves no person
// with two events once the next pass has run.
TEST_F(CalendarLinkTest, APassCutShortIsTakenUpAgainWithoutDoubles)
{
    QList<RawContact> many;
    for (int i = 0; i < 450; ++i)
        many.append(rawContact(QStringLiteral("p%1").arg(i), QStringLiteral("Person %1").arg(i), monthDay(1 + i % 12, 1 + i % 28)));
    loadContacts(*store, many);

    // Stopped after 300 people (a SIGTERM): what was written is in the map.
    int asked = 0;
    CalendarLink::Dependencies deps;
    deps.events = &events;
    deps.store = [this] { return store.get(); };
    deps.stopRequested = [&asked] { return ++asked > 300; };
    mirror = std::make_unique<CalendarLink>(defaults, deps);
    setMode(CalendarLink::Mode::quellory);
    EXPECT_EQ(files().size(), 300);
    EXPECT_EQ(map().size(), 300);

    // Killed: the map is lost altogether.
    mirror.reset();
    ASSERT_TRUE(QFile::remove(recordFile()));
    sync();
    EXPECT_EQ(files().size(), 450);
    const QMap<QString, QString> mapped = map();
    EXPECT_EQ(mapped.size(), 450);
    for (auto it = mapped.constBegin(); it != mapped.constEnd(); ++it)
        EXPECT_EQ(it.value(), CalendarLink::eventIdentifierFor(it.key()));

    // Turning off then leaves nothing behind.
    setMode(CalendarLink::Mode::off);
    EXPECT_TRUE(files().isEmpty());
}

// A switch of calendars stopped partway (a SIGTERM, or a kill that loses what the pass recorded) leaves
// each person's old event where the record finds it: the next pass ends with one event each, in the new
// calendar only, also when the events already there carry the same UIDs.
TEST_F(CalendarLinkTest, ASwitchOfCalendarsStoppedPartwayEndsWithOneEventEachInTheNewCalendar)
{
    loadMany(450);
    folder(QStringLiteral("a"), "A");
    folder(QStringLiteral("b"), "B");
    setMode(CalendarLink::Mode::existing, QStringLiteral("a"));
    ASSERT_EQ(perCalendar(), (QMap<QString, int>{{QStringLiteral("a"), 450}}));

    restart(stopAfter(300));
    setMode(CalendarLink::Mode::existing, QStringLiteral("b"));
    EXPECT_EQ(perCalendar(), (QMap<QString, int>{{QStringLiteral("a"), 150}, {QStringLiteral("b"), 300}}));
    EXPECT_TRUE(link().mirrorsBirthdays());
    restart();
    sync();
    EXPECT_EQ(perCalendar(), (QMap<QString, int>{{QStringLiteral("b"), 450}}));
    EXPECT_EQ(map().size(), 450);
    EXPECT_FALSE(UserDefaults(recordFile()).contains(QString::fromLatin1(CalendarLink::oldEventsKey)));

    // Back to the first calendar, stopped after 100, then killed: the record is as before the switch back.
    const QMap<QString, QString> before = map();
    restart(stopAfter(100));
    setMode(CalendarLink::Mode::existing, QStringLiteral("a"));
    EXPECT_EQ(perCalendar(), (QMap<QString, int>{{QStringLiteral("a"), 100}, {QStringLiteral("b"), 350}}));
    mirror.reset();
    {
        UserDefaults record(recordFile());
        record.setStringMap(QString::fromLatin1(CalendarLink::mapKey), before);
        record.setString(QString::fromLatin1(CalendarLink::mapCalendarKey), QStringLiteral("b"));
        record.remove(QString::fromLatin1(CalendarLink::oldEventsKey));
    }
    restart();
    sync();
    EXPECT_EQ(perCalendar(), (QMap<QString, int>{{QStringLiteral("a"), 450}}));
    const QMap<QString, QString> mapped = map();
    for (auto it = mapped.constBegin(); it != mapped.constEnd(); ++it)
        EXPECT_EQ(it.value(), CalendarLink::eventIdentifierFor(it.key()));
    EXPECT_FALSE(link().lastError());
}

// Off that a stop cut short, or that a read-only calendar refused, is finished by the first pass of the
// next start: the store's first change runs it although the mirror is off.
TEST_F(CalendarLinkTest, AnOffCutShortOrRefusedIsFinishedAtTheNextStart)
{
    loadMany(450);
    folder(QStringLiteral("a"), "A");
    setMode(CalendarLink::Mode::existing, QStringLiteral("a"));
    restart(stopAfter(200));
    setMode(CalendarLink::Mode::off);
    EXPECT_EQ(files().size(), 250);

    const auto startApp = [this] {
        restart();
        auto deps = dependencies();
        deps.calendarLink = [this]() -> BirthdayMirror* { return mirror.get(); };
        AppStore restarted(deps);
        loadContacts(restarted, {});
        EXPECT_TRUE(serveEventsUntil([this] { return files().isEmpty() && !link().isSyncing(); }, 60000));
    };
    startApp();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(link().mirrorsBirthdays());

    setMode(CalendarLink::Mode::existing, QStringLiteral("a"));
    QFile marker(root + QStringLiteral("/a/readonly"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    setMode(CalendarLink::Mode::off);
    EXPECT_EQ(files().size(), 450);
    EXPECT_TRUE(link().mirrorsBirthdays());
    ASSERT_TRUE(marker.remove());
    startApp();
    EXPECT_TRUE(files().isEmpty());
}

// A kill between writing an event's temporary file and renaming it leaves the temporary file; the next
// pass clears it, and nothing else that only looks like one.
TEST_F(CalendarLinkTest, WhatAKillLeftOfAWriteIsCleared)
{
    const QString a = folder(QStringLiteral("a"), "A");
    const QString ours = a + QStringLiteral("/quellory-birthday-x.ics.tmp-0123456789abcdef0123456789abcdef");
    const QString notOurs = a + QStringLiteral("/notes.ics.tmp-by-another-app");
    const QString elsewhere = home.path() + QStringLiteral("/precious.txt");
    const QString linked = a + QStringLiteral("/linked.ics.tmp-fedcba9876543210fedcba9876543210");
    for (const QString& path : {ours, notOurs, elsewhere}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\n");
    }
    ASSERT_TRUE(QFile::link(elsewhere, linked));

    setMode(CalendarLink::Mode::existing, QStringLiteral("a"));
    EXPECT_FALSE(QFile::exists(ours));
    EXPECT_TRUE(QFile::exists(notOurs));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFile::exists(elsewhere));
    EXPECT_EQ(files().size(), 2);
}

// An earlier version kept the record in the app's defaults, old events as person -> "<calendar>/<UID>":
// the first pass takes it over into its own file and goes on from it.
TEST_F(CalendarLinkTest, ARecordKeptInTheDefaultsByAnEarlierVersionIsTakenOver)
{
    folder(QStringLiteral("a"), "A");
    folder(QStringLiteral("b"), "B");
    setMode(CalendarLink::Mode::existing, QStringLiteral("a"));
    const QMap<QString, QString> inA = map();
    ASSERT_EQ(inA.size(), 2);
    mirror.reset();
    ASSERT_TRUE(QFile::remove(recordFile()));
    // Ann's event was still to leave B, where an earlier switch had put it.
    QFile copy(root + QStringLiteral("/a/") + inA.value(QStringLiteral("ann")) + QStringLiteral(".ics"));
    ASSERT_TRUE(copy.copy(root + QStringLiteral("/b/old-ann.ics")));
    defaults.setStringMap(QString::fromLatin1(CalendarLink::mapKey), inA);
    defaults.setString(QString::fromLatin1(CalendarLink::mapCalendarKey), QStringLiteral("a"));
    defaults.setStringMap(QStringLiteral("calendarLink.leftovers.v1"),
                          {{QStringLiteral("ann"), QStringLiteral("b/") + inA.value(QStringLiteral("ann"))}});

    sync();
    EXPECT_EQ(perCalendar(), (QMap<QString, int>{{QStringLiteral("a"), 2}}));
    EXPECT_EQ(map(), inA);
    for (const char* key : {CalendarLink::mapKey, CalendarLink::mapCalendarKey, "calendarLink.leftovers.v1"})
        EXPECT_FALSE(defaults.contains(QString::fromLatin1(key))) << key;
}

// The events are worked out in slices between which the window runs: a change the store makes meanwhile is
// in the pass that follows, not lost to it.
TEST_F(CalendarLinkTest, AChangeWhileTheEventsAreWorkedOutReachesTheCalendar)
{
    loadMany(450);
    folder(QStringLiteral("a"), "A");
    restart({}, 0); // the smallest slices
    link().setSettings(CalendarLink::Settings{CalendarLink::Mode::existing, QStringLiteral("a"), true});
    ASSERT_TRUE(link().isSyncing());
    // The first person was worked out already; the store then asks for a pass, as its change step does.
    ContactOverride later;
    later.customTime = SendTime{18, 30};
    store->setOverride(QStringLiteral("p0"), later);
    link().sync();
    settle();
    events.commit();
    const std::optional<CalendarEvent> event = events.event(map().value(QStringLiteral("p0")), QStringLiteral("a"));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->notes, QStringLiteral("Text Person at 6:30 PM. (Quellory)"));
    EXPECT_EQ(files().size(), 450);
}

TEST_F(CalendarLinkTest, ACopyInAnotherCalendarIsLeftAlone)
{
    setMode(CalendarLink::Mode::quellory);
    const QString own = *link().settings().calendarID;
    const QString bo = map().value(QStringLiteral("bo"));
    // An import of the mirror's event into a calendar that sorts before the own one.
    const QString imported = folder(QStringLiteral("0-imported"), "Imported");
    ASSERT_TRUE(QFile::copy(root + QLatin1Char('/') + own + QLatin1Char('/') + bo + QStringLiteral(".ics"),
                            imported + QStringLiteral("/copy.ics")));
    ContactOverride later;
    later.customTime = SendTime{18, 30};
    store->setOverride(QStringLiteral("bo"), later);
    sync();
    sync();
    EXPECT_TRUE(QFile::exists(imported + QStringLiteral("/copy.ics")));
    EXPECT_EQ(QDir(root + QLatin1Char('/') + own).entryList({QStringLiteral("*.ics")}).size(), 2);
    EXPECT_EQ(events.event(bo, own)->notes, QStringLiteral("Text Bo at 6:30 PM. (Quellory)"));

    setMode(CalendarLink::Mode::off);
    EXPECT_TRUE(QFile::exists(imported + QStringLiteral("/copy.ics")));
}

TEST_F(CalendarLinkTest, AZoneChangeWhileRunningKeepsTheDaysAndWritesNothing)
{
    QTimeZone zone = QTimeZone::utc();
    EventStore following(root, consents, [&zone] { return zone; });
    CalendarLink::Dependencies deps;
    deps.events = &following;
    deps.store = [this] { return store.get(); };
    mirror = std::make_unique<CalendarLink>(defaults, deps);
    setMode(CalendarLink::Mode::quellory);
    const QString own = *link().settings().calendarID;
    const QMap<QString, qint64> before = files();

    // The laptop travels west: both the store and the calendar files are read in the new zone.
    zone = QTimeZone(QByteArray("America/Los_Angeles"));
    calendar = Calendar(zone, QLocale(QLocale::English, QLocale::UnitedStates));
    sync();
    EXPECT_EQ(files(), before);
    const CalendarEvent bo = *following.event(map().value(QStringLiteral("bo")), own);
    EXPECT_EQ(bo.start.toTimeZone(zone).date(), QDate(2025, 7, 4));
}

TEST_F(CalendarLinkTest, WorksInALinkedCalendarsFolderAndAnEventRestoredBySyncIsNew)
{
    QDir(root).removeRecursively();
    const QString real = home.dataDir() + QStringLiteral("/synced-calendars");
    QDir().mkpath(real);
    ASSERT_TRUE(QFile::link(real, root));
    link().refreshCalendars(); // the finder and the screen look first
    setMode(CalendarLink::Mode::quellory);
    EXPECT_FALSE(link().lastError());
    EXPECT_EQ(files().size(), 2);

    // Edited on the other side of a vdirsyncer pair: put back, and seen as a change by the sync tool.
    const QString own = *link().settings().calendarID;
    const QString path = real + QLatin1Char('/') + own + QLatin1Char('/') + map().value(QStringLiteral("bo")) + QStringLiteral(".ics");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    QByteArray edited = written;
    edited.replace("Bo Park's birthday", "Bo's party");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(edited);
    file.close();
    sync();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray restored = file.readAll();
    EXPECT_TRUE(restored.contains("Bo Park's birthday"));
    EXPECT_TRUE(restored.contains("SEQUENCE:1"));
}

TEST_F(CalendarLinkTest, TitlesThatLibicalChangesCompareAsTheyReadBack)
{
    loadContacts(*store, {rawContact(QStringLiteral("odd"), QStringLiteral(" Ann\r\x01Lee "), monthDay(6, 1))});
    setMode(CalendarLink::Mode::quellory);
    ASSERT_EQ(files().size(), 1);
    const QMap<QString, qint64> before = files();
    sync();
    EXPECT_EQ(files(), before);
}

TEST_F(CalendarLinkTest, WithoutAccessAPassChangesNothing)
{
    setMode(CalendarLink::Mode::quellory);
    const QMap<QString, QString> mapped = map();
    ASSERT_TRUE(consents.setCalendarsStatus(CalendarAuthorization::denied));
    loadContacts(*store, {});
    sync();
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
        {"a name elsewhere in the title", {"De Hostos' Birthday in Puerto Rico"}, {person("r", "Rico Díaz", "Rico")}, {}},
        {"a public holiday", {"Queen's Birthday"}, {person("q", "Queen Latifah", "Queen")}, {}},
        {"a public holiday of a region", {"King's Birthday (NSW)"}, {person("k", "King Tubby", "King")}, {}},
        {"someone else's birthday", {"Birthday of Ann's daughter"}, {person("a", "Ann Lee", "Ann")}, {}},
        {"accents and case as the people search has them", {"Birthday: Jürgen Groß", "ZOË'S BIRTHDAY"},
         {person("j", "Jurgen Gross", "Jurgen"), person("z", "Zoe Park", "Zoe")}, {{"j", "6-10"}, {"z", "6-10"}}},
        {"whole words only", {"Anna's birthday"}, {person("a", "Ann Lee", "Ann")}, {}},
        {"titles other apps write", {"🎂 Hana Kim (1990)", "Geburtstag Jürgen Groß", "Birthday of Mo"},
         {person("h", "Hana Kim", "Hana"), person("j", "Jürgen Groß", "Jürgen"), person("m", "Mo Farah", "Mo")},
         {{"h", "6-10"}, {"j", "6-10"}, {"m", "6-10"}}},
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
    setMode(CalendarLink::Mode::quellory);
    const QString own = root + QLatin1Char('/') + *link().settings().calendarID;
    const std::optional<KhalListing> listed =
        khalListing(home, own, QStringLiteral("{start-date} {title}"), QStringLiteral("2026-01-01"));
    if (!listed)
        GTEST_SKIP() << "khal is not installed";
    ASSERT_TRUE(listed->finished);
    EXPECT_EQ(listed->lines.filter(QStringLiteral("2026-02-28 🎂 Ann Lee's birthday")).size(), 1)
        << listed->lines.join(u'\n').toStdString() << listed->errors.toStdString();
    EXPECT_EQ(listed->lines.filter(QStringLiteral("2026-07-04 🎂 Bo Park's birthday")).size(), 1)
        << listed->lines.join(u'\n').toStdString();
}

} // namespace
