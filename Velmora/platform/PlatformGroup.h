#pragma once

#include <QString>
#include <QStringList>

// A group card of the address book: a name and the identifiers of its members.
struct PlatformGroup {
    QString identifier; // the group card's UID
    QString name;
    QString containerIdentifier;
    QStringList memberIdentifiers; // in the card's order, without repeats

    friend bool operator==(const PlatformGroup&, const PlatformGroup&) = default;
};
