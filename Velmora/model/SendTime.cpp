/*
 * Turns a stored hour and minute into today's instant through the given Clock and Calendar, reads
 * them back from a date, and codes them as a JSON object with integer "hour" and "minute".
 */
#include "SendTime.h"

#include "model/Calendar.h"
#include "model/JsonCoding.h"
#include "model/Clock.h"

QDateTime SendTime::date(const Clock& clock, const Calendar& calendar) const
{
    const QDateTime now = clock.now();
    // When timeOnDay can form no instant, the current time itself is returned.
    return calendar.timeOnDay(now, hour, minute).value_or(now);
}

SendTime SendTime::fromDate(const QDateTime& date, const Calendar& calendar)
{
    // An invalid date gives 9:00 instead of reading an hour and minute from it.
    if (!date.isValid())
        return SendTime{9, 0};
    return SendTime{calendar.hour(date), calendar.minute(date)};
}

QJsonObject SendTime::toJson() const
{
    return QJsonObject{{QStringLiteral("hour"), hour}, {QStringLiteral("minute"), minute}};
}

std::optional<SendTime> SendTime::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    SendTime time;
    // The checks short-circuit, so parsing stops at the first field that fails.
    if (!JsonCoding::object(value, object, error, QStringLiteral("SendTime"))
        || !JsonCoding::requiredInt64(object, QStringLiteral("hour"), time.hour, error)
        || !JsonCoding::requiredInt64(object, QStringLiteral("minute"), time.minute, error))
        return std::nullopt;
    return time;
}
