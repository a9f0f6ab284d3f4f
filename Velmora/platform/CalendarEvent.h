#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One event, or one occurrence of a repeating event when it comes from `events`.
struct CalendarEvent {
    QString identifier;         // the UID; empty for an event not saved yet
    QString calendarIdentifier; // the calendar it is in (or is to be saved in)
    QString title;
    std::optional<QString> notes;
    bool allDay = false;
    QDateTime start; // for all-day events the local midnight of the day
    std::optional<QString> url;
    bool hasRecurrenceRules = false;
    QList<int> alarmOffsets; // seconds relative to the start, one per alarm
};
