#include "calendar/CalendarLink.h"

#include "model/BirthdayContact.h"
#include "model/Calendar.h"
#include "model/ContactOverride.h"
#include "platform/EventStore.h"
#include "platform/PrivacyConsents.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

#include <algorithm>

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

std::optional<CalendarLink::Mode> calendarLinkModeFromRaw(const QString& raw)
{
    for (CalendarLink::Mode mode : {CalendarLink::Mode::off, CalendarLink::Mode::quellory, CalendarLink::Mode::existing}) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QByteArray CalendarLink::Settings::encoded() const
{
    QJsonObject object;
    object.insert(QStringLiteral("mode"), rawValue(mode));
    if (calendarID)
        object.insert(QStringLiteral("calendarID"), *calendarID);
    object.insert(QStringLiteral("remindDayBefore"), remindDayBefore);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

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
    if (calendarID.isString())
        settings.calendarID = calendarID.toString();
    else if (!calendarID.isUndefined() && !calendarID.isNull())
        return std::nullopt;
    return settings;
}

CalendarLink::CalendarLink(UserDefaults& defaults, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_deps(std::move(dependencies))
{
    if (const std::optional<QByteArray> data = m_defaults.data(QString::fromLatin1(key))) {
        if (const std::optional<Settings> stored = Settings::decode(*data))
            m_settings = *stored;
    }
    m_hasAccess = fullAccess();
}

CalendarLink::CalendarLink(UserDefaults& defaults, QObject* parent) : CalendarLink(defaults, Dependencies{}, parent) {}

CalendarLink& CalendarLink::shared()
{
    static CalendarLink* link = [] {
        static EventStore events(EventStore::standardRootFolder(), PrivacyConsents::shared());
        Dependencies deps;
        deps.events = &events;
        deps.store = [] { return &AppStore::shared(); };
        return new CalendarLink(UserDefaults::standard(), std::move(deps));
    }();
    return *link;
}

bool CalendarLink::fullAccess() const
{
    return m_deps.events && m_deps.events->hasFullAccess();
}

void CalendarLink::setSettings(const Settings& settings)
{
    const bool differs = settings != m_settings;
    m_settings = settings;
    saveSettings();
    emit settingsChanged();
    emit changed();
    if (differs)
        sync();
}

void CalendarLink::storeSettingsQuietly(const Settings& settings)
{
    m_settings = settings;
    saveSettings();
    emit settingsChanged();
    emit changed();
}

void CalendarLink::saveSettings()
{
    m_defaults.setData(QString::fromLatin1(key), m_settings.encoded());
}

void CalendarLink::setLastError(std::optional<QString> error)
{
    if (error == m_lastError)
        return;
    m_lastError = std::move(error);
    emit changed();
}

QMap<QString, QString> CalendarLink::readMap() const
{
    return m_defaults.stringMap(QString::fromLatin1(mapKey)).value_or(QMap<QString, QString>());
}

void CalendarLink::writeMap(const QMap<QString, QString>& map)
{
    m_defaults.setStringMap(QString::fromLatin1(mapKey), map);
}

// The privacy store asks the user synchronously (a dialog on this computer); the answer comes back ready.
QFuture<bool> CalendarLink::requestAccess()
{
    m_hasAccess = m_deps.events && m_deps.events->requestFullAccess();
    if (m_hasAccess)
        refreshCalendars();
    emit changed();
    return QtFuture::makeReadyFuture(m_hasAccess);
}

void CalendarLink::refreshCalendars()
{
    QList<EventCalendar> calendars;
    if (fullAccess()) {
        for (const EventCalendar& calendar : m_deps.events->calendars()) {
            if (calendar.allowsContentModifications && calendar.title != QLatin1String(ownCalendarTitle))
                calendars.append(calendar);
        }
        std::stable_sort(calendars.begin(), calendars.end(), [](const EventCalendar& a, const EventCalendar& b) {
            if (a.source.title != b.source.title)
                return a.source.title < b.source.title;
            return a.title < b.title;
        });
    }
    m_calendars = std::move(calendars);
    emit changed();
}

std::optional<EventCalendar> CalendarLink::targetCalendar()
{
    EventStore& events = *m_deps.events;
    switch (m_settings.mode) {
    case Mode::off:
        return std::nullopt;
    case Mode::existing:
        return m_settings.calendarID ? events.calendar(*m_settings.calendarID) : std::nullopt;
    case Mode::quellory:
        break;
    }
    if (m_settings.calendarID) {
        if (std::optional<EventCalendar> stored = events.calendar(*m_settings.calendarID))
            return stored;
    }
    const QList<EventCalendar> all = events.calendars();
    for (const EventCalendar& calendar : all) {
        if (calendar.title == QLatin1String(ownCalendarTitle)) {
            Settings found = m_settings;
            found.calendarID = calendar.identifier;
            storeSettingsQuietly(found);
            return calendar;
        }
    }
    const QList<CalendarSource> sources = events.sources();
    std::optional<CalendarSource> source;
    for (const CalendarSource& candidate : sources) {
        if (candidate.kind == CalendarSource::Kind::calDAV && candidate.title.toLower().contains(QLatin1String("icloud"))) {
            source = candidate;
            break;
        }
    }
    if (!source) {
        if (const std::optional<EventCalendar> fallback = events.defaultCalendarForNewEvents())
            source = fallback->source;
    }
    if (!source) {
        for (const CalendarSource& candidate : sources) {
            if (candidate.kind == CalendarSource::Kind::local) {
                source = candidate;
                break;
            }
        }
    }
    if (!source)
        return std::nullopt;
    // sRGB 1.0, 0.35, 0.45.
    const EventStore::NewCalendar made = events.saveCalendar(QString::fromLatin1(ownCalendarTitle), QStringLiteral("#FF5973"), *source);
    if (!made.calendar) {
        setLastError(QStringLiteral("Couldn't make the calendar: ") + made.error);
        return std::nullopt;
    }
    Settings stored = m_settings;
    stored.calendarID = made.calendar->identifier;
    storeSettingsQuietly(stored);
    return made.calendar;
}

void CalendarLink::removeMappedEvents(QMap<QString, QString>& map)
{
    EventStore& events = *m_deps.events;
    for (auto it = map.begin(); it != map.end();) {
        // An event that is gone needs no removal; one that could not be removed is kept in the map, or it
        // would stay in its calendar unknown to the mirror for good.
        if (events.event(it.value()) && events.removeEvent(it.value()))
            ++it;
        else
            it = map.erase(it);
    }
    events.commit();
}

void CalendarLink::sync()
{
    if (!fullAccess())
        return;
    AppStore* store = m_deps.store ? m_deps.store() : nullptr;
    EventStore& events = *m_deps.events;
    const QMap<QString, QString> storedMap = readMap();
    QMap<QString, QString> map = storedMap;
    const std::optional<EventCalendar> target = store ? targetCalendar() : std::nullopt;
    if (!target) {
        removeMappedEvents(map);
        writeMap(map);
        return;
    }
    setLastError(std::nullopt);

    const Calendar calendar = store->calendar();
    const QDateTime now = store->now();
    const std::optional<qint64> thisYear = calendar.components(now).year;
    const QList<int> alarms = m_settings.remindDayBefore ? QList<int>{dayBeforeAlarmOffset} : QList<int>{};
    QSet<QString> seen;
    // Worked out once per pass: a start per birthday day, a time text per send time.
    QHash<QString, QDateTime> starts;
    QHash<SendTime, QString> times;

    for (const BirthdayContact& person : store->contacts()) {
        if (!person.birthday.hasMonthAndDay())
            continue;
        seen.insert(person.id);

        std::optional<CalendarEvent> existing;
        if (const auto mapped = std::as_const(map).find(person.id); mapped != map.constEnd()) {
            existing = events.event(*mapped);
            if (existing && existing->calendarIdentifier != target->identifier) {
                // The event lives in a calendar the mirror no longer writes to. Until it is gone the person
                // keeps it, so a failed removal never leaves two events or one the mirror forgot.
                if (events.removeEvent(existing->identifier)) {
                    setLastError(QStringLiteral("An old birthday event couldn't be removed."));
                    continue;
                }
                existing.reset();
            }
        }

        // A February 29 birthday shows on February 28 every year. The series starts last year so this
        // year's occurrence exists even after the day has passed.
        const qint64 month = *person.birthday.month;
        const qint64 day = month == 2 ? std::min<qint64>(*person.birthday.day, 28) : *person.birthday.day;
        const QString dayKey = QString::number(month) + QLatin1Char('-') + QString::number(day);
        auto startAt = starts.find(dayKey);
        if (startAt == starts.end()) {
            const std::optional<QDateTime> date = thisYear ? calendar.date(*thisYear - 1, month, day) : std::nullopt;
            startAt = starts.insert(dayKey, date.value_or(now));
        }
        const QDateTime& start = *startAt;

        QString notes = QStringLiteral("Added by Quellory.");
        if (store->isEnabled(person) && store->phone(person)) {
            const SendTime time = store->override(person).customTime.value_or(store->settings().defaultTime);
            auto shown = times.find(time);
            if (shown == times.end()) {
                const QDateTime at = calendar.timeOnDay(now, time.hour, time.minute).value_or(now);
                shown = times.insert(time, calendar.locale().toString(at.toTimeZone(calendar.timeZone()).time(),
                                                                      QLocale::ShortFormat));
            }
            notes = QStringLiteral("Text ") + person.firstName() + QStringLiteral(" at ") + *shown
                    + QStringLiteral(". (Quellory)");
        }
        const QString title = QStringLiteral("🎂 ") + person.fullName + QStringLiteral("'s birthday");

        if (existing && existing->title == title && existing->notes == notes
            && (existing->start == start || calendar.daysBetween(existing->start, start) == 0)
            && existing->alarmOffsets == alarms)
            continue;

        CalendarEvent event = existing.value_or(CalendarEvent{});
        event.calendarIdentifier = target->identifier;
        event.title = title;
        event.notes = notes;
        event.allDay = true;
        event.start = start;
        const QUrl url(QStringLiteral("quellory://birthday/") + person.id, QUrl::StrictMode);
        event.url = url.isValid() ? std::optional<QString>(url.toString()) : std::nullopt;
        event.hasRecurrenceRules = true;
        event.alarmOffsets = alarms;
        if (const std::optional<QString> error = events.saveEvent(event)) {
            setLastError(*error);
            continue;
        }
        if (event.identifier.isEmpty())
            map.remove(person.id);
        else
            map.insert(person.id, event.identifier);
    }

    // Looked through without changing the map: a pass with nothing stale keeps sharing the stored copy.
    QStringList stale;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!seen.contains(it.key()))
            stale.append(it.key());
    }
    for (const QString& id : stale) {
        const QString event = map.value(id);
        if (!events.event(event) || !events.removeEvent(event))
            map.remove(id); // else kept so the next pass tries again
    }
    events.commit();
    if (map != storedMap)
        writeMap(map);
}

