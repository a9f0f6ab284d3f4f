/*
 * Shared scaffolding for the store tests: fake group and holiday sources that answer from maps a
 * test fills, a calendar link that only counts syncs, small builders for contacts, dates and
 * phones, and waits that pump the Qt event loop. StoreTest gathers every dependency an AppStore
 * takes on one temporary home. Its dependencies() creates the ContactsService and calendar link on
 * first use and hands everything else out as lambdas over its own fields, so a test can change a
 * field after makeStore() and the store sees it. The counters pushes, reconciles and hookCalls
 * record how often the store used each callback.
 */
#pragma once

#include "calendar/CalendarLink.h"
#include "family/FamilyShare.h"
#include "model/Calendar.h"
#include "model/HolidaySetting.h"
#include "model/PersonGroup.h"
#include "model/RawContact.h"
#include "model/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/PrivacyConsents.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"
#include "store/ContactsService.h"
#include "store/GroupMembership.h"
#include "store/HolidaySettingsSource.h"
#include "support/KeyValueTesting.h"
#include "support/TestHome.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

// Stand-ins for the services the store consults, each answering what a test tells it.
class FakeGroups : public GroupMembership {
public:
    // Person id to group; a test places someone by inserting here, and members() reads the map the
    // other way round.
    QMap<QString, PersonGroup> effective;
    // Counts refreshFromGroups calls, which change nothing else here.
    int scans = 0;

    // Linear scan of effective: with {a: family, b: work, c: family}, asking for family gives {a,
    // c}, and an unused group gives an empty set.
    QSet<QString> members(PersonGroup group) const override
    {
        QSet<QString> ids;
        for (auto it = effective.constBegin(); it != effective.constEnd(); ++it) {
            if (it.value() == group)
                ids.insert(it.key());
        }
        return ids;
    }
    void refreshFromGroups() override { ++scans; }
};

class FakeHolidaySettings : public HolidaySettingsSource {
public:
    // Holiday id to setting; storedSetting answers nullopt for any id missing here, as if nothing
    // had been saved.
    QMap<QString, HolidaySetting> stored;

    std::optional<HolidaySetting> storedSetting(const QString& holidayID) const override
    {
        const auto found = stored.constFind(holidayID);
        if (found == stored.constEnd())
            return std::nullopt;
        return *found;
    }
};

// Calendar link whose sync only increments syncs, so a test can count how often the store asked
// for one.
class CountingCalendarLink : public CalendarLink {
public:
    using CalendarLink::CalendarLink;
    int syncs = 0;
    void sync() override { ++syncs; }
};

// Builds an instant in UTC, so results never depend on the machine's own time zone.
inline QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

inline BirthdayContact::LabeledPhone mobile(const QString& number)
{
    return {QStringLiteral("mobile"), number};
}

// givenName is the first space-separated word of fullName: "Ann Lee" gives "Ann", and a one-word
// name is its own given name. Unless told otherwise each contact has one mobile number and sits in
// the "local" container.
inline RawContact rawContact(const QString& id, const QString& fullName, std::optional<DateComponents> birthday,
                             QList<BirthdayContact::LabeledPhone> phones = {mobile(QStringLiteral("+1 555 010 0001"))})
{
    RawContact raw;
    raw.id = id;
    raw.fullName = fullName;
    raw.givenName = fullName.section(QLatin1Char(' '), 0, 0);
    raw.birthday = birthday;
    raw.phones = phones;
    raw.containerID = QStringLiteral("local");
    return raw;
}

// The identifiers of contacts or people, in order.
template <class Person>
QStringList idsOf(const QList<Person>& people)
{
    QStringList ids;
    for (const Person& person : people)
        ids.append(person.id);
    return ids;
}

// Month and day are required and the year defaults to absent, as for a birthday given without one;
// the braces fill DateComponents in year, month, day order.
inline DateComponents monthDay(qint64 month, qint64 day, std::optional<qint64> year = std::nullopt)
{
    return DateComponents{year, month, day};
}

// Spins the event loop until the future is done (continuations run on the main thread).
template <class T>
bool waitFor(const QFuture<T>& future, int timeoutMs = 60000)
{
    // Returns whether the future finished within timeoutMs; the processEvents below runs on
    // timeout too.
    const bool finished = serveEventsUntil([&] { return future.isFinished(); }, timeoutMs);
    // Continuations queued behind the future's end still need a turn.
    QCoreApplication::processEvents();
    return finished;
}

template <class Predicate>
bool waitUntil(Predicate predicate, int timeoutMs = 60000)
{
    return serveEventsUntil(predicate, timeoutMs);
}

