#pragma once

#include "platform/CalendarEvent.h"
#include "platform/CalendarSource.h"
#include "platform/EventCalendar.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

class PrivacyConsents;

// Calendars kept as vdir folders of iCalendar files, as khal and vdirsyncer lay them out:
// <root>/<calendar>/*.ics, one event per file, with `displayname`, `color`, `source` and `readonly` beside
// them. Read and written with libical. Saves write the event's own file atomically; other files are never
// touched. Access is the "calendars" consent of the privacy store.
//
// Folders and event files that are links are read, as khal reads them. Changes made by other programs are
// seen through inotify (by each file's stamp where it cannot watch).
//
// What a hostile file can cost is capped: files over 1 MiB are skipped, a repeating event is expanded at
// most 5,000 steps, for at most about 100 ms, and gives at most 400 occurrences, a rule that no day can match
// gives none, and a search window is at most two years.
class EventStore {
public:
    // Reads all-day events and floating times in the given zone.
    EventStore(QString rootFolder, PrivacyConsents& consents, QTimeZone zone);
    // In the zone the function gives at each use (none: the system's zone of the moment); after a change
    // every file is read again in the new zone.
    explicit EventStore(QString rootFolder, PrivacyConsents& consents, std::function<QTimeZone()> zone = {});
    ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    // $DATA/calendars.
    static QString standardRootFolder();
    QString rootFolder() const;

    bool hasFullAccess() const;
    // Where access is decided; another store on the same folders asks the same.
    PrivacyConsents& consents() const;
    // Asks through the privacy store's prompter when not decided yet; whether access is granted.
    bool requestFullAccess();

    // Every calendar folder, ordered by folder name.
    QList<EventCalendar> calendars() const;
    std::optional<EventCalendar> calendar(const QString& identifier) const;
    // The first writable calendar, if any.
    std::optional<EventCalendar> defaultCalendarForNewEvents() const;
    // The sources of the calendars there are, in the order of the calendars, and always this computer's.
    QList<CalendarSource> sources() const;

    // Makes a new calendar folder; the error text when it could not be made.
    struct NewCalendar {
        std::optional<EventCalendar> calendar;
        QString error;
    };
    NewCalendar saveCalendar(const QString& title, const QString& colour, const CalendarSource& source);

    // The event with this UID, as stored (a repeating event's first occurrence): the first of any calendar
    // (in folder and file name order), or the one in the given calendar. A copy of an event in another
    // calendar keeps its UID, so callers that know the calendar say it.
    std::optional<CalendarEvent> event(const QString& identifier) const;
    std::optional<CalendarEvent> event(const QString& identifier, const QString& calendar) const;
    // Creates (empty identifier) or updates the event in its calendar; the error text on failure, and then
    // the file is as it was. A new event gets newIdentifier as its UID when one is given (an error when
    // the calendar has that UID already), else a new one. An event cannot move to another calendar. On
    // success the event is what reads back from the file (libical drops some characters of texts).
    std::optional<QString> saveEvent(CalendarEvent& event, const QString& newIdentifier = QString());
    // Removes the event from the given calendar, or the first with that UID.
    std::optional<QString> removeEvent(const QString& identifier, const QString& calendar = QString());
    // Removes what a write cut short (a kill between creating and renaming) left in the calendar's folder:
    // the temporary files saves write beside an event file.
    void removeUnfinishedWrites(const QString& calendar);
    // A title or note as it reads back once written to an iCalendar file.
    static QString storedText(const QString& value);
    // Saves are written at once. A commit ends a batch: until then the folders are looked at once, and
    // changes other programs make to them are seen at the next look after the commit.
    std::optional<QString> commit();
    // A count that grows whenever a look finds the calendar changed by someone else (or the zone changed);
    // this store's own saves and removals leave it. Equal counts: the calendar is as it was.
    quint64 changesSeen(const QString& calendar) const;

    // The occurrences of every calendar's events that overlap [from, to): rules (RSCALE ones too), RDATEs
    // and EXDATEs, and overrides (RECURRENCE-ID) in place of the occurrences they replace.
    QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) const;
    // How long one repeating event may be expanded: about 100 ms unless set; none leaves the step and
    // occurrence caps alone, so what they let through is the same on a busy machine.
    void setExpansionTimeLimit(std::optional<qint64> milliseconds);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
