/*
 * Writes and reads a stored birthday as a JSON object with a whole-number month and day and an
 * optional year.
 */
#include "LocalBirthday.h"

#include "model/JsonCoding.h"

QJsonObject LocalBirthday::toJson() const
{
    QJsonObject object{{QStringLiteral("month"), month}, {QStringLiteral("day"), day}};
    // No year writes no key, and reading treats a missing or null year as none, so
    // {"month":2,"day":29} round-trips with no year.
    JsonCoding::insertOptional(object, QStringLiteral("year"), year);
    return object;
}

std::optional<LocalBirthday> LocalBirthday::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    LocalBirthday birthday;
    if (!JsonCoding::object(value, object, error, QStringLiteral("LocalBirthday"))
        || !JsonCoding::requiredInt64(object, QStringLiteral("month"), birthday.month, error)
        || !JsonCoding::requiredInt64(object, QStringLiteral("day"), birthday.day, error)
        || !JsonCoding::optionalInt64(object, QStringLiteral("year"), birthday.year, error))
        return std::nullopt;
    return birthday;
}
