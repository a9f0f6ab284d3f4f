#include "platform/EventStore.h"

#include "platform/FolderHandle.h"
#include "platform/PrivacyConsents.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <libical/ical.h>

#include <sys/inotify.h>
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
// One step of libical's iterator searches until its rule matches; the search around it is cut off after
// this long, so one odd rule costs a moment, not the window.
constexpr qint64 maxExpansionMs = 100;
constexpr int minTimedSteps = 100;

const QString localSourceTitle = QStringLiteral("On This Computer");

struct Stamp {
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    mode_t mode = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

// Links are followed: khal and vdirsyncer read linked calendar folders and event files, and a synced
// calendars folder is often a link itself. What a link names is still read only when it is a regular file.
std::optional<Stamp> stampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Stamp{static_cast<quint64>(info.st_ino), static_cast<qint64>(info.st_size),
                 info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                 info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec, info.st_mode};
}

// A FIFO or device named like a calendar file must not block the app, and a huge file must not fill memory.
std::optional<QByteArray> readSmallRegularFile(const QString& path, qint64 maxBytes)
{
    PrivateFile::Read read = PrivateFile::readRegularFile(path, maxBytes, PrivateFile::Links::follow);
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

QByteArray tzidOf(icalproperty* property)
{
    if (property) {
        if (icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER))
            return QByteArray(icalparameter_get_tzid(parameter)).trimmed();
    }
    return {};
}

// How a file's wall times are to be read.
struct TimeBasis {
    enum class Kind { date, utc, zoned, fileZone, floating } kind = Kind::floating;
    QTimeZone zone;
    icaltimezone* fileZone = nullptr; // a VTIMEZONE of the file; lives as long as the file's component
};

// A zone name as written: an IANA name; else the VTIMEZONE the file carries under that name (Windows and
// Evolution names come with one); else a Windows name or a name that ends in an IANA one
// ("/freeassociation.sourceforge.net/Tzfile/Europe/Berlin"); else the time is floating.
TimeBasis basisOf(const icaltimetype& time, icalproperty* property, icalcomponent* root)
{
    if (time.is_date)
        return {TimeBasis::Kind::date, {}, nullptr};
    if (icaltime_is_utc(time))
        return {TimeBasis::Kind::utc, QTimeZone::utc(), nullptr};
    const QByteArray tzid = tzidOf(property);
    if (tzid.isEmpty())
        return {};
    if (QTimeZone::isTimeZoneIdAvailable(tzid))
        return {TimeBasis::Kind::zoned, QTimeZone(tzid), nullptr};
    if (root && icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        if (icaltimezone* own = icalcomponent_get_timezone(root, tzid.constData()))
            return {TimeBasis::Kind::fileZone, {}, own};
    }
    const QByteArray windows = QTimeZone::windowsIdToDefaultIanaId(tzid);
    if (!windows.isEmpty() && QTimeZone::isTimeZoneIdAvailable(windows))
        return {TimeBasis::Kind::zoned, QTimeZone(windows), nullptr};
    for (qsizetype slash = tzid.indexOf('/'); slash >= 0; slash = tzid.indexOf('/', slash + 1)) {
        const QByteArray tail = tzid.mid(slash + 1);
        if (tail.contains('/') && QTimeZone::isTimeZoneIdAvailable(tail))
            return {TimeBasis::Kind::zoned, QTimeZone(tail), nullptr};
    }
    return {};
}

QDateTime toDateTime(const icaltimetype& time, const TimeBasis& basis, const QTimeZone& localZone)
{
    const QDate date(time.year, time.month, time.day);
    if (!date.isValid())
        return {};
    if (basis.kind == TimeBasis::Kind::date || time.is_date)
        return QDateTime(date, QTime(0, 0), localZone);
    const QTime clock(time.hour, time.minute, time.second);
    if (!clock.isValid())
        return {};
    switch (basis.kind) {
    case TimeBasis::Kind::utc:
    case TimeBasis::Kind::zoned:
        return QDateTime(date, clock, basis.zone).toTimeZone(localZone);
    case TimeBasis::Kind::fileZone: {
        icaltimetype wall = time;
        wall.zone = nullptr;
        return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(wall, basis.fileZone), localZone);
    }
    default:
        return QDateTime(date, clock, localZone);
    }
}

// The wall time of an instant as the rule of a file counts it.
icaltimetype wallTime(const QDateTime& instant, const TimeBasis& basis, const QTimeZone& localZone)
{
    QDateTime at;
    switch (basis.kind) {
    case TimeBasis::Kind::fileZone: {
        // Floating, like the rule's own start: libical would shift a zoned time to UTC when comparing.
        icaltimetype wall = icaltime_from_timet_with_zone(static_cast<time_t>(instant.toSecsSinceEpoch()), 0, basis.fileZone);
        wall.zone = nullptr;
        return wall;
    }
    case TimeBasis::Kind::utc:
    case TimeBasis::Kind::zoned:
        at = instant.toTimeZone(basis.zone);
        break;
    default:
        at = instant.toTimeZone(localZone);
        break;
    }
    icaltimetype time = icaltime_null_time();
    time.year = at.date().year();
    time.month = at.date().month();
    time.day = at.date().day();
    if (basis.kind == TimeBasis::Kind::date) {
        time.is_date = 1;
    } else {
        time.hour = at.time().hour();
        time.minute = at.time().minute();
        time.second = at.time().second();
    }
    return time;
}

// Seconds from one wall time to another, both read on the same clock.
qint64 wallSeconds(const icaltimetype& from, const icaltimetype& to)
{
    const QDateTime a(QDate(from.year, from.month, from.day), QTime(from.hour, from.minute, from.second), QTimeZone::utc());
    const QDateTime b(QDate(to.year, to.month, to.day), QTime(to.hour, to.minute, to.second), QTimeZone::utc());
    return a.secsTo(b);
}

