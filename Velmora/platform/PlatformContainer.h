#pragma once

#include <QString>

// One account of the address book: a folder of vCards under the contacts root.
struct PlatformContainer {
    // Same numbers as the account types the application distinguishes.
    enum class Type { unassigned = 0, local = 1, exchange = 2, cardDAV = 3 };

    QString identifier; // the folder's name
    QString name;       // the folder's "displayname" file, empty without one
    Type type = Type::local;

    friend bool operator==(const PlatformContainer&, const PlatformContainer&) = default;
};
