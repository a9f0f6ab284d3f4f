#include "platform/EventStore.h"

#include "platform/PrivacyConsents.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QUuid>

#include <libical/ical.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr qint64 maxEventFileBytes = 1 << 20;
constexpr qint64 maxMetadataBytes = 4096;
constexpr int maxRecurrenceSteps = 5000;
constexpr int maxOccurrencesPerEvent = 400;
constexpr int maxWindowYears = 2;

const QString localSourceTitle = QStringLiteral("On This Computer");

struct Stamp {
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    mode_t mode = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

std::optional<Stamp> stampOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Stamp{static_cast<quint64>(info.st_ino), static_cast<qint64>(info.st_size),
                 info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                 info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec, info.st_mode};
}

// A FIFO or device named like a calendar file must not block the app, and a huge file must not fill memory.
std::optional<QByteArray> readSmallRegularFile(const QString& path, qint64 maxBytes)
{
    PrivateFile::Read read = PrivateFile::readRegularFile(path, maxBytes, PrivateFile::Links::refuse);
    if (read.status != PrivateFile::Status::ok)
        return std::nullopt;
    return std::move(read.bytes);
}

QString firstLine(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).section(QLatin1Char('\n'), 0, 0).trimmed();
}

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

QString text(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// How a DTSTART's wall time is to be read.
struct TimeBasis {
    enum class Kind { date, utc, zoned, floating } kind = Kind::floating;
    QTimeZone zone;
};

// The TZID as written names the zone (libical may have swapped in a built-in zone under a name of its own,
// or none when the file carries no VTIMEZONE); an IANA name is all Qt needs.
TimeBasis basisOf(const icaltimetype& time, icalproperty* property)
{
    if (time.is_date)
        return {TimeBasis::Kind::date, {}};
    if (icaltime_is_utc(time))
        return {TimeBasis::Kind::utc, QTimeZone::utc()};
    QByteArray tzid;
    if (property) {
        if (icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER))
            tzid = icalparameter_get_tzid(parameter);
    }
    if (!tzid.isEmpty()) {
        const QTimeZone zone(tzid.trimmed());
        if (zone.isValid())
            return {TimeBasis::Kind::zoned, zone};
    }
    return {TimeBasis::Kind::floating, {}};
}

QDateTime toDateTime(const icaltimetype& time, const TimeBasis& basis, const QTimeZone& localZone)
{
    const QDate date(time.year, time.month, time.day);
    if (!date.isValid())
        return {};
    if (basis.kind == TimeBasis::Kind::date)
        return QDateTime(date, QTime(0, 0), localZone);
    const QTime clock(time.hour, time.minute, time.second);
    if (!clock.isValid())
        return {};
    switch (basis.kind) {
    case TimeBasis::Kind::utc:
    case TimeBasis::Kind::zoned:
        return QDateTime(date, clock, basis.zone).toTimeZone(localZone);
    default:
        return QDateTime(date, clock, localZone);
    }
}

// One event file as read: the event and what expanding its repetitions needs.
struct Parsed {
    CalendarEvent event;
    icaltimetype dtstart{};
    TimeBasis basis;
    std::optional<icalrecurrencetype> rule;
    QList<QDateTime> exceptions;
};

icalcomponent* firstEvent(icalcomponent* root)
{
    if (!root)
        return nullptr;
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT)
        return root;
    return icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
}