icaltimetype addWallSeconds(icaltimetype time, qint64 seconds)
{
    icaltime_adjust(&time, static_cast<int>(seconds / 86400), 0, 0, static_cast<int>(seconds % 86400));
    return time;
}

// The timing of one VEVENT.
struct Timing {
    CalendarEvent event;
    icaltimetype dtstart{};
    TimeBasis basis;
    qint64 durationSecs = 0; // timed events
    int durationDays = 0;    // whole-day events
};

struct Override {
    QDateTime recurrenceID;
    Timing timing;
};

// One event file as read: the event (its master, for a repeating one) and what expanding it needs.
struct Parsed {
    Timing master;
    QByteArray rule; // the RRULE as written; empty without one
    QList<QDateTime> extraDates; // RDATE
    QList<QDateTime> exceptions; // EXDATE
    QList<Override> overrides;   // VEVENTs with a RECURRENCE-ID, in any order in the file
    std::shared_ptr<icalcomponent> zones; // kept while a rule's wall times are read with the file's own zone
    // Overrides without their master (a calendar sent only the changed occurrences): each is one event at
    // its own start, whatever rule it carries.
    bool orphan = false;

    const CalendarEvent& event() const { return master.event; }
};

bool isOverride(icalcomponent* vevent)
{
    return icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

// The VEVENT that is the event itself: the first without a RECURRENCE-ID (an override may come first),
// else the first.
icalcomponent* masterEvent(icalcomponent* root)
{
    if (!root)
        return nullptr;
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT)
        return root;
    icalcomponent* first = nullptr;
    for (icalcomponent* each = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); each;
         each = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        if (!isOverride(each))
            return each;
        if (!first)
            first = each;
    }
    return first;
}

std::optional<Timing> timingOf(icalcomponent* vevent, icalcomponent* root, const QString& calendarID, const QTimeZone& zone)
{
    Timing timing;
    CalendarEvent& event = timing.event;
    event.identifier = text(icalcomponent_get_uid(vevent));
    if (event.identifier.isEmpty())
        return std::nullopt;
    event.calendarIdentifier = calendarID;
    event.title = text(icalcomponent_get_summary(vevent));
    if (icalcomponent_get_first_property(vevent, ICAL_DESCRIPTION_PROPERTY))
        event.notes = text(icalcomponent_get_description(vevent));
    icalproperty* start = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
    if (!start)
        return std::nullopt;
    timing.dtstart = icalproperty_get_dtstart(start);
    if (icaltime_is_null_time(timing.dtstart))
        return std::nullopt;
    timing.basis = basisOf(timing.dtstart, start, root);
    timing.dtstart.zone = nullptr;
    event.allDay = timing.basis.kind == TimeBasis::Kind::date;
    event.start = toDateTime(timing.dtstart, timing.basis, zone);
    if (!event.start.isValid())
        return std::nullopt;

    if (icalproperty* end = icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY)) {
        const icaltimetype time = icalproperty_get_dtend(end);
        const QDateTime at = toDateTime(time, basisOf(time, end, root), zone);
        if (at.isValid()) {
            if (event.allDay)
                timing.durationDays = static_cast<int>(std::max<qint64>(0, event.start.date().daysTo(at.date())));
            else
                timing.durationSecs = std::max<qint64>(0, event.start.secsTo(at));
        }
    } else if (icalproperty* duration = icalcomponent_get_first_property(vevent, ICAL_DURATION_PROPERTY)) {
        const int seconds = icaldurationtype_as_int(icalproperty_get_duration(duration));
        if (event.allDay)
            timing.durationDays = std::max(0, seconds / 86400);
        else
            timing.durationSecs = std::max(0, seconds);
    } else if (event.allDay) {
        timing.durationDays = 1;
    }
    if (event.allDay)
        timing.durationDays = std::max(1, timing.durationDays);

    if (icalproperty* url = icalcomponent_get_first_property(vevent, ICAL_URL_PROPERTY))
        event.url = text(icalproperty_get_url(url));
    event.hasRecurrenceRules = icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY) != nullptr;
    for (icalcomponent* alarm = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(vevent, ICAL_VALARM_COMPONENT)) {
        icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!trigger)
            continue;
        const icaltriggertype value = icalproperty_get_trigger(trigger);
        if (!icaltime_is_null_time(value.time)) {
            const QDateTime at = toDateTime(value.time, basisOf(value.time, trigger, root), zone);
            if (at.isValid())
                event.alarmOffsets.append(static_cast<int>(event.start.secsTo(at)));
        } else {
            event.alarmOffsets.append(icaldurationtype_as_int(value.duration));
        }
    }
    return timing;
}

