#pragma once

#include "model/BirthdayContact.h"

#include <QDateTime>
#include <QList>
#include <QString>

class AppStore;
class Calendar;

// What the tray menu lists, computed afresh from the store at each drawing: today's birthdays with their
// status, the next few birthdays, the sending switch and the window and quit commands.
class MenuBarModel {
public:
    struct Item {
        enum class Kind {
            header,        // "Today", "Coming up" (headline font)
            line,          // a person, or "No birthdays today"
            separator,
            sendingSwitch, // "Send texts automatically", checked when sending is on
            openWindow,    // "Open Quellory"
            quit,          // "Quit Quellory", Ctrl+Q
        };
        Kind kind = Kind::line;
        QString text;
        bool checked = false;

        friend bool operator==(const Item&, const Item&) = default;
    };

    static constexpr int comingUpLimit = 5;

    // The menu for the store's state at the store's now.
    static QList<Item> build(const AppStore& store);

    // "sent ✓", "off" or the send time in the locale's short time format.
    static QString status(const AppStore& store, const BirthdayContact& person, const QDateTime& now);
    // Abbreviated month and day in the calendar's locale ("Jun 1").
    static QString shortMonthDay(const QDateTime& date, const Calendar& calendar);
    // The time of day in the calendar's zone, short locale format ("9:00 AM").
    static QString shortTime(const QDateTime& date, const Calendar& calendar);
};
