/*
 * Builds, adjusts and serializes Away Mode's settings. defaults() makes a fresh week-long trip
 * from the clock and calendar. firstDay and lastDay turn the stored instants back into calendar
 * days, each in the zone it was picked in. setFirstDay and setLastDay write an instant together
 * with the calendar's current zone, so the two stay paired. toJson and fromJson map each field to
 * a JSON key, and encoded and decode wrap them as compact bytes.
 */
#include "away/AwaySettings.h"

#include "model/Calendar.h"
#include "model/Clock.h"
#include "model/JsonCoding.h"

#include <QJsonDocument>
#include <QUuid>

#include <utility>

namespace {

QDate dayOf(const QDateTime& instant, const std::optional<QString>& zoneId, const Calendar& calendar)
{
    // Falls back to the calendar's own zone when no zone was stored, or when the stored id names
    // no valid zone, so such a record still yields a day.
    QTimeZone zone = calendar.timeZone();
    if (zoneId) {
        const QTimeZone picked(zoneId->toUtf8());
        if (picked.isValid())
            zone = picked;
    }
    // An invalid instant gives an invalid date rather than a day in some zone.
    return instant.isValid() ? instant.toTimeZone(zone).date() : QDate();
}

std::optional<QString> zoneOf(const Calendar& calendar)
{
    const QByteArray id = calendar.timeZone().id();
    // An empty zone id is kept as absent, which dayOf then reads as the calendar's current zone.
    return id.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(id));
}

} // namespace

QString rawValue(AwaySender sender)
{
    // Anything but mac is written as "iphone", and awaySenderFromRaw maps both strings back, so
    // each sender round-trips.
    return sender == AwaySender::mac ? QStringLiteral("mac") : QStringLiteral("iphone");
}

std::optional<AwaySender> awaySenderFromRaw(const QString& raw)
{
    if (raw == u"iphone")
        return AwaySender::iphone;
    if (raw == u"mac")
        return AwaySender::mac;
    return std::nullopt;
}

QString AwaySettings::defaultMessage()
{
    return QStringLiteral("Hi! I'm away right now with limited access to my phone. I'll get back to you when I'm "
                          "back. Thanks!");
}

QString AwaySettings::defaultThanksMessage()
{
    return QStringLiteral("Thank you so much! \u2764\uFE0F That means a lot.");
}

QDateTime AwaySettings::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QString AwaySettings::newSessionID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

AwaySettings AwaySettings::defaults(const Clock& clock, const Calendar& calendar)
{
    const QDateTime now = clock.now();
    AwaySettings settings;
    settings.message = defaultMessage();
    // Midnight today in the calendar; if that cannot be formed, the current instant is used so
    // start is never invalid.
    settings.start = calendar.startOfDay(now);
    if (!settings.start.isValid())
        settings.start = now;
    // Seven days after the start: a start at Monday 00:00 gives an end at the next Monday 00:00.
    settings.end = calendar.addDays(settings.start, 7);
    if (!settings.end.isValid())
        settings.end = now;
    settings.startZone = zoneOf(calendar);
    settings.endZone = settings.startZone;
    settings.sessionID = newSessionID();
    settings.updatedAt = distantPast();
    return settings;
}


QDate AwaySettings::firstDay(const Calendar& calendar) const
{
    return dayOf(start, startZone, calendar);
}

QDate AwaySettings::lastDay(const Calendar& calendar) const
{
    return dayOf(end, endZone, calendar);
}

QDateTime AwaySettings::startOf(const QDate& day, const Calendar& calendar)
{
    if (!day.isValid())
        return QDateTime();
    // An empty result from the calendar means the day has no first moment there, which becomes an
    // invalid QDateTime for the setters to reject.
    return calendar.date(day.year(), day.month(), day.day()).value_or(QDateTime());
}

void AwaySettings::setFirstDay(const QDate& day, const Calendar& calendar)
{
    const QDateTime instant = startOf(day, calendar);
    // An invalid day leaves both the instant and its zone untouched, so the two never come from
    // different picks.
    if (!instant.isValid())
        return;
    start = instant;
    // The zone is stored with the instant so the same day reads back after the user changes time
    // zone.
    startZone = zoneOf(calendar);
}

void AwaySettings::setLastDay(const QDate& day, const Calendar& calendar)
{
    const QDateTime instant = startOf(day, calendar);
    if (!instant.isValid())
        return;
    end = instant;
    endZone = zoneOf(calendar);
}

