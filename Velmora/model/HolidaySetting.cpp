/*
 * Converts one holiday's settings to and from a JSON object with the keys enabled, message, time
 * and groups. The time is coded by its own record coder, and the groups are written as their raw
 * names.
 */
#include "model/HolidaySetting.h"

#include "model/JsonCoding.h"

#include <QJsonArray>
#include <QStringList>

QJsonObject HolidaySetting::toJson() const
{
    // Groups in their declaration order, so one set always writes the same text.
    QJsonArray groupArray;
    for (PersonGroup group : allPersonGroups()) {
        if (groups.contains(group))
            groupArray.append(rawValue(group));
    }
    return QJsonObject{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("message"), message},
        {QStringLiteral("time"), time.toJson()},
        {QStringLiteral("groups"), groupArray},
    };
}

std::optional<HolidaySetting> HolidaySetting::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    HolidaySetting setting;
    QStringList rawGroups;
    // The checks run in order and stop at the first failure, so *error holds only that key's
    // message. A bad time reads as key "time": followed by the time record's own error.
    if (!JsonCoding::object(value, object, error, QStringLiteral("HolidaySetting"))
        || !JsonCoding::requiredBool(object, QStringLiteral("enabled"), setting.enabled, error)
        || !JsonCoding::requiredString(object, QStringLiteral("message"), setting.message, error)
        || !JsonCoding::requiredRecord(object, QStringLiteral("time"), setting.time, error)
        || !JsonCoding::requiredStringList(object, QStringLiteral("groups"), rawGroups, error))
        return std::nullopt;
    for (const QString& raw : rawGroups) {
        const std::optional<PersonGroup> group = personGroupFromRaw(raw);
        // One unknown name rejects the whole setting rather than being skipped, while repeated
        // names collapse into one entry of the set.
        if (!group) {
            if (error)
                *error = QStringLiteral("key \"groups\": unknown group \"%1\"").arg(raw);
            return std::nullopt;
        }
        setting.groups.insert(*group);
    }
    return setting;
}
