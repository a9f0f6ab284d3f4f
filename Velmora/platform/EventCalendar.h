#pragma once

#include "platform/CalendarSource.h"

#include <QString>

struct EventCalendar {
    QString identifier; // the folder's name, found by listing, never used as a path unchecked
    QString title;      // the `displayname` file, else the identifier
    QString colour;     // the `color` file ("#RRGGBB"), empty without one
    bool allowsContentModifications = true; // false for a read-only folder or one with a `readonly` marker
    CalendarSource source;
};
