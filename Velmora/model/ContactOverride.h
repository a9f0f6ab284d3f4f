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
    // For a person who comes only from the family list: the number (its numeric characters, all of them)
    // and the name the text was turned on for. A relative can rewrite both; the text then goes off again.
    // Kept with the switch, so it travels to the user's other computers with it.
    // (Initialized here so that the many places listing only the first five fields stay as they are.)
    std::optional<QString> consentedNumber{};
    std::optional<QString> consentedName{};

    // True when nothing is set but possibly an empty note (a note of spaces counts as set).
    bool isEmpty() const;

    QJsonObject toJson() const;
    static std::optional<ContactOverride> fromJson(const QJsonValue& value, QString* error = nullptr);

    friend bool operator==(const ContactOverride&, const ContactOverride&) = default;
};

size_t qHash(const ContactOverride& value, size_t seed = 0);
