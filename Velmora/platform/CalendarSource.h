#pragma once

#include <QString>

// Where a calendar lives. A calendar folder says so in an optional `source` file: its first line is the
// kind ("local", "caldav", "birthdays"), its second the account's title ("iCloud", "Google", ...). A folder
// without one is a local calendar of this computer. vdirsyncer-synced folders get the file once, when the
// user sets the pair up; "birthdays" marks a calendar made from the address book's birthdays, which is
// never searched for birthdays of its own.
struct CalendarSource {
    enum class Kind { local, calDAV, birthdays };
    Kind kind = Kind::local;
    QString title;

    friend bool operator==(const CalendarSource&, const CalendarSource&) = default;
};