std::shared_ptr<Parsed> parseEvent(const QByteArray& bytes, const QString& calendarID, const QTimeZone& zone)
{
    Component root(icalparser_parse_string(bytes.constData()));
    icalcomponent* vevent = firstEvent(root.get());
    if (!vevent)
        return nullptr;
    auto parsed = std::make_shared<Parsed>();
    CalendarEvent& event = parsed->event;
    event.identifier = text(icalcomponent_get_uid(vevent));
    if (event.identifier.isEmpty())
        return nullptr;
    event.calendarIdentifier = calendarID;
    event.title = text(icalcomponent_get_summary(vevent));
    if (icalcomponent_get_first_property(vevent, ICAL_DESCRIPTION_PROPERTY))
        event.notes = text(icalcomponent_get_description(vevent));
    parsed->dtstart = icalcomponent_get_dtstart(vevent);
    if (icaltime_is_null_time(parsed->dtstart))
        return nullptr;
    parsed->basis = basisOf(parsed->dtstart, icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY));
    parsed->dtstart.zone = nullptr; // the zone object belongs to the component freed below
    event.allDay = parsed->basis.kind == TimeBasis::Kind::date;
    event.start = toDateTime(parsed->dtstart, parsed->basis, zone);
    if (!event.start.isValid())
        return nullptr;
    if (icalproperty* url = icalcomponent_get_first_property(vevent, ICAL_URL_PROPERTY))
        event.url = text(icalproperty_get_url(url));
    if (icalproperty* rrule = icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY)) {
        event.hasRecurrenceRules = true;
        parsed->rule = icalproperty_get_rrule(rrule);
    }
    for (icalproperty* exdate = icalcomponent_get_first_property(vevent, ICAL_EXDATE_PROPERTY); exdate;
         exdate = icalcomponent_get_next_property(vevent, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype time = icalproperty_get_exdate(exdate);
        const QDateTime at = toDateTime(time, basisOf(time, exdate), zone);
        if (at.isValid())
            parsed->exceptions.append(at);
    }
    for (icalcomponent* alarm = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(vevent, ICAL_VALARM_COMPONENT)) {
        icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!trigger)
            continue;
        const icaltriggertype value = icalproperty_get_trigger(trigger);
        if (!icaltime_is_null_time(value.time)) {
            const QDateTime at = toDateTime(value.time, basisOf(value.time, trigger), zone);
            if (at.isValid())
                event.alarmOffsets.append(static_cast<int>(event.start.secsTo(at)));
        } else {
            event.alarmOffsets.append(icaldurationtype_as_int(value.duration));
        }
    }
    return parsed;
}

icaltimetype icalDate(const QDate& date)
{
    icaltimetype time = icaltime_null_date();
    time.year = date.year();
    time.month = date.month();
    time.day = date.day();
    time.is_date = 1;
    return time;
}

void removeAll(icalcomponent* component, icalproperty_kind kind)
{
    while (icalproperty* property = icalcomponent_get_first_property(component, kind)) {
        icalcomponent_remove_property(component, property);
        icalproperty_free(property);
    }
}

