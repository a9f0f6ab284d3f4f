#include "calendar/CalendarLink.h"

#include "model/BirthdayContact.h"
#include "model/Calendar.h"
#include "model/ContactOverride.h"
#include "platform/EventStore.h"
#include "platform/PrivacyConsents.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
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
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& changed) {
        if (changed == QLatin1String(mapKey))
            m_mapCache.reset();
        if (changed == QLatin1String(mapKey) || changed == QLatin1String(mapCalendarKey)
            || changed == QLatin1String(leftoversKey))
            m_lastQuietPass.reset();
    });
}

CalendarLink::CalendarLink(UserDefaults& defaults, QObject* parent) : CalendarLink(defaults, Dependencies{}, parent) {}

CalendarLink& CalendarLink::shared()
{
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

// Kept in memory between passes: reading 10,000 entries out of the defaults costs more than a pass with
// nothing to do. Any change of the stored value (ours or another's) drops the copy.
QMap<QString, QString> CalendarLink::readMap() const
{
    if (!m_mapCache)
        m_mapCache = m_defaults.stringMap(QString::fromLatin1(mapKey)).value_or(QMap<QString, QString>());
    return *m_mapCache;
}

void CalendarLink::writeMap(const QMap<QString, QString>& map)
{
    m_defaults.setStringMap(QString::fromLatin1(mapKey), map);
    m_mapCache = map;
}

bool CalendarLink::checkAccess()
{
    const bool access = fullAccess();
    if (access != m_hasAccess) {
        m_hasAccess = access;
        emit changed();
    }
    return access;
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
    if (checkAccess()) {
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

QString CalendarLink::eventIdentifierFor(const QString& contactID)
{
    // Hashed: the identifier names the event's file, and a contact identifier comes from outside.
    const QByteArray digest = QCryptographicHash::hash(contactID.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("quellory-birthday-") + QString::fromLatin1(digest.left(32));
}

std::optional<QString> CalendarLink::mapCalendar() const
{
    return m_defaults.string(QString::fromLatin1(mapCalendarKey));
}

void CalendarLink::writeMap(const QMap<QString, QString>& map, const std::optional<QString>& calendar)
{
    writeMap(map);
    if (calendar)
        m_defaults.setString(QString::fromLatin1(mapCalendarKey), *calendar);
    else
        m_defaults.remove(QString::fromLatin1(mapCalendarKey));
}

QMap<QString, QString> CalendarLink::readLeftovers() const
{
    return m_defaults.stringMap(QString::fromLatin1(leftoversKey)).value_or(QMap<QString, QString>());
}

void CalendarLink::writeLeftovers(const QMap<QString, QString>& leftovers)
{
    if (leftovers.isEmpty())
        m_defaults.remove(QString::fromLatin1(leftoversKey));
    else
        m_defaults.setStringMap(QString::fromLatin1(leftoversKey), leftovers);
}

// Removes one of the mirror's events from the calendar it is in (any calendar when that is not known).
CalendarLink::Removal CalendarLink::removeOwnEvent(const QString& identifier, const QString& calendar)
{
    EventStore& events = *m_deps.events;
    const std::optional<CalendarEvent> event =
        calendar.isEmpty() ? events.event(identifier) : events.event(identifier, calendar);
    if (!event)
        return Removal::gone;
    return events.removeEvent(identifier, event->calendarIdentifier) ? Removal::failed : Removal::removed;
}

bool CalendarLink::stopRequested() const
{
    return m_deps.stopRequested && m_deps.stopRequested();
}

void CalendarLink::removeMappedEvents(QMap<QString, QString>& map)
{
    const QString calendar = mapCalendar().value_or(QString());
    for (auto it = map.begin(); it != map.end();) {
        // One that could not be removed is kept in the map, or it would stay in its calendar unknown to the
        // mirror for good.
        if (removeOwnEvent(it.value(), calendar) == Removal::failed)
            ++it;
        else
            it = map.erase(it);
    }
    QMap<QString, QString> leftovers = readLeftovers();
    for (auto it = leftovers.begin(); it != leftovers.end();) {
        if (removeOwnEvent(it.value().section(QLatin1Char('/'), 1), it.value().section(QLatin1Char('/'), 0, 0))
            == Removal::failed)
            ++it;
        else
            it = leftovers.erase(it);
    }
    writeLeftovers(leftovers);
    m_deps.events->commit();
}

bool CalendarLink::PassInputs::same(const PassInputs& other) const
{
    return contacts.constData() == other.contacts.constData() && contacts.size() == other.contacts.size()
           && overrides == other.overrides && familyIDs == other.familyIDs && defaultTime == other.defaultTime
           && includeNewContacts == other.includeNewContacts && zone == other.zone && locale == other.locale
           && year == other.year && settings == other.settings && target == other.target
           && calendarChanges == other.calendarChanges;
}

void CalendarLink::sync()
{
    if (!checkAccess())
        return;
    AppStore* store = m_deps.store ? m_deps.store() : nullptr;
    EventStore& events = *m_deps.events;
    const QMap<QString, QString> storedMap = readMap();
    const std::optional<QString> storedCalendar = mapCalendar();
    QMap<QString, QString> map = storedMap;
    const std::optional<EventCalendar> target = store ? targetCalendar() : std::nullopt;
    if (!target) {
        removeMappedEvents(map);
        writeMap(map, map.isEmpty() ? std::nullopt : storedCalendar);
        return;
    }
    setLastError(std::nullopt);
    // A fresh look at the folders: what other programs changed since the last pass is taken in now.
    events.commit();
    const QString& here = target->identifier;
    // Where the events of the stored map are; a map from before this was kept names none.
    const QString mappedCalendar = storedCalendar.value_or(QString());
    QMap<QString, QString> leftovers = readLeftovers();
    const QMap<QString, QString> storedLeftovers = leftovers;

    const Calendar calendar = store->calendar();
    const QDateTime now = store->now();
    const std::optional<qint64> thisYear = calendar.components(now).year;
    PassInputs inputs{store->contacts(), store->overrides(), store->familyIDs(), store->settings().defaultTime,
                      store->settings().includeNewContactsByDefault, calendar.timeZone().id(),
                      calendar.locale().name(), thisYear, m_settings, here, events.changesSeen(here)};
    if (leftovers.isEmpty() && m_lastQuietPass && m_lastQuietPass->same(inputs))
        return;
    m_lastQuietPass.reset();
    const QList<int> alarms = m_settings.remindDayBefore ? QList<int>{dayBeforeAlarmOffset} : QList<int>{};
    QSet<QString> seen;
    seen.reserve(store->contacts().size());
    // Worked out once per pass: a start per birthday day, a time text per send time.
    QHash<qint64, std::optional<QDateTime>> starts;
    QHash<SendTime, QString> times;
    // The map is written as the pass goes, so a pass cut short (a kill, a logout) leaves it true.
    int unsaved = 0;
    const auto saveProgress = [&] {
        if (++unsaved < progressBatch)
            return;
        unsaved = 0;
        writeMap(map, here);
        writeLeftovers(leftovers);
    };
    bool stopped = false;

    for (const BirthdayContact& person : store->contacts()) {
        if (stopRequested()) {
            stopped = true;
            break;
        }
        if (!person.birthday.hasMonthAndDay())
            continue;

        // A February 29 birthday shows on February 28 every year. The series starts last year so this
        // year's occurrence exists even after the day has passed. A day that does not exist gives no event.
        const qint64 month = *person.birthday.month;
        const qint64 day = month == 2 ? std::min<qint64>(*person.birthday.day, 28) : *person.birthday.day;
        const qint64 dayKey = month * 100 + day;
        auto startAt = starts.find(dayKey);
        if (startAt == starts.end())
            startAt = starts.insert(dayKey, thisYear ? calendar.date(*thisYear - 1, month, day) : std::nullopt);
        if (!*startAt)
            continue;
        const QDateTime& start = **startAt;
        seen.insert(person.id);

        std::optional<CalendarEvent> existing;
        const auto mapped = std::as_const(map).find(person.id);
        const bool isMapped = mapped != map.constEnd();
        if (isMapped) {
            existing = events.event(*mapped, here);
            if (!existing && mappedCalendar != here) {
                // The event lives in a calendar the mirror no longer writes to. The person gets an event
                // here all the same; one that cannot leave yet is removed by later passes.
                const QString oldCalendar = mappedCalendar;
                if (removeOwnEvent(*mapped, oldCalendar) == Removal::failed) {
                    const std::optional<CalendarEvent> old =
                        oldCalendar.isEmpty() ? events.event(*mapped) : events.event(*mapped, oldCalendar);
                    leftovers.insert(person.id, (old ? old->calendarIdentifier : oldCalendar) + QLatin1Char('/') + *mapped);
                }
            }
        }
        QString ownIdentifier;
        if (!existing) {
            // Made by an earlier pass that ended before it could write the map.
            ownIdentifier = eventIdentifierFor(person.id);
            existing = events.event(ownIdentifier, here);
        }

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

        // Texts compare as they read back from the file, where libical may have dropped characters.
        const auto sameText = [](const QString& stored, const QString& wanted) {
            return stored == wanted || stored == EventStore::storedText(wanted);
        };
        if (existing && sameText(existing->title, title) && existing->notes && sameText(*existing->notes, notes)
            && (existing->start == start || calendar.daysBetween(existing->start, start) == 0)
            && existing->alarmOffsets == alarms) {
            if (!isMapped || *mapped != existing->identifier) {
                map.insert(person.id, existing->identifier);
                saveProgress();
            }
            continue;
        }

        CalendarEvent event = existing.value_or(CalendarEvent{});
        event.calendarIdentifier = here;
        event.title = title;
        event.notes = notes;
        event.allDay = true;
        event.start = start;
        const QUrl url(QStringLiteral("quellory://birthday/") + person.id, QUrl::StrictMode);
        event.url = url.isValid() ? std::optional<QString>(url.toString()) : std::nullopt;
        event.hasRecurrenceRules = true;
        event.alarmOffsets = alarms;
        if (ownIdentifier.isEmpty() && event.identifier.isEmpty())
            ownIdentifier = eventIdentifierFor(person.id);
        if (const std::optional<QString> error = events.saveEvent(event, ownIdentifier)) {
            setLastError(*error);
            continue;
        }
        if (event.identifier.isEmpty())
            map.remove(person.id);
        else
            map.insert(person.id, event.identifier);
        saveProgress();
    }

    // A pass cut short has not seen everyone: nothing is stale yet.
    if (!stopped) {
        QStringList stale;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!seen.contains(it.key()))
                stale.append(it.key());
        }
        for (const QString& id : stale) {
            const QString event = map.value(id);
            Removal removal = removeOwnEvent(event, here);
            if (removal == Removal::gone && !mappedCalendar.isEmpty() && mappedCalendar != here)
                removal = removeOwnEvent(event, mappedCalendar);
            if (removal != Removal::failed)
                map.remove(id); // else kept so the next pass tries again
        }
    }

    // Old events left in a calendar the mirror no longer writes to: tried again on every pass.
    QStringList leftNames;
    QString leftIn;
    QString leftReason;
    for (auto it = leftovers.begin(); it != leftovers.end();) {
        const QString oldCalendar = it.value().section(QLatin1Char('/'), 0, 0);
        const QString identifier = it.value().section(QLatin1Char('/'), 1);
        const std::optional<CalendarEvent> old = events.event(identifier, oldCalendar);
        std::optional<QString> failure;
        if (old && oldCalendar != here)
            failure = events.removeEvent(identifier, oldCalendar);
        if (!failure) {
            it = leftovers.erase(it);
            continue;
        }
        const BirthdayContact* person = nullptr;
        for (const BirthdayContact& each : store->contacts()) {
            if (each.id == it.key()) {
                person = &each;
                break;
            }
        }
        leftNames.append(person ? person->fullName : old->title);
        if (leftIn.isEmpty()) {
            const std::optional<EventCalendar> where = events.calendar(oldCalendar);
            leftIn = where ? where->title : oldCalendar;
            leftReason = *failure;
        }
        ++it;
    }
    if (!leftNames.isEmpty())
        setLastError(QStringLiteral("Couldn't remove the old birthday events of %1 from “%2”: %3")
                         .arg(QLocale().createSeparatedList(leftNames), leftIn, leftReason));

    events.commit();
    if (map != storedMap || (storedCalendar != here && !map.isEmpty()))
        writeMap(map, map.isEmpty() ? std::nullopt : std::optional<QString>(here));
    if (leftovers != storedLeftovers)
        writeLeftovers(leftovers);
    if (!stopped && !m_lastError && leftovers.isEmpty())
        m_lastQuietPass = std::move(inputs);
}

namespace {

// What other apps write in a birthday event's title, lower-cased: "🎂 Hana Kim (1990)", "Geburtstag
// Jürgen Groß", "Anniversaire de Léa", "Cumpleaños de Ana".
const QString birthdayWords = QStringLiteral(
    "birthday|b-?day|geburtstag|anniversaire|cumpleaños|compleanno|verjaardag|aniversário|födelsedag|fødselsdag|"
    "syntymäpäivä|urodziny|narozeniny|день рождения|🎂");

// Public holidays named after someone's birthday; a contact with that given name is not meant.
const QStringList holidayTitles = {
    QStringLiteral("queen's birthday"), QStringLiteral("king's birthday"), QStringLiteral("queen's official birthday"),
    QStringLiteral("king's official birthday"), QStringLiteral("the queen's birthday"), QStringLiteral("the king's birthday"),
    QStringLiteral("emperor's birthday"), QStringLiteral("the emperor's birthday"), QStringLiteral("buddha's birthday"),
    QStringLiteral("washington's birthday"), QStringLiteral("lincoln's birthday"),
};

// A name says whose birthday a title is when it stands right beside the birthday word, as a whole word:
// "Ann's birthday", "Ann Lee birthday", "Birthday of Ann", "Geburtstag Ann", "🎂 Ann (1990)", "Ann's 40th
// birthday". A name elsewhere in the title ("… Birthday in Puerto Rico") names something else.
QRegularExpression namePattern(const QString& lowerName)
{
    const QString name = QRegularExpression::escape(lowerName);
    const QString words = QStringLiteral("(?:") + birthdayWords + QLatin1Char(')');
    const QString pattern =
        QStringLiteral("(?<![\\p{L}\\p{N}])") + name
        + QStringLiteral("(?:['’]s?)?\\s*(?:\\(\\d{4}\\)\\s*)?(?:\\d+(?:st|nd|rd|th|\\.)?\\s+)?[-:,]?\\s*") + words
        + QStringLiteral("|") + words
        + QStringLiteral("\\s*(?:(?:of|von|de|di|van|for|:|-|–|,)\\s*)?") + name + QStringLiteral("(?![\\p{L}\\p{N}])");
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

struct Candidate {
    QString title; // lower-cased
    int month = 0;
    int day = 0;
};

} // namespace

QFuture<QMap<QString, LocalBirthday>> CalendarLink::findBirthdaysInBackground(const QList<RawContact>& contacts)
{
    using Result = QMap<QString, LocalBirthday>;
    AppStore* store = m_deps.store ? m_deps.store() : nullptr;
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
    return QtConcurrent::run([=] {
        PrivacyConsents unused{QString()};
        EventStore events(root, unused, zone);
        const Calendar calendar(zone, locale);
        const QDateTime end = now.toTimeZone(zone).addYears(1);
        if (!end.isValid())
            return Result();
        return search(events.events(now, end), calendar, own, skipped, contacts);
    });
}

QSet<QString> CalendarLink::ownEventIdentifiers() const
{
    QSet<QString> own;
    for (const QString& identifier : readMap())
        own.insert(identifier);
    return own;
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

QMap<QString, LocalBirthday> CalendarLink::search(const QList<CalendarEvent>& events, const Calendar& calendar,
                                                  const QSet<QString>& ownEvents, const QSet<QString>& skippedCalendars,
                                                  const QList<RawContact>& contacts)
{
    QMap<QString, LocalBirthday> result;
    const QRegularExpression birthday(birthdayWords, QRegularExpression::UseUnicodePropertiesOption);
    QList<Candidate> candidates;
    for (const CalendarEvent& event : events) {
        const QString title = event.title.toLower();
        if (event.title.isEmpty() || event.identifier.isEmpty() || event.calendarIdentifier.isEmpty()
            || !title.contains(birthday) || ownEvents.contains(event.identifier)
            || event.identifier.startsWith(QLatin1String("quellory-birthday-"))
            || skippedCalendars.contains(event.calendarIdentifier) || holidayTitles.contains(title.trimmed()))
            continue;
        const DateComponents date = calendar.components(event.start);
        if (date.month && date.day)
            candidates.append({title, static_cast<int>(*date.month), static_cast<int>(*date.day)});
    }

    for (const RawContact& contact : contacts) {
        const QString given = contact.givenName.trimmed().toLower();
        if (given.isEmpty())
            continue;
        const QString full = contact.fullName.trimmed().toLower();
        const QRegularExpression byFull = full.isEmpty() ? QRegularExpression() : namePattern(full);
        const QRegularExpression byGiven = namePattern(given);
        // The given name alone is taken only when one candidate holds it at all (as a word, anywhere).
        const QRegularExpression givenWord(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(given)
                                               + QStringLiteral("(?![\\p{L}\\p{N}])"),
                                           QRegularExpression::UseUnicodePropertiesOption);
        const auto holdsGiven = [&givenWord](const Candidate& each) { return givenWord.match(each.title).hasMatch(); };
        const bool givenIsUnique = std::count_if(candidates.cbegin(), candidates.cend(), holdsGiven) == 1;
        for (const Candidate& candidate : candidates) {
            if ((!full.isEmpty() && byFull.match(candidate.title).hasMatch())
                || (givenIsUnique && byGiven.match(candidate.title).hasMatch())) {
                result.insert(contact.id, LocalBirthday{candidate.month, candidate.day, std::nullopt});
                break;
            }
        }
    }
    return result;
}

QMap<QString, LocalBirthday> CalendarLink::findBirthdays(const QList<RawContact>& contacts) const
{
    AppStore* store = m_deps.store ? m_deps.store() : nullptr;
    if (!fullAccess() || !store)
        return {};
    const Calendar calendar = store->calendar();
    const QDateTime now = store->now();
    const QDateTime end = now.toTimeZone(calendar.timeZone()).addYears(1);
    if (!end.isValid())
        return {};
    return search(m_deps.events->events(now, end), calendar, ownEventIdentifiers(), calendarsNotSearched(), contacts);
}
