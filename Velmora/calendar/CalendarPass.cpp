/*
 * Mirrors a list of people into one calendar as all-day events and keeps a record of what it
 * wrote, in a file of its own. The record holds a map from person to event identifier in the map's
 * calendar, and a set of old events (calendar/identifier locations mapped to their person) that
 * still have to go. run picks the target calendar, finding or making the app's own calendar if
 * needed, and then either mirrors into it or removes everything recorded. Both paths check for a
 * stop request between people, save the record every few changes, and skip a pass when nothing has
 * changed since the last complete one.
 */
#include "calendar/CalendarPass.h"

#include "platform/CalendarEvent.h"
#include "platform/EventStore.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

namespace {

// A location is the calendar and the identifier joined by '/'. calendarOf takes the text before
// the first '/' and identifierOf takes everything after it, so "cal1/ev-a" splits into "cal1" and
// "ev-a".
QString location(const QString& calendar, const QString& identifier)
{
    return calendar + QLatin1Char('/') + identifier;
}

QString calendarOf(const QString& location)
{
    return location.section(QLatin1Char('/'), 0, 0);
}

QString identifierOf(const QString& location)
{
    return location.section(QLatin1Char('/'), 1);
}

} // namespace

// The identifier is the prefix plus the first 32 hex digits of the SHA-256 of the contact
// identifier. The same contact always gets the same identifier, so a pass can find an event that
// an earlier pass wrote but never recorded.
QString CalendarPass::eventIdentifierFor(const QString& contactID)
{
    // Hashed: the identifier names the event's file, and a contact identifier comes from outside.
    const QByteArray digest = QCryptographicHash::hash(contactID.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(eventIdentifierPrefix) + QString::fromLatin1(digest.left(32));
}

QString CalendarPass::recordFileBeside(const UserDefaults& defaults)
{
    // The record file sits in the same directory as the defaults file.
    return QFileInfo(defaults.filePath()).path() + QStringLiteral("/calendar-events.json");
}

CalendarPass::CalendarPass(UserDefaults& defaults, QString recordFile, QString calendarsRoot,
                           PrivacyConsents& consents, std::function<bool()> stopRequested)
    : m_defaults(defaults)
    , m_recordFile(std::move(recordFile))
    , m_root(std::move(calendarsRoot))
    , m_consents(consents)
    , m_stopRequested(std::move(stopRequested))
{
}

CalendarPass::~CalendarPass() = default;

void CalendarPass::stop()
{
    m_stop.store(true);
}

bool CalendarPass::stopNow() const
{
    // Either stop() or the callback given to the constructor ends the pass at its next check.
    return m_stop.load() || (m_stopRequested && m_stopRequested());
}

EventStore& CalendarPass::events()
{
    // The store is made on first use. Its zone callback reads m_zone each time it is called, so
    // the zone of the running job applies.
    if (!m_events)
        m_events = std::make_unique<EventStore>(m_root, m_consents, [this] { return m_zone; });
    return *m_events;
}

UserDefaults& CalendarPass::recordStore()
{
    if (!m_recordStore)
        m_recordStore = std::make_unique<UserDefaults>(m_recordFile);
    return *m_recordStore;
}

QSet<QString> CalendarPass::recordedEventIdentifiers() const
{
    // The saved copy is taken under the lock, and the loop below then runs without holding it.
    Record record;
    {
        QMutexLocker lock(&m_savedMutex);
        record = m_saved;
    }
    QSet<QString> identifiers;
    for (const QString& identifier : std::as_const(record.map))
        identifiers.insert(identifier);
    // The old events are keyed by location, so only the identifier part is taken.
    for (auto it = record.oldEvents.constBegin(); it != record.oldEvents.constEnd(); ++it)
        identifiers.insert(identifierOf(it.key()));
    return identifiers;
}

CalendarPass::Record CalendarPass::readRecord(const UserDefaults& store)
{
    Record record;
    // A missing key reads as an empty map or an empty string.
    record.map = store.stringMap(QString::fromLatin1(mapKey)).value_or(QMap<QString, QString>());
    record.mapCalendar = store.string(QString::fromLatin1(mapCalendarKey)).value_or(QString());
    record.oldEvents = store.stringMap(QString::fromLatin1(oldEventsKey)).value_or(QMap<QString, QString>());
    const QMap<QString, QString> leftovers =
        store.stringMap(QString::fromLatin1(leftoversKey)).value_or(QMap<QString, QString>());
    for (auto it = leftovers.constBegin(); it != leftovers.constEnd(); ++it)
        record.oldEvents.insert(it.value(), it.key());
    return record;
}

void CalendarPass::loadRecord()
{
    // The record is read only once for each pass object, and later calls work on the copy in
    // memory.
    if (m_record)
        return;
    UserDefaults& store = recordStore();
    m_record = readRecord(store);
    {
        QMutexLocker lock(&m_savedMutex);
        m_saved = *m_record;
    }
    // A record an earlier version kept in the app's defaults moves here: written here first, then dropped
    // there, so a kill in between leaves it in both and the next start finishes the move.
    const QStringList keys{QString::fromLatin1(mapKey), QString::fromLatin1(mapCalendarKey),
                           QString::fromLatin1(oldEventsKey), QString::fromLatin1(leftoversKey)};
    if (std::any_of(keys.cbegin(), keys.cend(), [this](const QString& key) { return m_defaults.contains(key); })) {
        const Record earlier = readRecord(m_defaults);
        // A map from the defaults is taken only if this file has none. Its old events are merged
        // in either way.
        if (m_record->map.isEmpty()) {
            m_record->map = earlier.map;
            m_record->mapCalendar = earlier.mapCalendar;
        }
        m_record->oldEvents.insert(earlier.oldEvents);
        {
            QMutexLocker lock(&m_savedMutex);
            // Emptying the saved copy makes saveRecord see a difference and write the merged
            // record before the defaults keys are dropped.
            m_saved = {};
        }
        saveRecord();
        UserDefaults::WriteBatch batch(m_defaults);
        for (const QString& key : keys)
            m_defaults.remove(key);
    }
    // The flag is set if the map or the old events hold anything.
    m_mayHaveEvents.store(!m_record->map.isEmpty() || !m_record->oldEvents.isEmpty());
}

// The three parts land in one write: a kill between them must not leave an event in no part of it.
void CalendarPass::saveRecord()
{
    const Record& record = *m_record;
    // The write is skipped when nothing changed since the last save, unless a leftovers key is
    // still present and has to be removed.
    if (record == m_saved && !recordStore().contains(QString::fromLatin1(leftoversKey)))
        return;
    UserDefaults& store = recordStore();
    {
        UserDefaults::WriteBatch batch(store);
        // An empty map removes both its key and its calendar key, so a calendar is never stored
        // without a map.
        if (record.map.isEmpty()) {
            store.remove(QString::fromLatin1(mapKey));
            store.remove(QString::fromLatin1(mapCalendarKey));
        } else {
            store.setStringMap(QString::fromLatin1(mapKey), record.map);
            store.setString(QString::fromLatin1(mapCalendarKey), record.mapCalendar);
        }
        if (record.oldEvents.isEmpty())
            store.remove(QString::fromLatin1(oldEventsKey));
        else
            store.setStringMap(QString::fromLatin1(oldEventsKey), record.oldEvents);
        // The leftovers key is always dropped, because its entries now live among the old events.
        store.remove(QString::fromLatin1(leftoversKey));
    }
    QMutexLocker lock(&m_savedMutex);
    m_saved = record;
    m_mayHaveEvents.store(!record.map.isEmpty() || !record.oldEvents.isEmpty());
}

// Removes one of the mirror's events from its calendar (from any calendar when that is not known).
CalendarPass::Removal CalendarPass::remove(const QString& identifier, const QString& calendar, QString* failure)
{
    EventStore& store = events();
    // An empty calendar means the event is searched for in every calendar.
    const std::optional<CalendarEvent> event = calendar.isEmpty() ? store.event(identifier) : store.event(identifier, calendar);
    // An event that no longer exists counts as gone, so the caller drops it from the record like a
    // removed one.
    if (!event)
        return Removal::gone;
    if (const std::optional<QString> error = store.removeEvent(identifier, event->calendarIdentifier)) {
        if (failure)
            *failure = *error;
        return Removal::failed;
    }
    return Removal::removed;
}

CalendarPass::Result CalendarPass::run(const Job& job)
{
    // The zone is set before the store can be made or used, so its events are read and written in
    // this job's zone.
    m_zone = job.zone;
    loadRecord();
    Result found;
    // found collects the own calendar's identifier, or the error from making it, even when no
    // target results.
    const std::optional<QString> here = targetOf(job, found);
    // Without a target, everything recorded is removed.
    Result result = here ? mirror(job, *here) : removeAll();
    result.ownCalendar = found.ownCalendar;
    result.ownCalendarError = found.ownCalendarError;
    return result;
}

std::optional<QString> CalendarPass::targetOf(const Job& job, Result& result)
{
    // A picked calendar is used only while the store still has it. If it is missing and the job
    // does not ask for the own calendar, the result is none, and run then removes everything.
    EventStore& store = events();
    if (!job.target.isEmpty() && store.calendar(job.target))
        return job.target;
    if (!job.own)
        return std::nullopt;
    const QList<EventCalendar> all = store.calendars();
    for (const EventCalendar& calendar : all) {
        // The first calendar with the own title is reused, so a second one is not made while one
        // exists.
        if (calendar.title == QLatin1String(ownCalendarTitle)) {
            result.ownCalendar = calendar.identifier;
            return calendar.identifier;
        }
    }
    const QList<CalendarSource> sources = store.sources();
    // The source for a new calendar is chosen in order: the first CalDAV source whose lower-cased
    // title contains the literal below, then the source of the default calendar for new events,
    // then the first local source.
    std::optional<CalendarSource> source;
    for (const CalendarSource& candidate : sources) {
        if (candidate.kind == CalendarSource::Kind::calDAV && candidate.title.toLower().contains(QLatin1String("icloud"))) {
            source = candidate;
            break;
        }
    }
    if (!source) {
        if (const std::optional<EventCalendar> fallback = store.defaultCalendarForNewEvents())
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
    const EventStore::NewCalendar made = store.saveCalendar(QString::fromLatin1(ownCalendarTitle), QStringLiteral("#FF5973"), *source);
    // When the calendar cannot be made, no target results, so run removes everything and reports
    // the error as ownCalendarError.
    if (!made.calendar) {
        result.ownCalendarError = QStringLiteral("Couldn't make the calendar: ") + made.error;
        return std::nullopt;
    }
    result.ownCalendar = made.calendar->identifier;
    return made.calendar->identifier;
}

CalendarPass::Result CalendarPass::removeAll()
{
    Result result;
    result.removal = true;
    // The quiet state is dropped, so the next mirror pass cannot be skipped.
    m_quiet.reset();
    EventStore& store = events();
    // The commit gives a fresh look at the folders before any removals.
    store.commit();
    Record& record = *m_record;
    int unsaved = 0;
    const auto progress = [&] {
        // The record is saved after every progressBatch changes, so a stop or a kill loses at most
        // that many updates.
        if (++unsaved >= progressBatch) {
            unsaved = 0;
            saveRecord();
        }
    };
    // By key, not by iterator: each save shares the maps with the saved copy.
    for (const QString& person : record.map.keys()) {
        if (stopNow()) {
            result.stopped = true;
            break;
        }
        // One that could not be removed stays recorded, or it would stay in its calendar unknown for good.
        if (remove(record.map.value(person), record.mapCalendar) == Removal::failed)
            continue;
        record.map.remove(person);
        progress();
    }
    for (const QString& old : record.oldEvents.keys()) {
        // A stop already seen in the first loop ends this one without asking again.
        if (result.stopped || stopNow()) {
            result.stopped = true;
            break;
        }
        if (remove(identifierOf(old), calendarOf(old)) == Removal::failed)
            continue;
        record.oldEvents.remove(old);
        progress();
    }
    // The final save records whatever was removed since the last batch save.
    store.commit();
    saveRecord();
    return result;
}

CalendarPass::Result CalendarPass::mirror(const Job& job, const QString& here)
{
    Result result;
    EventStore& store = events();
    Record& record = *m_record;
    // A fresh look at the folders: what other programs changed since the last pass is taken in now.
    store.commit();
    // A pass is skipped only when the target, the inputs and the store's change count are all the
    // same as after the last complete pass, and no old events are left.
    if (m_quiet && m_quiet->target == here && m_quiet->inputs == job.inputs && record.oldEvents.isEmpty()
        && store.changesSeen(here) == m_quiet->changes)
        return result;
    m_quiet.reset();
    if (!m_cleaned.contains(here)) {
        // Unfinished writes are cleared once per calendar for each pass object.
        store.removeUnfinishedWrites(here);
        m_cleaned.insert(here);
    }

    // Another calendar than the map's: its events become old ones, each to go once its person has an
    // event here. Saved before anything is written here, so no stop can leave an event unrecorded.
    if (record.mapCalendar != here) {
        QMap<QString, QString> kept;
        for (auto it = record.map.constBegin(); it != record.map.constEnd(); ++it) {
            QString calendar = record.mapCalendar;
            if (calendar.isEmpty()) {
                // A map from before its calendar was recorded: the event is wherever it is.
                const std::optional<CalendarEvent> event = store.event(it.value());
                if (!event)
                    continue;
                calendar = event->calendarIdentifier;
            }
            if (calendar == here)
                kept.insert(it.key(), it.value());
            else
                record.oldEvents.insert(location(calendar, it.value()), it.key());
        }
        record.map = kept;
        record.mapCalendar = here;
        saveRecord();
    }
    // oldOf groups the old locations by person, so each person's old events can be settled
    // together.
    QHash<QString, QStringList> oldOf;
    for (auto it = record.oldEvents.constBegin(); it != record.oldEvents.constEnd(); ++it)
        oldOf[it.value()].append(it.key());

    QString oldFailure;
    QStringList failedOld;
    // A person's old events go once their event here is there; the one that is that event stays.
    const auto settleOld = [&](const QString& person) {
        const auto found = oldOf.find(person);
        if (found == oldOf.end())
            return false;
        bool changed = false;
        const QString live = record.map.value(person);
        for (const QString& old : std::as_const(*found)) {
            const QString calendar = calendarOf(old);
            // An old entry that is the live event itself, with the same calendar and identifier,
            // is only dropped from the record and not removed from the calendar.
            if (calendar != here || identifierOf(old) != live) {
                QString failure;
                if (remove(identifierOf(old), calendar, &failure) == Removal::failed) {
                    if (oldFailure.isEmpty())
                        oldFailure = failure;
                    failedOld.append(old);
                    continue;
                }
            }
            record.oldEvents.remove(old);
            changed = true;
        }
        // Erasing the group means each person's old events are settled at most once per pass.
        oldOf.erase(found);
        return changed;
    };

    // Texts compare as they read back from the file, where libical may have dropped characters.
    const auto sameText = [](const QString& stored, const QString& wanted) {
        return stored == wanted || stored == EventStore::storedText(wanted);
    };
    int unsaved = 0;
    const auto progress = [&] {
        if (++unsaved >= progressBatch) {
            unsaved = 0;
            saveRecord();
        }
    };

    QSet<QString> seen;
    seen.reserve(job.people.size());
    // People are handled in the job's order, and a stop leaves the rest for the next pass.
    for (const Person& person : job.people) {
        if (stopNow()) {
            result.stopped = true;
            break;
        }
        seen.insert(person.id);

        std::optional<CalendarEvent> existing;
        const auto mapped = std::as_const(record.map).find(person.id);
        const bool isMapped = mapped != record.map.constEnd();
        if (isMapped)
            existing = store.event(*mapped, here);
        QString ownIdentifier;
        if (!existing) {
            // Made by an earlier pass that ended before it could write the record, or left here by a
            // switch away and back.
            ownIdentifier = eventIdentifierFor(person.id);
            existing = store.event(ownIdentifier, here);
        }

        // An event counts as unchanged only if its title, its notes (which must be present), its
        // start date in the job's zone and its alarms all match. Such an event is not written
        // again.
        if (existing && sameText(existing->title, person.title) && existing->notes
            && sameText(*existing->notes, person.notes) && existing->start.date() == person.start.toTimeZone(job.zone).date()
            && existing->alarmOffsets == job.alarms) {
            bool changed = false;
            // The map is corrected when the event was found through the derived identifier or is
            // recorded under another identifier.
            if (!isMapped || *mapped != existing->identifier) {
                record.map.insert(person.id, existing->identifier);
                changed = true;
            }
            if (settleOld(person.id) || changed)
                progress();
            continue;
        }

        // Starting from the existing event keeps its identifier and any field not set below.
        CalendarEvent event = existing.value_or(CalendarEvent{});
        event.calendarIdentifier = here;
        event.title = person.title;
        event.notes = person.notes;
        event.allDay = true;
        event.start = person.start;
        event.url = person.url;
        event.hasRecurrenceRules = true;
        event.alarmOffsets = job.alarms;
        // A new event gets the derived identifier, while an existing one keeps its own.
        if (ownIdentifier.isEmpty() && event.identifier.isEmpty())
            ownIdentifier = eventIdentifierFor(person.id);
        if (const std::optional<QString> error = store.saveEvent(event, ownIdentifier)) {
            // The person keeps any event they had, here or where the mirror wrote before.
            result.error = *error;
            continue;
        }
        // A save that leaves the identifier empty takes the person out of the map instead of
        // recording an empty identifier.
        if (event.identifier.isEmpty())
            record.map.remove(person.id);
        else
            record.map.insert(person.id, event.identifier);
        settleOld(person.id);
        progress();
    }

    // A pass cut short has not seen everyone: nothing is stale yet.
    if (!result.stopped) {
        // Each recorded person missing from this job has their event removed here, and is dropped
        // from the map unless the removal failed.
        for (const QString& person : record.map.keys()) {
            // A failure is kept so the next pass tries again.
            if (!seen.contains(person) && remove(record.map.value(person), here) != Removal::failed)
                record.map.remove(person);
        }
        // Old events of people who are no longer mirrored; those of people whose event here could not be
        // made stay until it can.
        const QStringList people = oldOf.keys();
        for (const QString& person : people) {
            if (!seen.contains(person))
                settleOld(person);
        }
    }

    if (!failedOld.isEmpty()) {
        QHash<QString, QString> names;
        for (const Person& person : job.people)
            names.insert(person.id, person.name);
        QStringList left;
        for (const QString& old : std::as_const(failedOld)) {
            // The name comes from the job, then from the event's title, and finally falls back to
            // the person's identifier. Each name is listed once.
            QString name = names.value(record.oldEvents.value(old));
            if (name.isEmpty()) {
                const std::optional<CalendarEvent> event = store.event(identifierOf(old), calendarOf(old));
                name = event ? event->title : record.oldEvents.value(old);
            }
            if (!left.contains(name))
                left.append(name);
        }
        // Only the calendar of the first failure is named in the message.
        const std::optional<EventCalendar> where = store.calendar(calendarOf(failedOld.first()));
        const QString leftIn = where ? where->title : calendarOf(failedOld.first());
        // An error about old events replaces any save error set earlier in the pass.
        result.error = QStringLiteral("Couldn't remove the old birthday events of %1 from “%2”: %3")
                           .arg(QLocale().createSeparatedList(left), leftIn, oldFailure);
    }

    store.commit();
    saveRecord();
    // The quiet state is kept only after a pass that finished without a stop or an error, so any
    // other pass is never skipped next time.
    if (!result.stopped && !result.error)
        m_quiet = Quiet{here, job.inputs, store.changesSeen(here)};
    return result;
}
