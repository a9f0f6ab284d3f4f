/*
 * Keeps the birthday mirror's settings (mode, target calendar, day-before reminder) as compact
 * JSON in the user defaults and drives the mirror passes. A sync works out each person's event on
 * the GUI thread in time-limited slices (buildPeople), hands the finished job to CalendarPass on a
 * one-thread pool, and applies the result in finishPass back on this object's thread.
 * m_passRunning, m_passAgain, m_building, m_lastInputs and m_people carry state across these
 * steps, so a sync asked for mid-pass becomes a single follow-up pass. It also looks through
 * calendar events for birthdays of contacts via BirthdayFinder, either on the calling thread or on
 * a worker with its own event store.
 */
#include "calendar/CalendarLink.h"

#include "calendar/BirthdayFinder.h"
#include "model/BirthdayContact.h"
#include "model/Calendar.h"
#include "model/ContactOverride.h"
#include "platform/ContinueIn.h"
#include "platform/EventStore.h"
#include "platform/PrivacyConsents.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <QSet>
#include <QUrl>

#include <algorithm>

// The strings are the stored form of the mode; a value outside the three cases gives an empty
// string, which calendarLinkModeFromRaw matches to no mode.
QString rawValue(CalendarLink::Mode mode)
{
    switch (mode) {
    case CalendarLink::Mode::off:
        return QStringLiteral("off");
    case CalendarLink::Mode::quellory:
        return QStringLiteral("quellory");
    case CalendarLink::Mode::existing:
        return QStringLiteral("existing");
    }
    return QString();
}

