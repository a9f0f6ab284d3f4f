#pragma once

#include "platform/RecordZoneId.h"

#include <QList>
#include <QString>
#include <QUrl>

// The share of a zone's root record: who may join it and what they may do there.
struct RecordShare {
    enum class Permission { readOnly, readWrite };

    struct Participant {
        QString identifier;
        QString displayName;
        Permission permission = Permission::readWrite;
        bool accepted = false;

        friend bool operator==(const Participant&, const Participant&) = default;
    };

    RecordZoneId zone;
    QString rootRecord;
    QString title;
    // What someone who accepts the invitation link without being listed is given.
    Permission linkPermission = Permission::readWrite;
    QList<Participant> participants;
    QUrl url; // the invitation link; only the owner is told it

    friend bool operator==(const RecordShare&, const RecordShare&) = default;
};