std::shared_ptr<Parsed> parseEvent(const QByteArray& bytes, const QString& calendarID, const QTimeZone& zone)
{
    std::shared_ptr<icalcomponent> root(icalparser_parse_string(bytes.constData()), ComponentDeleter());
    icalcomponent* vevent = masterEvent(root.get());
    if (!vevent)
        return nullptr;
    std::optional<Timing> master = timingOf(vevent, root.get(), calendarID, zone);
    if (!master)
        return nullptr;
    auto parsed = std::make_shared<Parsed>();
    parsed->master = std::move(*master);
    parsed->orphan = isOverride(vevent);
    if (parsed->orphan) {
        parsed->master.event.hasRecurrenceRules = false;
        for (icalcomponent* each = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); each;
             each = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
            if (each == vevent)
                continue;
            std::optional<Timing> timing = timingOf(each, root.get(), calendarID, zone);
            if (timing && timing->event.identifier == parsed->event().identifier) {
                timing->event.hasRecurrenceRules = false;
                parsed->overrides.append({QDateTime(), std::move(*timing)});
            }
        }
        parsed->master.basis.fileZone = nullptr;
        return parsed;
    }
    // Dates that name an occurrence of an all-day series (RECURRENCE-ID, EXDATE) name its day as written,
    // whatever zone they were written in: read in the user's zone, a zoned midnight can fall on another day.
    const bool wholeDays = parsed->master.basis.kind == TimeBasis::Kind::date;
    const auto occurrenceAt = [&](const icaltimetype& time, icalproperty* property) {
        if (wholeDays)
            return toDateTime(time, TimeBasis{TimeBasis::Kind::date, {}, nullptr}, zone);
        return toDateTime(time, basisOf(time, property, root.get()), zone);
    };
    if (icalproperty* rrule = icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY)) {
        // Kept as text and read again when expanding: the rule struct points into the component (its
        // RSCALE name), which is freed below.
        if (const char* value = icalproperty_get_value_as_string(rrule))
            parsed->rule = value;
    }
    const auto addDates = [&](icalproperty_kind kind, QList<QDateTime>& into) {
        for (icalproperty* each = icalcomponent_get_first_property(vevent, kind); each;
             each = icalcomponent_get_next_property(vevent, kind)) {
            icaltimetype time;
            if (kind == ICAL_RDATE_PROPERTY) {
                const icaldatetimeperiodtype value = icalproperty_get_rdate(each);
                time = icaltime_is_null_time(value.time) ? value.period.start : value.time;
            } else {
                time = icalproperty_get_exdate(each);
            }
            if (icaltime_is_null_time(time))
                continue;
            const QDateTime at = kind == ICAL_EXDATE_PROPERTY ? occurrenceAt(time, each)
                                                              : toDateTime(time, basisOf(time, each, root.get()), zone);
            if (at.isValid())
                into.append(at);
        }
    };
    addDates(ICAL_RDATE_PROPERTY, parsed->extraDates);
    addDates(ICAL_EXDATE_PROPERTY, parsed->exceptions);

    if (vevent != root.get()) {
        for (icalcomponent* each = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); each;
             each = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
            if (each == vevent || !isOverride(each))
                continue;
            icalproperty* id = icalcomponent_get_first_property(each, ICAL_RECURRENCEID_PROPERTY);
            const icaltimetype time = icalproperty_get_recurrenceid(id);
            std::optional<Timing> timing = timingOf(each, root.get(), calendarID, zone);
            if (!timing || timing->event.identifier != parsed->event().identifier || icaltime_is_null_time(time))
                continue;
            const QDateTime at = occurrenceAt(time, id);
            if (at.isValid()) {
                timing->event.hasRecurrenceRules = parsed->event().hasRecurrenceRules;
                parsed->overrides.append({at, std::move(*timing)});
            }
        }
    }
    if (!parsed->rule.isEmpty() && parsed->master.basis.kind == TimeBasis::Kind::fileZone)
        parsed->zones = root;
    else
        parsed->master.basis.fileZone = nullptr;
    return parsed;
}

struct RuleText {
    icalrecurrencetype rule;
    explicit RuleText(const QByteArray& text) : rule(icalrecurrencetype_from_string(text.constData())) {}
    ~RuleText() { free(rule.rscale); }
    RuleText(const RuleText&) = delete;
    RuleText& operator=(const RuleText&) = delete;
};

