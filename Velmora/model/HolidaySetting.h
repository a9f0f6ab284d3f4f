#pragma once

#include "model/PersonGroup.h"
#include "model/SendTime.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <optional>

// The user's choices for one holiday (or the anniversary occasion): whether its texts go out, with which
// message, at what time of day and to which groups. Every key is required when decoding.
struct HolidaySetting {
    bool enabled = false;
    QString message;
    SendTime time;
    QSet<PersonGroup> groups;

    QJsonObject toJson() const;
    static std::optional<HolidaySetting> fromJson(const QJsonValue& value, QString* error = nullptr);

    friend bool operator==(const HolidaySetting&, const HolidaySetting&) = default;
};
