#pragma once

#include "model/SendTime.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// A person's own choices; every field optional, the default has all of them absent.
struct ContactOverride {
    std::optional<bool> enabled;
    std::optional<SendTime> customTime;
    std::optional<QString> customMessage;
    std::optional<QString> phoneNumber;
    std::optional<QString> note;

    // True when nothing is set but possibly an empty note (a note of spaces counts as set).
    bool isEmpty() const;

    QJsonObject toJson() const;
    static std::optional<ContactOverride> fromJson(const QJsonValue& value, QString* error = nullptr);

    friend bool operator==(const ContactOverride&, const ContactOverride&) = default;
};

size_t qHash(const ContactOverride& value, size_t seed = 0);