QJsonObject AwaySettings::toJson() const
{
    using namespace JsonCoding;
    QJsonObject object;
    object.insert(QStringLiteral("enabled"), enabled);
    object.insert(QStringLiteral("message"), message);
    object.insert(QStringLiteral("start"), encodeDate(start));
    object.insert(QStringLiteral("end"), encodeDate(end));
    insertOptional(object, QStringLiteral("startZone"), startZone);
    insertOptional(object, QStringLiteral("endZone"), endZone);
    insertOptional(object, QStringLiteral("skipGroupID"), skipGroupID);
    insertOptional(object, QStringLiteral("skipGroupName"), skipGroupName);
    insertOptional(object, QStringLiteral("workMailRaw"), workMailRaw);
    // The raw optionals are written as they stand, not through the getters, so a default such as
    // the thanks message is not stored as if the user had chosen it.
    insertOptional(object, QStringLiteral("thanksEnabledRaw"), thanksEnabledRaw);
    insertOptional(object, QStringLiteral("thanksMessageRaw"), thanksMessageRaw);
    insertOptional(object, QStringLiteral("myBirthMonth"), myBirthMonth);
    insertOptional(object, QStringLiteral("myBirthDay"), myBirthDay);
    insertOptional(object, QStringLiteral("skipFamilyFriendsRaw"), skipFamilyFriendsRaw);
    object.insert(QStringLiteral("sender"), rawValue(sender));
    object.insert(QStringLiteral("sessionID"), sessionID);
    object.insert(QStringLiteral("updatedAt"), encodeDate(updatedAt));
    return object;
}

std::optional<AwaySettings> AwaySettings::fromJson(const QJsonValue& value, QString* error)
{
    using namespace JsonCoding;
    QJsonObject object;
    AwaySettings result;
    QString senderRaw;
    // The checks short-circuit: the first missing key or wrong type stops decoding and leaves its
    // error.
    if (!JsonCoding::object(value, object, error, QStringLiteral("AwaySettings"))
        || !requiredBool(object, QStringLiteral("enabled"), result.enabled, error)
        || !requiredString(object, QStringLiteral("message"), result.message, error)
        || !requiredDate(object, QStringLiteral("start"), result.start, error)
        || !requiredDate(object, QStringLiteral("end"), result.end, error)
        || !optionalString(object, QStringLiteral("startZone"), result.startZone, error)
        || !optionalString(object, QStringLiteral("endZone"), result.endZone, error)
        || !optionalString(object, QStringLiteral("skipGroupID"), result.skipGroupID, error)
        || !optionalString(object, QStringLiteral("skipGroupName"), result.skipGroupName, error)
        || !optionalString(object, QStringLiteral("workMailRaw"), result.workMailRaw, error)
        || !optionalBool(object, QStringLiteral("thanksEnabledRaw"), result.thanksEnabledRaw, error)
        || !optionalString(object, QStringLiteral("thanksMessageRaw"), result.thanksMessageRaw, error)
        || !optionalInt64(object, QStringLiteral("myBirthMonth"), result.myBirthMonth, error)
        || !optionalInt64(object, QStringLiteral("myBirthDay"), result.myBirthDay, error)
        || !optionalBool(object, QStringLiteral("skipFamilyFriendsRaw"), result.skipFamilyFriendsRaw, error)
        || !requiredString(object, QStringLiteral("sender"), senderRaw, error)
        || !requiredString(object, QStringLiteral("sessionID"), result.sessionID, error)
        || !requiredDate(object, QStringLiteral("updatedAt"), result.updatedAt, error))
        return std::nullopt;
    // The sender is read as a plain string first and checked here, so for example "ipad" fails
    // with an unknown-sender error.
    const std::optional<AwaySender> sender = awaySenderFromRaw(senderRaw);
    if (!sender) {
        if (error)
            *error = QStringLiteral("key \"sender\": unknown sender \"%1\"").arg(senderRaw);
        return std::nullopt;
    }
    result.sender = *sender;
    return result;
}

QByteArray AwaySettings::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<AwaySettings> AwaySettings::decode(const QByteArray& data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    // Bytes that don't parse, or that parse to an array or a scalar, yield nothing and report no
    // error text.
    return document.isObject() ? fromJson(document.object()) : std::nullopt;
}