bool listed(const short* values, int size)
{
    return size > 0 && values[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

template <int N>
bool contains(const short (&values)[N], int wanted, int negativeFrom)
{
    for (int i = 0; i < N && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        const int value = values[i];
        if (value == wanted || (value < 0 && negativeFrom + 1 + value == wanted))
            return true;
    }
    return false;
}

// Whether some day of a Gregorian year can pass the rule's month, month-day and year-day parts. A rule
// that cannot (the 30th of February) would make libical search for centuries in one step.
bool canEverMatch(const icalrecurrencetype& rule)
{
    if (rule.rscale && qstricmp(rule.rscale, "GREGORIAN") != 0)
        return true;
    const bool byMonth = listed(rule.by_month, ICAL_BY_MONTH_SIZE);
    const bool byMonthDay = listed(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE) && rule.freq != ICAL_WEEKLY_RECURRENCE;
    const bool byYearDay = listed(rule.by_year_day, ICAL_BY_YEARDAY_SIZE)
                           && rule.freq != ICAL_DAILY_RECURRENCE && rule.freq != ICAL_WEEKLY_RECURRENCE
                           && rule.freq != ICAL_MONTHLY_RECURRENCE;
    if (byMonth) {
        for (int i = 0; i < ICAL_BY_MONTH_SIZE && rule.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            if (icalrecurrencetype_month_is_leap(rule.by_month[i]))
                return true; // a leap month is another calendar's matter
        }
    }
    for (int year : {2000, 2001}) {
        const QDate first(year, 1, 1);
        for (QDate day = first; day.year() == year; day = day.addDays(1)) {
            if (byMonth && !contains(rule.by_month, day.month(), 13))
                continue;
            if (byMonthDay && !contains(rule.by_month_day, day.day(), day.daysInMonth()))
                continue;
            if (byYearDay && !contains(rule.by_year_day, day.dayOfYear(), day.daysInYear()))
                continue;
            return true;
        }
    }
    return false;
}

bool isSubDaily(icalrecurrencetype_frequency frequency)
{
    return frequency == ICAL_SECONDLY_RECURRENCE || frequency == ICAL_MINUTELY_RECURRENCE
           || frequency == ICAL_HOURLY_RECURRENCE;
}

int secondsPerStep(const icalrecurrencetype& rule)
{
    const int unit = rule.freq == ICAL_SECONDLY_RECURRENCE ? 1 : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60 : 3600;
    return unit * std::max<int>(1, rule.interval);
}

void clear(short* values)
{
    values[0] = ICAL_RECURRENCE_ARRAY_MAX;
}

// The start times of a rule's occurrences from about `from` to before `end`, in the file's wall time.
// Bounded three ways: steps, occurrences and time; and no search runs past the window's end.
class RuleExpansion {
public:
    RuleExpansion(const Parsed& parsed, const QDateTime& from, const QDateTime& end, const QTimeZone& zone,
                  std::optional<qint64> timeLimitMs)
        : m_parsed(parsed), m_zone(zone), m_timeLimitMs(timeLimitMs)
    {
        m_timer.start();
        const Timing& master = parsed.master;
        m_searchFrom = wallTime(from.addSecs(-master.durationSecs).addDays(-master.durationDays - 1), master.basis, zone);
        m_until = wallTime(end.addDays(1), master.basis, zone);
    }

    QList<icaltimetype> run()
    {
        RuleText text(m_parsed.rule);
        icalrecurrencetype& rule = text.rule;
        if (rule.freq == ICAL_NO_RECURRENCE || !canEverMatch(rule))
            return {};
        // An UNTIL in UTC is an instant: the walk counts in the event's wall time, so it is read there
        // (east of UTC the last occurrence would be lost, west of it one too many kept).
        const TimeBasis::Kind kind = m_parsed.master.basis.kind;
        if (!icaltime_is_null_time(rule.until) && icaltime_is_utc(rule.until) && !rule.until.is_date
            && kind != TimeBasis::Kind::utc && kind != TimeBasis::Kind::date) {
            const QDateTime instant(QDate(rule.until.year, rule.until.month, rule.until.day),
                                    QTime(rule.until.hour, rule.until.minute, rule.until.second), QTimeZone::utc());
            if (instant.isValid())
                rule.until = wallTime(instant, m_parsed.master.basis, m_zone);
        }
        if (rule.count == 0 && (icaltime_is_null_time(rule.until) || icaltime_compare(m_until, rule.until) < 0))
            rule.until = m_until;
        const icaltimetype dtstart = m_parsed.master.dtstart;
        if (!isSubDaily(rule.freq) || rule.count != 0) {
            walk(rule, dtstart, rule.count == 0 ? std::optional<icaltimetype>(m_searchFrom) : std::nullopt);
            return m_found;
        }
        // A sub-daily rule starts again at its last step before the window, so the walk never crosses
        // the years before it.
        const int step = secondsPerStep(rule);
        const auto alignedBefore = [&](const icaltimetype& at) {
            const qint64 gap = wallSeconds(dtstart, at);
            return gap <= 0 ? dtstart : addWallSeconds(dtstart, gap / step * step);
        };
        const bool dayParts = listed(rule.by_month, ICAL_BY_MONTH_SIZE) || listed(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE)
                              || listed(rule.by_year_day, ICAL_BY_YEARDAY_SIZE) || listed(rule.by_day, ICAL_BY_DAY_SIZE);
        if (!dayParts) {
            walk(rule, alignedBefore(m_searchFrom), std::nullopt);
            return m_found;
        }
        // A rare day (29 February) would have libical step through every minute in between: find the days
        // with a daily rule of the same day parts, then walk each day on its own.
        icalrecurrencetype days = rule;
        days.freq = ICAL_DAILY_RECURRENCE;
        days.interval = 1;
        clear(days.by_second);
        clear(days.by_minute);
        clear(days.by_hour);
        clear(days.by_set_pos);
        clear(days.by_week_no);
        icaltimetype firstDay = icaltime_compare(m_searchFrom, dtstart) > 0 ? m_searchFrom : dtstart;
        firstDay.hour = firstDay.minute = firstDay.second = 0;
        firstDay.is_date = 1;
        days.until = m_until;
        days.until.is_date = 1;
        days.until.hour = days.until.minute = days.until.second = 0;
        icalrecur_iterator* dayIterator = icalrecur_iterator_new(days, firstDay);
        if (!dayIterator)
            return m_found;
        icalrecurrencetype withinDay = rule;
        clear(withinDay.by_month);
        clear(withinDay.by_month_day);
        clear(withinDay.by_year_day);
        clear(withinDay.by_day);
        for (int dayCount = 0; dayCount < maxRecurrenceSteps && !exhausted(); ++dayCount, ++m_steps) {
            icaltimetype day = icalrecur_iterator_next(dayIterator);
            if (icaltime_is_null_time(day) || icaltime_compare(day, m_until) > 0)
                break;
            day.is_date = 0;
            day.hour = day.minute = day.second = 0;
            icaltimetype dayEnd = day;
            dayEnd.hour = 23;
            dayEnd.minute = 59;
            dayEnd.second = 59;
            withinDay.until = icaltime_compare(dayEnd, rule.until) < 0 ? dayEnd : rule.until;
            walk(withinDay, alignedBefore(day), std::nullopt);
        }
        icalrecur_iterator_free(dayIterator);
        return m_found;
    }

private:
    bool exhausted() const
    {
        // The clock counts only once a rule has taken some steps: a busy machine must not cut short a
        // rule of a few occurrences.
        return m_steps >= maxRecurrenceSteps || m_found.size() >= maxOccurrencesPerEvent
               || (m_timeLimitMs && m_steps >= minTimedSteps && m_timer.elapsed() > *m_timeLimitMs);
    }

    void walk(const icalrecurrencetype& rule, const icaltimetype& start, std::optional<icaltimetype> skipTo)
    {
        icalrecur_iterator* iterator = icalrecur_iterator_new(rule, start);
        if (!iterator)
            return;
        if (skipTo && icaltime_compare(*skipTo, start) > 0)
            icalrecur_iterator_set_start(iterator, *skipTo);
        while (!exhausted()) {
            ++m_steps;
            const icaltimetype next = icalrecur_iterator_next(iterator);
            if (icaltime_is_null_time(next) || icaltime_compare(next, m_until) > 0)
                break;
            if (icaltime_compare(next, m_searchFrom) >= 0 && icaltime_compare(next, m_parsed.master.dtstart) >= 0)
                m_found.append(next);
        }
        icalrecur_iterator_free(iterator);
    }

    const Parsed& m_parsed;
    const QTimeZone& m_zone;
    std::optional<qint64> m_timeLimitMs;
    QElapsedTimer m_timer;
    icaltimetype m_searchFrom{};
    icaltimetype m_until{};
    QList<icaltimetype> m_found;
    int m_steps = 0;
};

// Whether an occurrence starting at `start` overlaps [from, end).
bool overlaps(const Timing& timing, const QDateTime& start, const QDateTime& from, const QDateTime& end, const QTimeZone& zone)
{
    QDateTime last = start;
    if (timing.event.allDay)
        last = QDateTime(start.toTimeZone(zone).date().addDays(timing.durationDays), QTime(0, 0), zone);
    else
        last = start.addSecs(timing.durationSecs);
    if (last <= start)
        return start >= from && start < end;
    return start < end && last > from;
}

// Every occurrence of a file's event that overlaps [from, end): the rule's and the RDATEs, less the
// EXDATEs, with each overridden one replaced by its override wherever that moved it.
void appendOccurrences(const Parsed& parsed, const QDateTime& from, const QDateTime& end, const QTimeZone& zone,
                       std::optional<qint64> expansionTimeLimitMs, QList<CalendarEvent>& into)
{
    const Timing& master = parsed.master;
    QList<QDateTime> starts;
    if (parsed.rule.isEmpty()) {
        starts.append(master.event.start);
    } else {
        for (const icaltimetype& each : RuleExpansion(parsed, from, end, zone, expansionTimeLimitMs).run()) {
            const QDateTime at = toDateTime(each, master.basis, zone);
            if (at.isValid())
                starts.append(at);
        }
    }
    for (const QDateTime& extra : parsed.extraDates) {
        if (!starts.contains(extra))
            starts.append(extra);
    }
    std::sort(starts.begin(), starts.end());
    int found = 0;
    for (const QDateTime& start : std::as_const(starts)) {
        if (found >= maxOccurrencesPerEvent)
            break;
        if (parsed.exceptions.contains(start)
            || (!parsed.orphan && std::any_of(parsed.overrides.cbegin(), parsed.overrides.cend(),
                                              [&start](const Override& each) { return each.recurrenceID == start; })))
            continue;
        if (!overlaps(master, start, from, end, zone))
            continue;
        CalendarEvent occurrence = master.event;
        occurrence.start = start;
        into.append(occurrence);
        ++found;
    }
    for (const Override& each : parsed.overrides) {
        if (overlaps(each.timing, each.timing.event.start, from, end, zone))
            into.append(each.timing.event);
    }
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

// Writes the event's fields into the VEVENT, leaving every property it does not own as it was. An update
// counts up SEQUENCE: sync tools compare content, and an event put back as it was before must still be new.
std::optional<QString> applyEvent(icalcomponent* vevent, const CalendarEvent& event, const QTimeZone& zone, bool update)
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
        if (day.year() < 1 || day.year() > 9998)
            return QStringLiteral("The event's date can't be written.");
        icalcomponent_add_property(vevent, icalproperty_new_dtstart(icalDate(day)));
        // The end of a whole-day event is the next day: iCalendar ends are exclusive.
        icalcomponent_add_property(vevent, icalproperty_new_dtend(icalDate(day.addDays(1))));
    } else {
        const QDateTime utc = event.start.toUTC();
        if (!utc.isValid() || utc.date().year() < 1 || utc.date().year() > 9999)
            return QStringLiteral("The event's date can't be written.");
        icaltimetype start = icaltime_null_time();
        start.year = utc.date().year();
        start.month = utc.date().month();
        start.day = utc.date().day();
        start.hour = utc.time().hour();
        start.minute = utc.time().minute();
        start.second = utc.time().second();
        start.zone = icaltimezone_get_utc_timezone();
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

    if (update) {
        const int sequence = icalcomponent_get_first_property(vevent, ICAL_SEQUENCE_PROPERTY)
                                 ? icalcomponent_get_sequence(vevent)
                                 : 0;
        removeAll(vevent, ICAL_SEQUENCE_PROPERTY);
        icalcomponent_add_property(vevent, icalproperty_new_sequence(std::max(0, sequence) + 1));
    }
    removeAll(vevent, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(
        vevent, icalproperty_new_dtstamp(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
    return std::nullopt;
}

// libical gives no text for some components (an unknown or X- name at the top); that is a failure, never
// an empty file.
std::optional<QByteArray> serialize(icalcomponent* root)
{
    char* text = icalcomponent_as_ical_string_r(root);
    if (!text)
        return std::nullopt;
    QByteArray bytes(text);
    free(text);
    if (bytes.trimmed().isEmpty())
        return std::nullopt;
    return bytes;
}

// Replaces the file in one step, so a calendar program never reads half an event. Unlike the app's own
// state it is not flushed to the disk first: a pass writes thousands of these (a flush costs milliseconds
// each), and an event lost to a power cut is simply made again by the next pass.
std::optional<QString> writeEventFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    QString error;
    if (!FolderHandle::open(info.absolutePath())
             .write(info.fileName(), bytes, FolderHandle::Access::ownerOnly, &error,
                    FolderHandle::Durability::unsynced))
        return error;
    return std::nullopt;
}

// A UID that can name its own file: what the app makes itself. Anything else gets a made-up file name.
bool isPlainName(const QString& identifier)
{
    if (identifier.isEmpty() || identifier.size() > 120)
        return false;
    return std::all_of(identifier.cbegin(), identifier.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

} // namespace

struct EventStore::Impl {
    QString root;
    PrivacyConsents& consents;
    std::function<QTimeZone()> zoneNow; // empty: the system's zone of the moment
    mutable QTimeZone zone;             // the zone the cache was read in
    std::optional<qint64> expansionTimeLimitMs = maxExpansionMs;

    struct File {
        Stamp stamp;
        std::shared_ptr<Parsed> parsed; // null for a file that is not a readable event
        bool isLink = false;            // changes to what it names are not seen by the folder's watch
    };
    struct Folder {
        std::optional<Stamp> stamp; // the folder's own, when its listing was taken
        QHash<QString, File> files; // by file name
        int watch = -1;             // its inotify watch; -1 when it has none
        bool listingStale = true;
        QSet<QString> staleFiles;   // named by the watch since the last look
        quint64 changedAt = 0;      // the store's change count when a change was last found in it
    };
    struct Location {
        QString calendar;
        QString fileName;
        friend bool operator==(const Location&, const Location&) = default;
        friend bool operator<(const Location& a, const Location& b)
        {
            return a.calendar != b.calendar ? a.calendar < b.calendar : a.fileName < b.fileName;
        }
    };

    // The cache behind the const reads.
    mutable QHash<QString, Folder> folders;
    mutable std::optional<Stamp> rootStamp; // the root's own, when its listing was taken
    mutable QStringList folderNames;
    mutable QHash<QString, QList<Location>> index; // by UID, in calendar and file name order
    mutable bool indexStale = true;
    mutable quint64 generation = 0; // counts changes found on disk that this store did not make
    mutable quint64 zoneChangedAt = 0;
    // Between two commits the folders are looked at once: a pass of thousands of lookups then costs one
    // look at the folders, and what the pass itself writes is noted as it goes.
    mutable bool lookedAtFolders = false;
    mutable QHash<QString, EventCalendar> calendarsSeen; // metadata of the folders, kept until the commit

    // Changes come from inotify, read at each look: a look with nothing changed costs no file system
    // call per event. Without inotify every file is checked by its stamp.
    int inotify = -1;
    mutable int rootWatch = -1;
    mutable bool rootStale = true;
    mutable QHash<int, QString> watchedFolders; // watch -> folder name

    Impl(QString rootFolder, PrivacyConsents& privacy, std::function<QTimeZone()> zoneProvider)
        : root(std::move(rootFolder)), consents(privacy), zoneNow(std::move(zoneProvider))
    {
        zone = currentZone();
        inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    ~Impl()
    {
        if (inotify >= 0)
            ::close(inotify);
    }

    QTimeZone currentZone() const { return zoneNow ? zoneNow() : QTimeZone::systemTimeZone(); }

    // Events are read in the user's zone of the moment: after a change every file is read again.
    void followZone() const
    {
        const QTimeZone now = currentZone();
        if (now == zone)
            return;
        zone = now;
        zoneChangedAt = ++generation;
        for (Folder& folder : folders)
            folder.files.clear(), folder.stamp.reset(), folder.listingStale = true;
        index.clear();
        indexStale = true;
        lookedAtFolders = false;
    }

    QString folderPath(const QString& calendar) const { return root + QLatin1Char('/') + calendar; }
    QString filePath(const Location& at) const { return folderPath(at.calendar) + QLatin1Char('/') + at.fileName; }

    QStringList calendarFolders() const
    {
        QStringList names;
        const QFileInfoList entries = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries)
            names.append(entry.fileName());
        return names;
    }

    File readFile(const QString& path, const QString& calendar, const Stamp& stamp) const
    {
        File file{stamp, nullptr, false};
        struct stat link {};
        file.isLink = ::lstat(QFile::encodeName(path).constData(), &link) == 0 && S_ISLNK(link.st_mode);
        if (S_ISREG(stamp.mode) && stamp.size <= maxEventFileBytes) {
            if (const std::optional<QByteArray> bytes = readSmallRegularFile(path, maxEventFileBytes))
                file.parsed = parseEvent(*bytes, calendar, zone);
        }
        return file;
    }

    void watchRoot() const
    {
        if (inotify < 0 || rootWatch >= 0)
            return;
        rootWatch = inotify_add_watch(inotify, QFile::encodeName(root).constData(),
                                      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
                                          | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    }

    void watchFolder(const QString& name, Folder& folder) const
    {
        if (inotify < 0 || folder.watch >= 0)
            return;
        folder.watch = inotify_add_watch(inotify, QFile::encodeName(folderPath(name)).constData(),
                                         IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
                                             | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (folder.watch >= 0)
            watchedFolders.insert(folder.watch, name);
    }

    void forgetWatch(Folder& folder) const
    {
        if (folder.watch >= 0) {
            inotify_rm_watch(inotify, folder.watch);
            watchedFolders.remove(folder.watch);
            folder.watch = -1;
        }
    }

    // Reads what the watches saw since the last look.
    void readChanges() const
    {
        if (inotify < 0)
            return;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t length = ::read(inotify, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    rootStale = true;
                    for (Folder& folder : folders)
                        folder.listingStale = true;
                    continue;
                }
                if (event->wd == rootWatch) {
                    rootStale = true;
                    if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                        rootWatch = -1;
                    continue;
                }
                const auto named = watchedFolders.constFind(event->wd);
                if (named == watchedFolders.constEnd())
                    continue;
                Folder& folder = folders[*named];
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    watchedFolders.remove(event->wd);
                    folder.watch = -1;
                    folder.listingStale = true;
                    rootStale = true;
                    continue;
                }
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                if (name.endsWith(QLatin1String(".ics"))) {
                    folder.staleFiles.insert(name);
                    if (event->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
                        folder.listingStale = true;
                } else if (name.isEmpty()) {
                    folder.listingStale = true;
                }
            }
        }
    }

    // Brings the cache up to what is on disk: a folder is listed again only when it changed.
    void refresh() const
    {
        followZone();
        if (lookedAtFolders)
            return;
        lookedAtFolders = true;
        readChanges();
        if (rootStale || rootWatch < 0) {
            watchRoot();
            rootStale = false;
            const std::optional<Stamp> stamp = stampOf(root);
            if (!stamp || stamp != rootStamp || rootWatch < 0) {
                rootStamp = stamp;
                folderNames = calendarFolders();
            }
        }
        const QStringList& names = folderNames;
        for (auto it = folders.begin(); it != folders.end();) {
            if (!names.contains(it.key())) {
                forgetWatch(*it);
                it = folders.erase(it);
                indexStale = true;
                ++generation;
            } else {
                ++it;
            }
        }
        for (const QString& name : names) {
            Folder& folder = folders[name];
            const bool watched = folder.watch >= 0;
            const QSet<QString> changedFiles = std::exchange(folder.staleFiles, {});
            const auto recheckChanged = [&] {
                for (const QString& entry : changedFiles)
                    recheck(name, folder, entry);
            };
            if (watched && !folder.listingStale) {
                recheckChanged();
                continue;
            }
            watchFolder(name, folder);
            folder.listingStale = false;
            const QString path = folderPath(name);
            const std::optional<Stamp> folderStamp = stampOf(path);
            if (folderStamp && folder.stamp == folderStamp && watched) {
                recheckChanged();
                continue;
            }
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
                if (known != folder.files.constEnd() && known->stamp == *fileStamp) {
                    files.insert(entry, *known);
                } else {
                    files.insert(entry, readFile(filePath, name, *fileStamp));
                    folder.changedAt = ++generation;
                }
            }
            if (files.size() != folder.files.size())
                folder.changedAt = ++generation;
            folder.files = std::move(files);
        }
        if (indexStale)
            rebuildIndex();
    }

    // One file the watch named as changed in place.
    void recheck(const QString& calendar, Folder& folder, const QString& entry) const
    {
        const auto known = folder.files.find(entry);
        if (known == folder.files.end()) {
            folder.listingStale = true;
            return;
        }
        const std::optional<Stamp> stamp = stampOf(folderPath(calendar) + QLatin1Char('/') + entry);
        if (!stamp) {
            folder.files.erase(known);
            indexStale = true;
            folder.changedAt = ++generation;
        } else if (*stamp != known->stamp) {
            *known = readFile(folderPath(calendar) + QLatin1Char('/') + entry, calendar, *stamp);
            indexStale = true;
            folder.changedAt = ++generation;
        }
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
                if (file.parsed)
                    index[file.parsed->event().identifier].append(Location{calendar, name});
            }
        }
        indexStale = false;
    }

    // Where the event with this UID is: in the given calendar, or the first in any calendar.
    std::optional<Location> locate(const QString& identifier, const QString& calendar) const
    {
        const auto at = index.constFind(identifier);
        if (at == index.constEnd())
            return std::nullopt;
        for (const Location& each : *at) {
            if (calendar.isEmpty() || each.calendar == calendar)
                return each;
        }
        return std::nullopt;
    }

    // The file of an event, as of the look (the watch's changes are read then). Without a watch on its
    // folder (or for a linked file) it is checked again on disk, so an edit in place counts at once.
    const File* fileOf(const QString& identifier, const QString& calendar = QString()) const
    {
        refresh();
        const std::optional<Location> at = locate(identifier, calendar);
        if (!at)
            return nullptr;
        Folder& folder = folders[at->calendar];
        File& file = folder.files[at->fileName];
        // A watched folder's changes were read at the look: no file system call per event.
        if (folder.watch >= 0 && !file.isLink)
            return file.parsed ? &file : nullptr;
        const std::optional<Stamp> stamp = stampOf(filePath(*at));
        if (!stamp) {
            folder.stamp.reset();
            folder.files.remove(at->fileName);
            rebuildIndex();
            folder.changedAt = ++generation;
            return nullptr;
        }
        if (*stamp != file.stamp) {
            folder.changedAt = ++generation;
            file = readFile(filePath(*at), at->calendar, *stamp);
            if (!file.parsed || file.parsed->event().identifier != identifier) {
                rebuildIndex();
                return nullptr;
            }
        }
        return &file;
    }

    // After our own write the folder changed only by what we wrote: take the new file in without listing
    // the whole folder or indexing every file again.
    void noteWritten(const QString& calendar, const QString& fileName, std::shared_ptr<Parsed> parsed)
    {
        Folder& folder = folders[calendar];
        const QString path = folderPath(calendar) + QLatin1Char('/') + fileName;
        if (const std::optional<Stamp> stamp = stampOf(path)) {
            const Location location{calendar, fileName};
            QList<Location>& places = index[parsed->event().identifier];
            if (!places.contains(location)) {
                places.append(location);
                std::sort(places.begin(), places.end());
            }
            folder.files.insert(fileName, File{*stamp, std::move(parsed), false});
        }
        folder.stamp = stampOf(folderPath(calendar));
    }

    void noteRemoved(const QString& identifier, const Location& at)
    {
        Folder& folder = folders[at.calendar];
        folder.files.remove(at.fileName);
        folder.stamp = stampOf(folderPath(at.calendar));
        auto places = index.find(identifier);
        if (places != index.end()) {
            places->removeAll(at);
            if (places->isEmpty())
                index.erase(places);
        }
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
        if (!folderNames.contains(calendar)) {
            // Made since the look (by khal, vdirsyncer or this app): look again before saying no.
            lookedAtFolders = false;
            rootStale = true;
            rootStamp.reset();
            refresh();
        }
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
    : d(std::make_unique<Impl>(std::move(rootFolder), consents, [zone] { return zone; }))
{
}

EventStore::EventStore(QString rootFolder, PrivacyConsents& consents, std::function<QTimeZone()> zone)
    : d(std::make_unique<Impl>(std::move(rootFolder), consents, std::move(zone)))
{
}

EventStore::~EventStore() = default;

QString EventStore::standardRootFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/calendars");
}

QString EventStore::rootFolder() const
{
    return d->root;
}

bool EventStore::hasFullAccess() const
{
    return d->consents.calendarsStatus() == CalendarAuthorization::fullAccess;
}

PrivacyConsents& EventStore::consents() const
{
    return d->consents;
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

quint64 EventStore::changesSeen(const QString& calendar) const
{
    d->refresh();
    const auto folder = d->folders.constFind(calendar);
    if (folder == d->folders.constEnd())
        return d->generation;
    return std::max(d->zoneChangedAt, folder->changedAt);
}

std::optional<QString> EventStore::commit()
{
    d->forgetLooks();
    return std::nullopt;
}

std::optional<CalendarEvent> EventStore::event(const QString& identifier) const
{
    if (const Impl::File* file = d->fileOf(identifier))
        return file->parsed->event();
    return std::nullopt;
}

std::optional<CalendarEvent> EventStore::event(const QString& identifier, const QString& calendar) const
{
    if (calendar.isEmpty())
        return std::nullopt;
    if (const Impl::File* file = d->fileOf(identifier, calendar))
        return file->parsed->event();
    return std::nullopt;
}

void EventStore::removeUnfinishedWrites(const QString& calendar)
{
    if (!d->calendarFolders().contains(calendar))
        return;
    const FolderHandle folder = FolderHandle::open(d->folderPath(calendar));
    const std::optional<QList<FolderHandle::Entry>> entries = folder.entries();
    for (const FolderHandle::Entry& entry : entries.value_or(QList<FolderHandle::Entry>())) {
        // Only a file a save of an event made: never what a link names, never anything else.
        const QString written = entry.name.left(entry.name.lastIndexOf(QLatin1String(".tmp-")));
        if (entry.kind == FolderHandle::Kind::file && written.endsWith(QLatin1String(".ics"))
            && FolderHandle::isTemporaryName(entry.name))
            folder.remove(entry.name);
    }
}

QString EventStore::storedText(const QString& value)
{
    icalproperty* written = icalproperty_new_summary(value.toUtf8().constData());
    char* line = icalproperty_as_ical_string_r(written);
    icalproperty_free(written);
    if (!line)
        return value;
    icalproperty* read = icalproperty_new_from_string(line);
    free(line);
    if (!read)
        return value;
    const QString back = text(icalproperty_get_summary(read));
    icalproperty_free(read);
    return back;
}

std::optional<QString> EventStore::saveEvent(CalendarEvent& event, const QString& newIdentifier)
{
    if (!hasFullAccess())
        return QStringLiteral("Quellory has no access to your calendars.");
    Component root;
    Impl::Location location;
    const bool update = !event.identifier.isEmpty();
    if (update) {
        if (!d->fileOf(event.identifier, event.calendarIdentifier)) {
            if (d->fileOf(event.identifier))
                return QStringLiteral("An event can't move to another calendar.");
            return QStringLiteral("The event doesn't exist.");
        }
        location = *d->locate(event.identifier, event.calendarIdentifier);
        const std::optional<QByteArray> bytes = readSmallRegularFile(d->filePath(location), maxEventFileBytes);
        if (bytes)
            root.reset(icalparser_parse_string(bytes->constData()));
        if (!masterEvent(root.get()))
            return QStringLiteral("The event file can't be read.");
    } else {
        d->refresh(); // so the note of our own write below lands on a current listing
        location.calendar = event.calendarIdentifier;
        QString uid = newIdentifier.trimmed();
        if (uid.isEmpty())
            uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        else if (d->fileOf(uid, location.calendar))
            return QStringLiteral("The event already exists.");
        location.fileName = (isPlainName(uid) ? uid : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                            + QStringLiteral(".ics");
        if (QFileInfo::exists(d->folderPath(location.calendar) + QLatin1Char('/') + location.fileName)
            || stampOf(d->folderPath(location.calendar) + QLatin1Char('/') + location.fileName))
            location.fileName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".ics");
        root.reset(icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                       icalproperty_new_prodid("-//Quellory//Birthdays//EN"),
                                       icalcomponent_vanew(ICAL_VEVENT_COMPONENT,
                                                           icalproperty_new_uid(uid.toUtf8().constData()),
                                                           static_cast<void*>(nullptr)),
                                       static_cast<void*>(nullptr)));
    }
    if (const std::optional<QString> refused = d->writable(location.calendar))
        return refused;

    icalcomponent* vevent = masterEvent(root.get());
    if (const std::optional<QString> refused = applyEvent(vevent, event, d->zone, update))
        return refused;
    const QString uid = text(icalcomponent_get_uid(vevent));
    // What is written must read back as this event; otherwise the file stays as it was.
    const std::optional<QByteArray> bytes = serialize(root.get());
    std::shared_ptr<Parsed> back = bytes ? parseEvent(*bytes, location.calendar, d->zone) : nullptr;
    const bool sameStart = back
                           && (event.allDay ? back->event().start.date() == event.start.toTimeZone(d->zone).date()
                                            : back->event().start.toSecsSinceEpoch() == event.start.toSecsSinceEpoch());
    if (!back || back->event().identifier != uid || !sameStart)
        return QStringLiteral("The event can't be written as an iCalendar file.");
    if (const std::optional<QString> error = writeEventFile(d->filePath(location), *bytes))
        return error;
    // The caller gets the event as stored: libical changes some texts on the way (carriage returns,
    // control characters, outer blanks).
    event = back->event();
    d->noteWritten(location.calendar, location.fileName, std::move(back));
    return std::nullopt;
}

std::optional<QString> EventStore::removeEvent(const QString& identifier, const QString& calendar)
{
    if (!hasFullAccess())
        return QStringLiteral("Quellory has no access to your calendars.");
    if (!d->fileOf(identifier, calendar))
        return QStringLiteral("The event doesn't exist.");
    const Impl::Location location = *d->locate(identifier, calendar);
    if (const std::optional<QString> refused = d->writable(location.calendar))
        return refused;
    QFile file(d->filePath(location));
    if (!file.remove())
        return file.errorString();
    d->noteRemoved(identifier, location);
    return std::nullopt;
}

void EventStore::setExpansionTimeLimit(std::optional<qint64> milliseconds)
{
    d->expansionTimeLimitMs = milliseconds;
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
            if (const std::shared_ptr<Parsed> parsed = folder.files.value(name).parsed)
                appendOccurrences(*parsed, from, end, d->zone, d->expansionTimeLimitMs, result);
        }
    }
    return result;
}
