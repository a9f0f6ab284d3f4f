/*
 * Gives ContactOverride its emptiness test, its JSON form and its hash. toJson and fromJson use
 * the same key for each field, so an override written by one is read back by the other. Decoding
 * reads one field at a time through the JsonCoding helpers and gives nothing at all if any field
 * fails. The hash covers every field that operator== compares.
 */
#include "ContactOverride.h"

#include "model/JsonCoding.h"

#include <QHashFunctions>

bool ContactOverride::isEmpty() const
{
    // An empty note counts as unset, so clearing the note text alone can leave the override empty.
    return !enabled && !customTime && !customMessage && !phoneNumber && (!note || note->isEmpty());
}

QJsonObject ContactOverride::toJson() const
{
    QJsonObject object;
    JsonCoding::insertOptional(object, QStringLiteral("enabled"), enabled);
    // customTime is written through SendTime's own toJson.
    if (customTime)
        object.insert(QStringLiteral("customTime"), customTime->toJson());
    JsonCoding::insertOptional(object, QStringLiteral("customMessage"), customMessage);
    JsonCoding::insertOptional(object, QStringLiteral("phoneNumber"), phoneNumber);
    JsonCoding::insertOptional(object, QStringLiteral("note"), note);
    JsonCoding::insertOptional(object, QStringLiteral("consentedNumber"), consentedNumber);
    JsonCoding::insertOptional(object, QStringLiteral("consentedName"), consentedName);
    return object;
}

std::optional<ContactOverride> ContactOverride::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    ContactOverride result;
    // The || chain stops at the first failing step, leaving later fields unread, and the partly
    // filled result is dropped; each helper gets error so the failing one can describe the
    // problem.
    if (!JsonCoding::object(value, object, error, QStringLiteral("ContactOverride"))
        || !JsonCoding::optionalBool(object, QStringLiteral("enabled"), result.enabled, error)
        || !JsonCoding::optionalRecord(object, QStringLiteral("customTime"), result.customTime, error)
        || !JsonCoding::optionalString(object, QStringLiteral("customMessage"), result.customMessage, error)
        || !JsonCoding::optionalString(object, QStringLiteral("phoneNumber"), result.phoneNumber, error)
        || !JsonCoding::optionalString(object, QStringLiteral("note"), result.note, error)
        || !JsonCoding::optionalString(object, QStringLiteral("consentedNumber"), result.consentedNumber, error)
        || !JsonCoding::optionalString(object, QStringLiteral("consentedName"), result.consentedName, error))
        return std::nullopt;
    return result;
}

size_t qHash(const ContactOverride& value, size_t seed)
{
    const QString none; // absent texts hash apart from empty ones through the presence flags
    // A presence flag comes before each value, so absent enabled hashes apart from false, absent
    // customTime apart from a default SendTime and an absent text apart from an empty one.
    return qHashMulti(seed, value.enabled.has_value(), value.enabled.value_or(false), value.customTime.has_value(),
                      value.customTime.value_or(SendTime{}), value.customMessage.has_value(),
                      value.customMessage.value_or(none), value.phoneNumber.has_value(),
                      value.phoneNumber.value_or(none), value.note.has_value(), value.note.value_or(none),
                      value.consentedNumber.value_or(none), value.consentedName.value_or(none));
}