QMap<QString, LocalBirthday> CalendarLink::findBirthdays(const QList<RawContact>& contacts) const
{
    QMap<QString, LocalBirthday> result;
    AppStore* store = m_deps.store ? m_deps.store() : nullptr;
    if (!fullAccess() || !store)
        return result;
    const Calendar calendar = store->calendar();
    const QDateTime now = store->now();
    const QDateTime end = now.toTimeZone(calendar.timeZone()).addYears(1);
    if (!end.isValid())
        return result;

    QSet<QString> ownEvents;
    for (const QString& identifier : readMap())
        ownEvents.insert(identifier);
    QSet<QString> birthdayCalendars;
    for (const EventCalendar& each : m_deps.events->calendars()) {
        if (each.source.kind == CalendarSource::Kind::birthdays)
            birthdayCalendars.insert(each.identifier);
    }

    struct Candidate {
        QString title; // lower-cased
        QDateTime start;
    };
    QList<Candidate> candidates;
    for (const CalendarEvent& event : m_deps.events->events(now, end)) {
        const QString title = event.title.toLower();
        if (event.title.isEmpty() || event.identifier.isEmpty() || event.calendarIdentifier.isEmpty()
            || !title.contains(QLatin1String("birthday")) || ownEvents.contains(event.identifier)
            || birthdayCalendars.contains(event.calendarIdentifier))
            continue;
        candidates.append({title, event.start});
    }

    for (const RawContact& contact : contacts) {
        const QString given = contact.givenName.toLower();
        if (given.isEmpty())
            continue;
        const QString full = contact.fullName.toLower();
        const auto namesGiven = [&given](const Candidate& each) { return each.title.contains(given); };
        const bool givenIsUnique = std::count_if(candidates.cbegin(), candidates.cend(), namesGiven) == 1;
        for (const Candidate& candidate : candidates) {
            if ((!full.isEmpty() && candidate.title.contains(full)) || (givenIsUnique && namesGiven(candidate))) {
                const DateComponents date = calendar.components(candidate.start);
                if (date.month && date.day)
                    result.insert(contact.id, LocalBirthday{*date.month, *date.day, std::nullopt});
                break;
            }
        }
    }
    return result;
}