// A store on a fresh home with a fixed clock (Thursday 5 March 2026, 10:00 UTC), a UTC calendar, its own
// key-value store, consents with Contacts access granted, and contacts read from `fetched`.
class StoreTest : public ::testing::Test {
public:
    TestHome home;
    // A fixed time keeps every date the store derives from "now" the same on every run.
    FixedClock clock{utc(2026, 3, 5, 10, 0)};
    Calendar calendar{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates)};
    KeyValueStore kvs{home.dataDir() + QStringLiteral("/Velmora/cloud/kvs.json")};
    PrivacyConsents consents{home.dataDir() + QStringLiteral("/Velmora/privacy.json")};
    UserDefaults defaults{home.configDir() + QStringLiteral("/Velmora/defaults.json")};
    std::unique_ptr<ContactsService> contactsService;
    std::unique_ptr<CountingCalendarLink> calendarLink;
    FakeGroups groups;
    FakeHolidaySettings holidays;
    FamilyShare family;
    ContactsService::Fetched fetched;
    int pushes = 0;
    int reconciles = 0;
    int hookCalls = 0;

    void SetUp() override
    {
        consents.setContactsStatus(ContactsAuthorization::authorized);
        ASSERT_TRUE(settle(kvs)); // it has read the shared file, as a running device has
    }

    QString statePath() const { return home.dataDir() + QStringLiteral("/Velmora/state.json"); }
    QString contactsRoot() const { return home.dataDir() + QStringLiteral("/contacts"); }

    // Saves the mode under CalendarLink's key and drops the current link, so the next
    // dependencies() builds a link that reads the new setting.
    void setCalendarMode(CalendarLink::Mode mode)
    {
        CalendarLink::Settings settings;
        settings.mode = mode;
        defaults.setData(QString::fromLatin1(CalendarLink::key), settings.encoded());
        calendarLink.reset();
    }

    // The lambdas capture this, so the fixture must outlive every store it built. Services made
    // here are kept, so two stores built in one test share the same ContactsService and calendar
    // link.
    AppStore::Dependencies dependencies()
    {
        if (!contactsService)
            contactsService = std::make_unique<ContactsService>(contactsRoot(), consents);
        if (!calendarLink)
            calendarLink = std::make_unique<CountingCalendarLink>(defaults);
        AppStore::Dependencies deps;
        deps.clock = &clock;
        deps.calendar = [this] { return calendar; };
        deps.stateFilePath = statePath();
        deps.keyValueStore = &kvs;
        deps.consents = &consents;
        deps.contactsService = [this] { return contactsService.get(); };
        deps.groups = [this] { return &groups; };
        deps.holidaySettings = [this] { return &holidays; };
        deps.calendarLink = [this]() -> CalendarLink* { return calendarLink.get(); };
        deps.familyShare = [this] { return &family; };
        deps.pushSettings = [this] { ++pushes; };
        deps.reconcileAfterContactsLoad = [this] { ++reconciles; };
        // The account filter is ignored: each read returns what fetched holds at the moment of the
        // call, as an already finished future.
        deps.readContacts = [this](std::optional<QSet<QString>>) { return QtFuture::makeReadyFuture(fetched); };
        // A short debounce keeps tests that wait for a calendar sync quick.
        deps.calendarDebounceMs = 100;
        return deps;
    }

    std::unique_ptr<AppStore> makeStore()
    {
        auto store = std::make_unique<AppStore>(dependencies());
        store->setOnScheduleChanged([this] { ++hookCalls; });
        return store;
    }

    // The user has been through the setup screens: the send scheduler sends only after that.
    static void finishSetup(AppStore& store)
    {
        AppSettings settings = store.settings();
        settings.hasCompletedSetup = true;
        store.setSettings(settings);
    }

    // Reads these contacts into the store through an ordinary refresh.
    void loadContacts(AppStore& store, const QList<RawContact>& contacts)
    {
        // Set before refresh, because the readContacts lambda copies fetched only when the store
        // calls it.
        fetched.contacts = contacts;
        ASSERT_TRUE(waitFor(store.refresh()));
    }

    void writeState(const QByteArray& bytes)
    {
        // A fresh home has no folder for the state file yet, so it is created first.
        QDir().mkpath(QFileInfo(statePath()).absolutePath());
        QFile file(statePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QJsonObject readState() const
    {
        QFile file(statePath());
        // A missing file gives an empty object, and so does content that is not a JSON object,
        // since object() of a failed parse is empty.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};