// Writes the event's fields into the VEVENT, leaving every property it does not own as it was.
void applyEvent(icalcomponent* vevent, const CalendarEvent& event, const QTimeZone& zone)
{
    icalcomponent_set_summary(vevent, event.title.toUtf8().constData());
    removeAll(vevent, ICAL_DESCRIPTION_PROPERTY);
    if (event.notes)
        icalcomponent_add_property(vevent, icalproperty_new_description(event.notes->toUtf8().constData()));

    removeAll(vevent, ICAL_DTSTART_PROPERTY);
    removeAll(vevent, ICAL_DTEND_PROPERTY);
    removeAll(vevent, ICAL_DURATION_PROPERTY);
    if (event.allDay) {
        const QDate day = event.start.toTimeZone(zone).date();
        icalcomponent_add_property(vevent, icalproperty_new_dtstart(icalDate(day)));
        // The end of a whole-day event is the next day: iCalendar ends are exclusive.
        icalcomponent_add_property(vevent, icalproperty_new_dtend(icalDate(day.addDays(1))));
    } else {
        const icaltimetype start = icaltime_from_timet_with_zone(
            static_cast<time_t>(event.start.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
        icalcomponent_add_property(vevent, icalproperty_new_dtstart(start));
    }

    removeAll(vevent, ICAL_URL_PROPERTY);
    if (event.url)
        icalcomponent_add_property(vevent, icalproperty_new_url(event.url->toUtf8().constData()));

    if (!event.hasRecurrenceRules) {
        removeAll(vevent, ICAL_RRULE_PROPERTY);
    } else if (!icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY)) {
        icalcomponent_add_property(vevent, icalproperty_new_rrule(icalrecurrencetype_from_string("FREQ=YEARLY")));
    }

    while (icalcomponent* alarm = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT)) {
        icalcomponent_remove_component(vevent, alarm);
        icalcomponent_free(alarm);
    }
    for (int offset : event.alarmOffsets) {
        icaltriggertype trigger{};
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_from_int(offset);
        icalcomponent* alarm = icalcomponent_vanew(
            ICAL_VALARM_COMPONENT, icalproperty_new_action(ICAL_ACTION_DISPLAY),
            icalproperty_new_description(event.title.toUtf8().constData()), icalproperty_new_trigger(trigger),
            static_cast<void*>(nullptr));
        icalcomponent_add_component(vevent, alarm);
    }

    removeAll(vevent, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(
        vevent, icalproperty_new_dtstamp(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
}

QByteArray serialize(icalcomponent* root)
{
    char* text = icalcomponent_as_ical_string_r(root);
    QByteArray bytes(text);
    free(text);
    return bytes;
}

// Replaces the file in one step, so a calendar program never reads half an event. Unlike the app's own
// state it is not flushed to the disk first: a pass writes thousands of these, and an event lost to a
// power cut is simply made again by the next pass.
std::optional<QString> writeEventFile(const QString& path, const QByteArray& bytes)
{
    const QString aside = path + QStringLiteral(".tmp-") + QUuid::createUuid().toString(QUuid::Id128);
    QFile file(aside);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return file.errorString();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const QString error = file.errorString();
    file.close();
    if (!written || ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = written ? QString::fromLocal8Bit(std::strerror(errno)) : error;
        QFile::remove(aside);
        return reason;
    }
    return std::nullopt;
}

} // namespace

struct EventStore::Impl {
    QString root;
    PrivacyConsents& consents;
    QTimeZone zone;

    struct File {
        Stamp stamp;
        std::shared_ptr<Parsed> parsed; // null for a file that is not a readable event
    };
    struct Folder {
        std::optional<Stamp> stamp; // the folder's own, when its listing was taken
        QHash<QString, File> files; // by file name
    };
    struct Location {
        QString calendar;
        QString fileName;
    };

    // The cache behind the const reads.
    mutable QHash<QString, Folder> folders;
    mutable std::optional<Stamp> rootStamp; // the root's own, when its listing was taken
    mutable QStringList folderNames;
    mutable QHash<QString, Location> index; // by UID; the first file in name order wins
    mutable bool indexStale = true;
    // Between two commits the folders are looked at once: a pass of thousands of lookups then costs one
    // look at the folders, and what the pass itself writes is noted as it goes.
    mutable bool lookedAtFolders = false;
    mutable QHash<QString, EventCalendar> calendarsSeen; // metadata of the folders, kept until the commit

    Impl(QString rootFolder, PrivacyConsents& privacy, QTimeZone localZone)
        : root(std::move(rootFolder)), consents(privacy), zone(std::move(localZone))
    {
    }

    QString folderPath(const QString& calendar) const { return root + QLatin1Char('/') + calendar; }
    QString filePath(const Location& at) const { return folderPath(at.calendar) + QLatin1Char('/') + at.fileName; }

    QStringList calendarFolders() const
    {
        QStringList names;
        const QFileInfoList entries =
            QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& entry : entries)
            names.append(entry.fileName());
        return names;
    }

    File readFile(const QString& path, const QString& calendar, const Stamp& stamp) const
    {
        File file{stamp, nullptr};
        if (S_ISREG(stamp.mode) && stamp.size <= maxEventFileBytes) {
            if (const std::optional<QByteArray> bytes = readSmallRegularFile(path, maxEventFileBytes))
                file.parsed = parseEvent(*bytes, calendar, zone);
        }
        return file;
    }

    // Brings the cache up to what is on disk: a folder is listed again only when its own stamp changed.
    void refresh() const
    {
        if (lookedAtFolders)
            return;
        lookedAtFolders = true;
        const std::optional<Stamp> stamp = stampOf(root);
        if (!stamp || stamp != rootStamp) {
            rootStamp = stamp;
            folderNames = calendarFolders();
        }
        const QStringList& names = folderNames;
        for (auto it = folders.begin(); it != folders.end();) {
            if (!names.contains(it.key())) {
                it = folders.erase(it);
                indexStale = true;
            } else {
                ++it;
            }
        }
        for (const QString& name : names) {
            const QString path = folderPath(name);
            const std::optional<Stamp> folderStamp = stampOf(path);
            Folder& folder = folders[name];
            if (folderStamp && folder.stamp == folderStamp)
                continue;
            folder.stamp = folderStamp;
            indexStale = true;
            QHash<QString, File> files;
            const QStringList entries = QDir(path).entryList({QStringLiteral("*.ics")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
            for (const QString& entry : entries) {
                const QString filePath = path + QLatin1Char('/') + entry;
                const std::optional<Stamp> fileStamp = stampOf(filePath);
                if (!fileStamp)
                    continue;
                const auto known = folder.files.constFind(entry);
                files.insert(entry, known != folder.files.constEnd() && known->stamp == *fileStamp
                                        ? *known
                                        : readFile(filePath, name, *fileStamp));
            }
            folder.files = std::move(files);
        }
        if (indexStale)
            rebuildIndex();
    }

    void rebuildIndex() const
    {
        index.clear();
        QStringList calendarsInOrder = folders.keys();
        std::sort(calendarsInOrder.begin(), calendarsInOrder.end());
        for (const QString& calendar : calendarsInOrder) {
            const Folder& folder = folders.value(calendar);
            QStringList names = folder.files.keys();
            std::sort(names.begin(), names.end());
            for (const QString& name : names) {
                const File& file = folder.files.value(name);
                if (file.parsed && !index.contains(file.parsed->event.identifier))
                    index.insert(file.parsed->event.identifier, Location{calendar, name});
            }
        }
        indexStale = false;
    }

    // The file of an event, checked again on disk so an edit in place counts.
    const File* fileOf(const QString& identifier) const
    {
        refresh();
        const auto at = index.constFind(identifier);
        if (at == index.constEnd())
            return nullptr;
        File& file = folders[at->calendar].files[at->fileName];
        const std::optional<Stamp> stamp = stampOf(filePath(*at));
        if (!stamp) {
            folders[at->calendar].stamp.reset();
            indexStale = true;
            return nullptr;
        }
        if (*stamp != file.stamp) {
            file = readFile(filePath(*at), at->calendar, *stamp);
            if (!file.parsed || file.parsed->event.identifier != identifier) {
                rebuildIndex();
                return nullptr;
            }
        }
        return &file;
    }

    // After our own write the folder changed only by what we wrote: take the new file in without listing
    // the whole folder or indexing every file again.
    void noteWritten(const QString& calendar, const QString& fileName, const QByteArray& bytes)
    {
        Folder& folder = folders[calendar];
        const QString path = folderPath(calendar) + QLatin1Char('/') + fileName;
        if (const std::optional<Stamp> stamp = stampOf(path)) {
            File file{*stamp, parseEvent(bytes, calendar, zone)};
            if (file.parsed && !index.contains(file.parsed->event.identifier))
                index.insert(file.parsed->event.identifier, Location{calendar, fileName});
            folder.files.insert(fileName, std::move(file));
        }
        folder.stamp = stampOf(folderPath(calendar));
    }

    void noteRemoved(const QString& identifier, const Location& at)
    {
        Folder& folder = folders[at.calendar];
        folder.files.remove(at.fileName);
        folder.stamp = stampOf(folderPath(at.calendar));
        // Another file holding the same identifier is found again when the index is next rebuilt.
        index.remove(identifier);
    }

    EventCalendar calendarAt(const QString& name) const
    {
        const QString path = folderPath(name);
        EventCalendar calendar;
        calendar.identifier = name;
        const QString title = firstLine(readSmallRegularFile(path + QStringLiteral("/displayname"), maxMetadataBytes).value_or(QByteArray()));
        calendar.title = title.isEmpty() ? name : title;
        calendar.colour = firstLine(readSmallRegularFile(path + QStringLiteral("/color"), maxMetadataBytes).value_or(QByteArray()));
        const std::optional<Stamp> stamp = stampOf(path);
        calendar.allowsContentModifications = stamp && (stamp->mode & S_IWUSR)
                                              && !QFileInfo::exists(path + QStringLiteral("/readonly"));
        const QStringList source = QString::fromUtf8(
            readSmallRegularFile(path + QStringLiteral("/source"), maxMetadataBytes).value_or(QByteArray())).split(QLatin1Char('\n'));
        const QString kind = source.value(0).trimmed().toLower();
        if (kind == QLatin1String("caldav"))
            calendar.source.kind = CalendarSource::Kind::calDAV;
        else if (kind == QLatin1String("birthdays"))
            calendar.source.kind = CalendarSource::Kind::birthdays;
        calendar.source.title = source.value(1).trimmed();
        if (calendar.source.title.isEmpty())
            calendar.source.title = calendar.source.kind == CalendarSource::Kind::local ? localSourceTitle : title;
        return calendar;
    }

    // Until the next commit a calendar that was looked at is taken as it was.
    std::optional<QString> writable(const QString& calendar) const
    {
        refresh();
        if (!folderNames.contains(calendar))
            return QStringLiteral("The calendar doesn't exist.");
        auto seen = calendarsSeen.find(calendar);
        if (seen == calendarsSeen.end())
            seen = calendarsSeen.insert(calendar, calendarAt(calendar));
        if (!seen->allowsContentModifications)
            return QStringLiteral("The calendar is read-only.");
        return std::nullopt;
    }

    void forgetLooks() const
    {
        lookedAtFolders = false;
        calendarsSeen.clear();
    }
};

EventStore::EventStore(QString rootFolder, PrivacyConsents& consents, QTimeZone zone)
    : d(std::make_unique<Impl>(std::move(rootFolder), consents, std::move(zone)))
{
}

EventStore::~EventStore() = default;

QString EventStore::standardRootFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/calendars");
}

bool EventStore::hasFullAccess() const
{
    return d->consents.calendarsStatus() == CalendarAuthorization::fullAccess;
}

bool EventStore::requestFullAccess()
{
    return d->consents.requestCalendarsFullAccess();
}

QList<EventCalendar> EventStore::calendars() const
{
    d->forgetLooks();
    QList<EventCalendar> result;
    for (const QString& name : d->calendarFolders())
        result.append(d->calendarAt(name));
    return result;
}

std::optional<EventCalendar> EventStore::calendar(const QString& identifier) const
{
    if (identifier.isEmpty() || !d->calendarFolders().contains(identifier))
        return std::nullopt;
    return d->calendarAt(identifier);
}

std::optional<EventCalendar> EventStore::defaultCalendarForNewEvents() const
{
    for (const EventCalendar& calendar : calendars()) {
        if (calendar.allowsContentModifications)
            return calendar;
    }
    return std::nullopt;
}

QList<CalendarSource> EventStore::sources() const
{
    QList<CalendarSource> result;
    for (const EventCalendar& calendar : calendars()) {
        if (!result.contains(calendar.source))
            result.append(calendar.source);
    }
    const CalendarSource thisComputer{CalendarSource::Kind::local, localSourceTitle};
    if (!result.contains(thisComputer))
        result.append(thisComputer);
    return result;
}

EventStore::NewCalendar EventStore::saveCalendar(const QString& title, const QString& colour,
                                                 const CalendarSource& source)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = d->folderPath(name);
    d->forgetLooks();
    if (!QDir().mkpath(path))
        return {std::nullopt, QStringLiteral("The folder %1 could not be made.").arg(path)};
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString error;
    bool written = PrivateFile::writeAtomically(path + QStringLiteral("/displayname"), title.toUtf8() + '\n', &error)
                   && PrivateFile::writeAtomically(path + QStringLiteral("/color"), colour.toUtf8() + '\n', &error);
    if (written && !(source.kind == CalendarSource::Kind::local && source.title == localSourceTitle)) {
        const QString kind = source.kind == CalendarSource::Kind::calDAV     ? QStringLiteral("caldav")
                             : source.kind == CalendarSource::Kind::birthdays ? QStringLiteral("birthdays")
                                                                               : QStringLiteral("local");
        written = PrivateFile::writeAtomically(path + QStringLiteral("/source"),
                                               (kind + QLatin1Char('\n') + source.title + QLatin1Char('\n')).toUtf8(), &error);
    }
    if (!written) {
        QDir(path).removeRecursively();
        return {std::nullopt, error};
    }
    return {d->calendarAt(name), QString()};
}

std::optional<QString> EventStore::commit()
{
    d->forgetLooks();
    return std::nullopt;
}

std::optional<CalendarEvent> EventStore::event(const QString& identifier) const
{
    if (const Impl::File* file = d->fileOf(identifier))
        return file->parsed->event;
    return std::nullopt;
}

std::optional<QString> EventStore::saveEvent(CalendarEvent& event)
{
    if (!hasFullAccess())
        return QStringLiteral("Quellory has no access to your calendars.");
    Component root;
    Impl::Location location;
    if (!event.identifier.isEmpty()) {
        const Impl::File* file = d->fileOf(event.identifier);
        if (!file)
            return QStringLiteral("The event doesn't exist.");
        location = d->index.value(event.identifier);
        if (location.calendar != event.calendarIdentifier)
            return QStringLiteral("An event can't move to another calendar.");
        const std::optional<QByteArray> bytes = readSmallRegularFile(d->filePath(location), maxEventFileBytes);
        if (bytes)
            root.reset(icalparser_parse_string(bytes->constData()));
        if (!firstEvent(root.get()))
            return QStringLiteral("The event file can't be read.");
    } else {
        d->refresh(); // so the note of our own write below lands on a current listing
        location.calendar = event.calendarIdentifier;
        const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        location.fileName = uid + QStringLiteral(".ics");
        root.reset(icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                       icalproperty_new_prodid("-//Quellory//Birthdays//EN"),
                                       icalcomponent_vanew(ICAL_VEVENT_COMPONENT,
                                                           icalproperty_new_uid(uid.toUtf8().constData()),
                                                           static_cast<void*>(nullptr)),
                                       static_cast<void*>(nullptr)));
        event.identifier.clear();
    }
    if (const std::optional<QString> refused = d->writable(location.calendar))
        return refused;

    applyEvent(firstEvent(root.get()), event, d->zone);
    const QByteArray bytes = serialize(root.get());
    if (const std::optional<QString> error = writeEventFile(d->filePath(location), bytes))
        return error;
    event.identifier = text(icalcomponent_get_uid(firstEvent(root.get())));
    d->noteWritten(location.calendar, location.fileName, bytes);
    return std::nullopt;
}

