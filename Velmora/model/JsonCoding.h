#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Strict decoding and encoding helpers shared by the stored records.
//
// Decoding getters return false (and fill *error with a text naming the key) when a required key is missing
// or a present value has the wrong type; they never fall back to a default. For optional fields, a missing
// key or null gives absent. Points in time are seconds (with fraction) since 2001-01-01T00:00:00Z.
namespace JsonCoding {

// 2001-01-01T00:00:00Z.
QDateTime referenceDate();
// Seconds since the reference date (with millisecond fraction).
double secondsSinceReferenceDate(const QDateTime& date);
// Absent for a non-finite number or one beyond what a point in time can hold.
std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds);

// A whole number from a JSON number: integral values only (1.0 is fine, 1.5 is not), within 64-bit range.
std::optional<qint64> int64FromValue(const QJsonValue& value);

// The document's top-level object; absent when the bytes are not JSON or hold something else.
std::optional<QJsonObject> objectFromBytes(const QByteArray& bytes);

// The value as an object, or false with an error naming what was expected.
bool object(const QJsonValue& value, QJsonObject& out, QString* error, const QString& what = QString());

bool requiredInt64(const QJsonObject& object, const QString& key, qint64& out, QString* error);
bool optionalInt64(const QJsonObject& object, const QString& key, std::optional<qint64>& out, QString* error);
bool requiredBool(const QJsonObject& object, const QString& key, bool& out, QString* error);
bool optionalBool(const QJsonObject& object, const QString& key, std::optional<bool>& out, QString* error);
bool requiredString(const QJsonObject& object, const QString& key, QString& out, QString* error);
bool optionalString(const QJsonObject& object, const QString& key, std::optional<QString>& out, QString* error);
bool requiredDate(const QJsonObject& object, const QString& key, QDateTime& out, QString* error);
bool optionalDate(const QJsonObject& object, const QString& key, std::optional<QDateTime>& out, QString* error);
bool requiredStringList(const QJsonObject& object, const QString& key, QStringList& out, QString* error);
bool optionalStringList(const QJsonObject& object, const QString& key, std::optional<QStringList>& out,
                        QString* error);
bool requiredStringSet(const QJsonObject& object, const QString& key, QSet<QString>& out, QString* error);
bool optionalStringSet(const QJsonObject& object, const QString& key, std::optional<QSet<QString>>& out,
                       QString* error);
bool requiredObject(const QJsonObject& object, const QString& key, QJsonObject& out, QString* error);
bool optionalObject(const QJsonObject& object, const QString& key, std::optional<QJsonObject>& out,
                    QString* error);

// A nested record decoded with T::fromJson(const QJsonValue&, QString*).
template <class T>
bool requiredRecord(const QJsonObject& object, const QString& key, T& out, QString* error)
{
    if (!object.contains(key)) {
        if (error)
            *error = QStringLiteral("missing key \"%1\"").arg(key);
        return false;
    }
    QString inner;
    auto decoded = T::fromJson(object.value(key), &inner);
    if (!decoded) {
        if (error)
            *error = QStringLiteral("key \"%1\": %2").arg(key, inner);
        return false;
    }
    out = std::move(*decoded);
    return true;
}

template <class T>
bool optionalRecord(const QJsonObject& object, const QString& key, std::optional<T>& out, QString* error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    QString inner;
    auto decoded = T::fromJson(value, &inner);
    if (!decoded) {
        if (error)
            *error = QStringLiteral("key \"%1\": %2").arg(key, inner);
        return false;
    }
    out = std::move(decoded);
    return true;
}

// Encoding.
QJsonValue encodeDate(const QDateTime& date);
QJsonArray encodeStringList(const QStringList& list);
// Sorted, so the same set always writes the same text.
QJsonArray encodeStringSet(const QSet<QString>& set);

// Puts the value under key when present; leaves the key out when absent.
void insertOptional(QJsonObject& object, const QString& key, const std::optional<qint64>& value);
void insertOptional(QJsonObject& object, const QString& key, const std::optional<bool>& value);
void insertOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value);
void insertOptional(QJsonObject& object, const QString& key, const std::optional<QDateTime>& value);
void insertOptional(QJsonObject& object, const QString& key, const std::optional<QStringList>& value);
void insertOptional(QJsonObject& object, const QString& key, const std::optional<QSet<QString>>& value);

} // namespace JsonCoding
