#pragma once

#include "model/LocalBirthday.h"
#include "model/RawContact.h"
#include "platform/CalendarEvent.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class Calendar;

// Birthdays named in calendar events, suggested for contacts that have none. A name counts only where it
// says whose birthday it is: right beside the birthday word, as whole words ("Ann's birthday", "🎂 Ann Lee
// (1990)", "Geburtstag Ann"), compared as the people search compares names (accents and case aside). A name
// elsewhere ("Birthday of Ann's daughter") and public holidays ("King's Birthday (NSW)") name no one.
class BirthdayFinder {
public:
    // events: the occurrences of the coming year; ownEvents: the mirror's own UIDs; skippedCalendars: the
    // calendars not to read (made from the address book, holidays). Contact id -> month and day.
    static QMap<QString, LocalBirthday> find(const QList<CalendarEvent>& events, const Calendar& calendar,
                                             const QSet<QString>& ownEvents, const QSet<QString>& skippedCalendars,
                                             const QList<RawContact>& contacts);
};