std::optional<QString> EventStore::removeEvent(const QString& identifier)
{
    if (!hasFullAccess())
        return QStringLiteral("Quellory has no access to your calendars.");
    if (!d->fileOf(identifier))
        return QStringLiteral("The event doesn't exist.");
    const Impl::Location location = d->index.value(identifier);
    if (const std::optional<QString> refused = d->writable(location.calendar))
        return refused;
    QFile file(d->filePath(location));
    if (!file.remove())
        return file.errorString();
    d->noteRemoved(identifier, location);
    return std::nullopt;
}

QList<CalendarEvent> EventStore::events(const QDateTime& from, const QDateTime& to) const
{
    QList<CalendarEvent> result;
    if (!from.isValid() || !to.isValid() || to <= from)
        return result;
    const QDateTime end = std::min(to, from.addYears(maxWindowYears));
    d->forgetLooks();
    d->refresh();
    QStringList calendarsInOrder = d->folders.keys();
    std::sort(calendarsInOrder.begin(), calendarsInOrder.end());
    for (const QString& calendar : calendarsInOrder) {
        const Impl::Folder& folder = d->folders.value(calendar);
        QStringList names = folder.files.keys();
        std::sort(names.begin(), names.end());
        for (const QString& name : names) {
            const std::shared_ptr<Parsed> parsed = folder.files.value(name).parsed;
            if (!parsed)
                continue;
            if (!parsed->rule) {
                if (parsed->event.start >= from && parsed->event.start < end)
                    result.append(parsed->event);
                continue;
            }
            icalrecur_iterator* iterator = icalrecur_iterator_new(*parsed->rule, parsed->dtstart);
            if (!iterator)
                continue;
            int found = 0;
            for (int step = 0; step < maxRecurrenceSteps && found < maxOccurrencesPerEvent; ++step) {
                const icaltimetype next = icalrecur_iterator_next(iterator);
                if (icaltime_is_null_time(next))
                    break;
                const QDateTime at = toDateTime(next, parsed->basis, d->zone);
                if (!at.isValid() || at >= end)
                    break;
                if (at < from || parsed->exceptions.contains(at))
                    continue;
                CalendarEvent occurrence = parsed->event;
                occurrence.start = at;
                result.append(occurrence);
                ++found;
            }
            icalrecur_iterator_free(iterator);
        }
    }
    return result;
}