// Compares the text exactly against each mode's raw value, so "Off" or an unknown word gives no
// mode.
std::optional<CalendarLink::Mode> calendarLinkModeFromRaw(const QString& raw)
{
    for (CalendarLink::Mode mode : {CalendarLink::Mode::off, CalendarLink::Mode::quellory, CalendarLink::Mode::existing}) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

// calendarID is written only when set, so decode reads a missing key back as no calendar.
QByteArray CalendarLink::Settings::encoded() const
{
    QJsonObject object;
    object.insert(QStringLiteral("mode"), rawValue(mode));
    if (calendarID)
        object.insert(QStringLiteral("calendarID"), *calendarID);
    object.insert(QStringLiteral("remindDayBefore"), remindDayBefore);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// mode and remindDayBefore must both be present with the right types; any failure rejects the
// whole record rather than filling defaults.
std::optional<CalendarLink::Settings> CalendarLink::Settings::decode(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue mode = object.value(QStringLiteral("mode"));
    const QJsonValue remind = object.value(QStringLiteral("remindDayBefore"));
    const QJsonValue calendarID = object.value(QStringLiteral("calendarID"));
    if (!mode.isString() || !remind.isBool())
        return std::nullopt;
    Settings settings;
    const std::optional<Mode> parsed = calendarLinkModeFromRaw(mode.toString());
    if (!parsed)
        return std::nullopt;
    settings.mode = *parsed;
    settings.remindDayBefore = remind.toBool();
    // A missing or null calendarID means none; any other non-string type, such as a number,
    // rejects the record.
    if (calendarID.isString())
        settings.calendarID = calendarID.toString();
    else if (!calendarID.isUndefined() && !calendarID.isNull())
        return std::nullopt;
    return settings;
}

CalendarLink::CalendarLink(UserDefaults& defaults, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_deps(std::move(dependencies))
{
    // Defaults stay in place unless the stored data decodes completely.
    if (const std::optional<QByteArray> data = m_defaults.data(QString::fromLatin1(key))) {
        if (const std::optional<Settings> stored = Settings::decode(*data))
            m_settings = *stored;
    }
    m_hasAccess = fullAccess();
    // With one thread, a settings write queued after a pass waits for it, and passes never
    // overlap.
    m_pool.setMaxThreadCount(1);
    // Without an event store there is no pass, and sync returns at once.
    if (m_deps.events)
        m_pass = std::make_shared<CalendarPass>(m_defaults, CalendarPass::recordFileBeside(m_defaults),
                                                m_deps.events->rootFolder(), m_deps.events->consents(),
                                                m_deps.stopRequested);
    // A pass in the middle of its writes when the app quits stops at its next person, its record saved.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &CalendarLink::stopPasses);
}

CalendarLink::CalendarLink(UserDefaults& defaults, QObject* parent) : CalendarLink(defaults, Dependencies{}, parent) {}

CalendarLink::~CalendarLink()
{
    // Waits for queued pool tasks, including settings writes that hold a pointer to m_defaults.
    stopPasses();
}

CalendarLink& CalendarLink::shared()
{
    // Created once on first use and never deleted, so the destructor does not run at exit;
    // stopping relies on the aboutToQuit connection made in the constructor.
    static CalendarLink* link = [] {
        static EventStore events(EventStore::standardRootFolder(), PrivacyConsents::shared());
        Dependencies deps;
        deps.events = &events;
        deps.store = [] { return &AppStore::shared(); };
        deps.stopRequested = &TerminationSignals::requested;
        return new CalendarLink(UserDefaults::standard(), std::move(deps));
    }();
    return *link;
}

bool CalendarLink::fullAccess() const
{
    return m_deps.events && m_deps.events->hasFullAccess();
}

bool CalendarLink::mirrorsBirthdays() const
{
    return m_settings.mode != Mode::off || (m_pass && m_pass->mayHaveRecordedEvents());
}

void CalendarLink::setSettings(const Settings& settings)
{
    // Settings are saved and signals emitted even when unchanged; only a real change starts a
    // pass.
    const bool differs = settings != m_settings;
    m_settings = settings;
    saveSettings();
    emit settingsChanged();
    emit changed();
    if (differs)
        sync();
}

// Like setSettings but never starts a pass; finishPass uses it to record a calendar that the pass
// just filled.
void CalendarLink::storeSettingsQuietly(const Settings& settings)
{
    m_settings = settings;
    saveSettings();
    emit settingsChanged();
    emit changed();
}

void CalendarLink::saveSettings()
{
    // Written on the passes' thread, in order with them: a write of the defaults waits for the disk, which
    // is busiest right after a pass.
    m_pool.start([defaults = &m_defaults, encoded = m_settings.encoded()] {
        defaults->setData(QString::fromLatin1(key), encoded);
    });
}

void CalendarLink::setLastError(std::optional<QString> error)
{
    // An equal error leaves the state as it is and emits nothing.
    if (error == m_lastError)
        return;
    m_lastError = std::move(error);
    emit changed();
}

bool CalendarLink::checkAccess()
{
    const bool access = fullAccess();
    // changed is emitted only when access differs from the last value seen.
    if (access != m_hasAccess) {
        m_hasAccess = access;
        emit changed();
    }
    return access;
}

// The privacy store asks the user synchronously (a dialog on this computer); the answer comes back ready.
QFuture<bool> CalendarLink::requestAccess()
{
    // The request answers synchronously, so the future is already finished when returned.
    m_hasAccess = m_deps.events && m_deps.events->requestFullAccess();
    if (m_hasAccess)
        refreshCalendars();
    emit changed();
    return QtFuture::makeReadyFuture(m_hasAccess);
}

void CalendarLink::refreshCalendars()
{
    QList<EventCalendar> calendars;
    // Without access the list is emptied, so the picker shows nothing.
    if (checkAccess()) {
        for (const EventCalendar& calendar : m_deps.events->calendars()) {
            if (calendar.allowsContentModifications && calendar.title != QLatin1String(ownCalendarTitle))
                calendars.append(calendar);
        }
        // Stable sort: calendars with equal source and title keep the store's order.
        std::stable_sort(calendars.begin(), calendars.end(), [](const EventCalendar& a, const EventCalendar& b) {
            if (a.source.title != b.source.title)
                return a.source.title < b.source.title;
            return a.title < b.title;
        });
    }
    m_calendars = std::move(calendars);
    emit changed();
}

CalendarLink::PassInputs CalendarLink::inputsOf(const AppStore& store) const
{
    const Calendar calendar = store.calendar();
    // year is absent when the calendar cannot split the current moment; alarms holds the single
    // day-before offset only while the reminder is on.
    return {store.contacts(),
            store.overrides(),
            store.familyIDs(),
            store.settings().defaultTime,
            store.settings().includeNewContactsByDefault,
            calendar.timeZone().id(),
            calendar.locale().name(),
            calendar.components(store.now()).year,
            m_settings.remindDayBefore ? QList<int>{dayBeforeAlarmOffset} : QList<int>{}};
}

void CalendarLink::sync()
{
    if (m_stopped || !checkAccess() || !m_pass)
        return;
    // Calls during a pass, or while its people are still being built, collapse into one flag, so
    // any number of them gives one follow-up pass.
    if (m_passRunning) {
        m_passAgain = true;
        return;
    }
    AppStore* store = m_deps.store ? m_deps.store() : nullptr;
    CalendarPass::Job job;
    job.zone = store ? store->calendar().timeZone() : QTimeZone::systemTimeZone();
    // Which calendar that is (and making the own one) is found out by the pass, away from the window.
    const bool writes = store && (m_settings.mode == Mode::quellory || (m_settings.mode == Mode::existing && m_settings.calendarID));
    // With nothing to write, a pass runs only to remove events still recorded; the job then has no
    // target and no people.
    if (!writes) {
        if (m_pass->mayHaveRecordedEvents())
            startPass(std::move(job));
        return; // nothing to write and nothing to remove
    }
    job.target = m_settings.calendarID.value_or(QString());
    job.own = m_settings.mode == Mode::quellory;
    PassInputs inputs = inputsOf(*store);
    // Same inputs as last time: the earlier people and version number are reused and no slices
    // run.
    if (m_lastInputs && *m_lastInputs == inputs) {
        job.people = m_people;
        job.alarms = m_lastInputs->alarms;
        job.inputs = m_inputsVersion;
        startPass(std::move(job));
        return;
    }
    // What every person's event should be, worked out in slices between which the window draws.
    m_passRunning = true;
    m_building = Building{std::move(inputs), std::move(job), store->calendar(), store->now(), {}, 0, {}, {}};
    m_building->people.reserve(m_building->inputs.contacts.size());
    buildPeople();
}

void CalendarLink::buildPeople()
{
    AppStore* store = m_deps.store ? m_deps.store() : nullptr;
    // Abandons the build and clears the running flag when the app stops or the store is gone.
    if (m_stopped || !store || !m_building) {
        m_building.reset();
        m_passRunning = false;
        return;
    }
    Building& building = *m_building;
    const Calendar& calendar = building.calendar;
    const std::optional<qint64>& thisYear = building.inputs.year;
    const QList<BirthdayContact>& contacts = building.inputs.contacts;
    QElapsedTimer slice;
    slice.start();
    // The clock is read only every 64th step: done reaches 64 on the 64th contact, so at least 63
    // contacts are handled per slice before a break can happen.
    for (int done = 1; building.next < contacts.size(); ++done) {
        if (done % 64 == 0 && slice.elapsed() >= m_deps.sliceBudgetMs)
            break;
        const BirthdayContact& person = contacts.at(building.next++);
        if (!person.birthday.hasMonthAndDay())
            continue;
        // A February 29 birthday shows on February 28 every year. The series starts last year so this
        // year's occurrence exists even after the day has passed. A day that does not exist gives no event.
        const qint64 month = *person.birthday.month;
        // February 29, or any day past 28 in February, becomes February 28.
        const qint64 day = month == 2 ? std::min<qint64>(*person.birthday.day, 28) : *person.birthday.day;
        // Month and day as one key, e.g. March 5 gives 305, so each distinct day's start is
        // computed once.
        const qint64 dayKey = month * 100 + day;
        auto startAt = building.starts.find(dayKey);
        if (startAt == building.starts.end())
            startAt = building.starts.insert(dayKey, thisYear ? calendar.date(*thisYear - 1, month, day) : std::nullopt);
        if (!*startAt)
            continue;

        QString notes = QStringLiteral("Added by Quellory.");
        // Only people who are enabled and have a phone get a send time in the notes; a custom time
        // from their override wins over the default.
        if (store->isEnabled(person) && store->phone(person)) {
            const SendTime time = store->override(person).customTime.value_or(building.inputs.defaultTime);
            auto shown = building.times.find(time);
            if (shown == building.times.end()) {
                // The time is placed on today's date and shown in the calendar's zone and locale
                // short format; if the calendar cannot build that moment, now is used instead.
                const QDateTime at = calendar.timeOnDay(building.now, time.hour, time.minute).value_or(building.now);
                shown = building.times.insert(
                    time, calendar.locale().toString(at.toTimeZone(calendar.timeZone()).time(), QLocale::ShortFormat));
            }
            notes = QStringLiteral("Text ") + person.firstName() + QStringLiteral(" at ") + *shown
                    + QStringLiteral(". (Quellory)");
        }
        // Strict parsing: an id that makes the URL invalid gives an event without a URL.
        const QUrl url(QStringLiteral("quellory://birthday/") + person.id, QUrl::StrictMode);
        building.people.append({person.id, person.fullName,
                                QStringLiteral("🎂 ") + person.fullName + QStringLiteral("'s birthday"), notes, **startAt,
                                url.isValid() ? std::optional<QString>(url.toString()) : std::nullopt});
    }
    if (building.next < contacts.size()) {
        // A zero-delay timer returns to the event loop so the window can draw between slices.
        QTimer::singleShot(0, this, &CalendarLink::buildPeople);
        return;
    }
    // The slices read the store as it was when they ran: when it changed in between, start over.
    if (!(inputsOf(*store) == building.inputs)) {
        m_building.reset();
        m_passRunning = false;
        sync();
        return;
    }
    CalendarPass::Job job = std::move(building.job);
    job.people = building.people;
    job.alarms = building.inputs.alarms;
    // Only a fresh build increments the version; jobs that reuse the last people carry the same
    // number.
    job.inputs = ++m_inputsVersion;
    m_people = std::move(building.people);
    m_lastInputs = std::move(building.inputs);
    m_building.reset();
    startPass(std::move(job));
}

void CalendarLink::startPass(CalendarPass::Job job)
{
    m_passRunning = true;
    // The pass is captured by shared pointer, so the worker keeps it alive; the result returns
    // through continueIn on this object.
    const std::shared_ptr<CalendarPass> pass = m_pass;
    QFuture<CalendarPass::Result> done = QtConcurrent::run(&m_pool, [pass, job = std::move(job)] { return pass->run(job); });
    continueIn(this, done, [this](const CalendarPass::Result& result) { finishPass(result); });
}

void CalendarLink::finishPass(const CalendarPass::Result& result)
{
    m_passRunning = false;
    // The own calendar found or made: kept as the one in use, without a pass of its own (this one filled it).
    if (result.ownCalendar && m_settings.mode == Mode::quellory && m_settings.calendarID != result.ownCalendar) {
        Settings found = m_settings;
        found.calendarID = result.ownCalendar;
        storeSettingsQuietly(found);
    }
    // Without a target lastError stays as it was, so a failure to make the own calendar stays visible.
    if (result.ownCalendarError)
        setLastError(result.ownCalendarError);
    else if (!result.removal && !result.stopped)
        setLastError(result.error);
    // The pass wrote through a store of its own: what this one looked at is looked at again.
    m_deps.events->commit();
    // The flag is cleared either way; a stopped pass starts no follow-up. If sync starts another
    // pass or build, syncFinished waits for that one.
    if (std::exchange(m_passAgain, false) && !result.stopped) {
        sync();
        if (m_passRunning)
            return;
    }
    emit syncFinished();
}

void CalendarLink::stopPasses()
{
    // Never reset here: after this call the object starts no more passes.
    m_stopped = true;
    m_building.reset();
    m_passAgain = false;
    if (m_pass)
        m_pass->stop();
    // Blocks the calling thread until the running pass and queued writes end.
    m_pool.waitForDone();
}

QFuture<QMap<QString, LocalBirthday>> CalendarLink::findBirthdaysInBackground(const QList<RawContact>& contacts)
{
    using Result = QMap<QString, LocalBirthday>;
    AppStore* store = m_deps.store ? m_deps.store() : nullptr;
    // Without an event store or app store, the answer comes from the virtual findBirthdays on this
    // thread.
    if (!m_deps.events || !store)
        return QtFuture::makeReadyFuture(findBirthdays(contacts));
    if (!checkAccess())
        return QtFuture::makeReadyFuture(Result());
    // Everything the search needs is taken here; the worker reads the calendar folders through a store
    // of its own, so passes on this thread never share a cache with it.
    const QTimeZone zone = store->calendar().timeZone();
    const QLocale locale = store->calendar().locale();
    const QDateTime now = store->now();
    const QSet<QString> own = ownEventIdentifiers();
    const QSet<QString> skipped = calendarsNotSearched();
    const QString root = m_deps.events->rootFolder();
    // Runs on the global pool rather than m_pool, so it can overlap a pass; every input is
    // captured by value.
    return QtConcurrent::run([=] {
        PrivacyConsents unused{QString()};
        EventStore events(root, unused, zone);
        const Calendar calendar(zone, locale);
        // The search covers one year from now in the calendar's zone; an invalid end gives an
        // empty map.
        const QDateTime end = now.toTimeZone(zone).addYears(1);
        if (!end.isValid())
            return Result();
        return BirthdayFinder::find(events.events(now, end), calendar, own, skipped, contacts);
    });
}

QSet<QString> CalendarLink::ownEventIdentifiers() const
{
    return m_pass ? m_pass->recordedEventIdentifiers() : QSet<QString>();
}

// Calendars of the birthday type (made from the address book) and holiday calendars.
QSet<QString> CalendarLink::calendarsNotSearched() const
{
    QSet<QString> skipped;
    for (const EventCalendar& each : m_deps.events->calendars()) {
        const QString title = each.title.toLower();
        if (each.source.kind == CalendarSource::Kind::birthdays || title.contains(QLatin1String("holiday"))
            || title.contains(QLatin1String("feiertag")))
            skipped.insert(each.identifier);
    }
    return skipped;
}

QMap<QString, LocalBirthday> CalendarLink::findBirthdays(const QList<RawContact>& contacts) const
{
    // Runs on the calling thread through the shared event store.
    AppStore* store = m_deps.store ? m_deps.store() : nullptr;
    if (!fullAccess() || !store)
        return {};
    const Calendar calendar = store->calendar();
    const QDateTime now = store->now();
    const QDateTime end = now.toTimeZone(calendar.timeZone()).addYears(1);
    if (!end.isValid())
        return {};
    return BirthdayFinder::find(m_deps.events->events(now, end), calendar, ownEventIdentifiers(), calendarsNotSearched(),
                                contacts);
}
