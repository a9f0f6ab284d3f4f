#pragma once

#include "platform/CalendarEvent.h"
#include "platform/CalendarSource.h"
#include "platform/EventCalendar.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

class PrivacyConsents;

// Calendars kept as vdir folders of iCalendar files, as khal and vdirsyncer lay them out:
// <root>/<calendar>/*.ics, one event per file, with `displayname`, `color`, `source` and `readonly` beside
// them. Read and written with libical. Saves write the event's own file atomically; other files are never
// touched. Access is the "calendars" consent of the privacy store.
//
// What a hostile file can cost is capped: files over 1 MiB are skipped, a repeating event is expanded at
// most 5,000 steps and gives at most 400 occurrences, and a search window is at most two years.
class EventStore {
public:
    explicit EventStore(QString rootFolder, PrivacyConsents& consents, QTimeZone zone = QTimeZone::systemTimeZone());
    ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    // $DATA/calendars.
    static QString standardRootFolder();

    bool hasFullAccess() const;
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

    // The event with this UID, as stored (a repeating event's first occurrence).
    std::optional<CalendarEvent> event(const QString& identifier) const;
    // Creates (empty identifier) or updates the event; the error text on failure. A new event gets its
    // identifier. An event cannot move to another calendar.
    std::optional<QString> saveEvent(CalendarEvent& event);
    std::optional<QString> removeEvent(const QString& identifier);
    // Saves are written at once. A commit ends a batch: until then the folders are looked at once and
    // changes other programs make to them are seen only through the event files already known.
    std::optional<QString> commit();

    // The events of every calendar with an occurrence starting in [from, to), repeating ones expanded.
    QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
