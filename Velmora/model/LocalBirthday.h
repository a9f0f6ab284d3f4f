/*
 * Declares the stored birthday record with value equality and a hash consistent with it.
 */
#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// A birthday the application keeps itself instead of on the contact card.
struct LocalBirthday {
    qint64 month = 0;
    qint64 day = 0;
    std::optional<qint64> year;

    QJsonObject toJson() const;
    static std::optional<LocalBirthday> fromJson(const QJsonValue& value, QString* error = nullptr);

    friend bool operator==(const LocalBirthday&, const LocalBirthday&) = default;
};

inline size_t qHash(const LocalBirthday& birthday, size_t seed = 0)
{
    // Hashing has_value alongside value_or(0) keeps an absent year and year 0 apart, just as
    // operator== does.
    return qHashMulti(seed, birthday.month, birthday.day, birthday.year.has_value(), birthday.year.value_or(0));
}
