/*
 * Codes a sent-log record to and from JSON and hashes it. Key, contactName, phone, message, date
 * and succeeded are always written and required when reading. Error, device and phoneMessage are
 * optional. HandingOver is written only when true, and a record without it reads back as false.
 */
#include "SentRecord.h"

#include "model/JsonCoding.h"

#include <QHashFunctions>

QJsonObject SentRecord::toJson() const
{
    QJsonObject object{
        {QStringLiteral("key"), key},
        {QStringLiteral("contactName"), contactName},
        {QStringLiteral("phone"), phone},
        {QStringLiteral("message"), message},
        {QStringLiteral("date"), JsonCoding::encodeDate(date)},
        {QStringLiteral("succeeded"), succeeded},
    };
    JsonCoding::insertOptional(object, QStringLiteral("error"), error);
    JsonCoding::insertOptional(object, QStringLiteral("device"), device);
    JsonCoding::insertOptional(object, QStringLiteral("phoneMessage"), phoneMessage);
    // Only true is written. Ordinary records therefore carry no handingOver key, and fromJson
    // reads a missing key as false.
    if (handingOver)
        object.insert(QStringLiteral("handingOver"), true);
    return object;
}

std::optional<SentRecord> SentRecord::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    SentRecord record;
    // A missing key leaves this empty, and it becomes false further down.
    std::optional<bool> handingOver;
    if (!JsonCoding::object(value, object, error, QStringLiteral("SentRecord"))
        || !JsonCoding::requiredString(object, QStringLiteral("key"), record.key, error)
        || !JsonCoding::requiredString(object, QStringLiteral("contactName"), record.contactName, error)
        || !JsonCoding::requiredString(object, QStringLiteral("phone"), record.phone, error)
        || !JsonCoding::requiredString(object, QStringLiteral("message"), record.message, error)
        || !JsonCoding::requiredDate(object, QStringLiteral("date"), record.date, error)
        || !JsonCoding::requiredBool(object, QStringLiteral("succeeded"), record.succeeded, error)
        || !JsonCoding::optionalString(object, QStringLiteral("error"), record.error, error)
        || !JsonCoding::optionalString(object, QStringLiteral("device"), record.device, error)
        || !JsonCoding::optionalString(object, QStringLiteral("phoneMessage"), record.phoneMessage, error)
        || !JsonCoding::optionalBool(object, QStringLiteral("handingOver"), handingOver, error))
        return std::nullopt;
    record.handingOver = handingOver.value_or(false);
    return record;
}

size_t qHash(const SentRecord& record, size_t seed)
{
    // The date is hashed as milliseconds since the epoch, so QDateTimes that compare equal hash
    // alike. Error's presence is hashed beside its text, so an absent error and an empty one
    // differ. Device and phoneMessage are hashed only by their text, so absent and empty hash
    // alike there. Equal records still always hash equal.
    return qHashMulti(seed, record.key, record.contactName, record.phone, record.message,
                      record.date.toMSecsSinceEpoch(), record.succeeded, record.error.has_value(),
                      record.error.value_or(QString()), record.device.value_or(QString()),
                      record.phoneMessage.value_or(QString()), record.handingOver);
}
