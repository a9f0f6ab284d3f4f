/*
 * Converts an away reply to and from a JSON object. Key, label and date are always written and are
 * required when reading; holder is written only when it is non-empty.
 */
#include "away/AwayReply.h"

#include "model/JsonCoding.h"

QJsonObject AwayReply::toJson() const
{
    QJsonObject object{{QStringLiteral("key"), key},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("date"), JsonCoding::encodeDate(date)}};
    if (!holder.isEmpty())
        object.insert(QStringLiteral("holder"), holder);
    return object;
}

std::optional<AwayReply> AwayReply::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    AwayReply result;
    if (!JsonCoding::object(value, object, error, QStringLiteral("AwayReply"))
        || !JsonCoding::requiredString(object, QStringLiteral("key"), result.key, error)
        || !JsonCoding::requiredString(object, QStringLiteral("label"), result.label, error)
        || !JsonCoding::requiredDate(object, QStringLiteral("date"), result.date, error))
        return std::nullopt;
    // A missing or non-string holder reads back as empty, the same as one never written, so a
    // round trip keeps the reply equal.
    result.holder = object.value(QStringLiteral("holder")).toString();
    return result;
}
