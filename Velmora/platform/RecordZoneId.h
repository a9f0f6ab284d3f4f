#pragma once

#include <QString>

// A zone: its name and the identifier of the user who owns it.
struct RecordZoneId {
    QString name;
    QString owner;

    friend bool operator==(const RecordZoneId&, const RecordZoneId&) = default;
};
