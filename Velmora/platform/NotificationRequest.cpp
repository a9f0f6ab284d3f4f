/*
 * Converts a notification request to and from the JSON object the schedule stores, with the five
 * trigger fields nested under "trigger". fromJson rejects anything malformed, so the caller can
 * skip one bad entry and keep the rest.
 */
#include "platform/NotificationRequest.h"

#include <QJsonValue>

namespace {

// Same order as the values and field pointers below, which pair with it by index.
const char* const triggerFields[] = {"year", "month", "day", "hour", "minute"};

} // namespace

QJsonObject NotificationRequest::toJson() const
{
    QJsonObject info;
    for (auto it = userInfo.begin(); it != userInfo.end(); ++it)
        info.insert(it.key(), it.value());
    const qint64 values[] = {year, month, day, hour, minute};
    QJsonObject trigger;
    for (int i = 0; i < 5; ++i)
        trigger.insert(QLatin1String(triggerFields[i]), values[i]);
    return {{"identifier", identifier}, {"title", title},  {"body", body},
            {"sound", sound},           {"userInfo", info}, {"trigger", trigger}};
}

std::optional<NotificationRequest> NotificationRequest::fromJson(const QJsonObject& object)
{
    const QJsonValue identifier = object.value("identifier");
    const QJsonValue title = object.value("title");
    const QJsonValue body = object.value("body");
    const QJsonValue trigger = object.value("trigger");
    if (!identifier.isString() || !title.isString() || !body.isString() || !trigger.isObject())
        return std::nullopt;
    NotificationRequest request;
    request.identifier = identifier.toString();
    request.title = title.toString();
    request.body = body.toString();
    // An absent or non-boolean sound reads as true.
    request.sound = object.value("sound").toBool(true);
    // An absent userInfo gives an empty map, but a single non-string value rejects the whole
    // request.
    const QJsonObject info = object.value("userInfo").toObject();
    for (auto it = info.begin(); it != info.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        request.userInfo.insert(it.key(), it.value().toString());
    }
    qint64* const fields[] = {&request.year, &request.month, &request.day, &request.hour, &request.minute};
    // Each of the five must be a whole number. 9 passes; 3.5 fails, since toInteger gives 0 and
    // 3.5 != 0; a missing field is not a double at all.
    for (int i = 0; i < 5; ++i) {
        const QJsonValue value = trigger.toObject().value(QLatin1String(triggerFields[i]));
        // Whole numbers only; JSON numbers are doubles.
        if (!value.isDouble() || value.toDouble() != double(value.toInteger()))
            return std::nullopt;
        *fields[i] = value.toInteger();
    }
    return request;
}
