/*
 * Turns JSON values into record fields and back under strict rules. Each public getter looks up
 * one key and passes the value to a small type decoder through the required or optional template,
 * which turns a failure into an error text naming the key. Optional keys treat a missing key and
 * null alike as absent, and the insertOptional overloads mirror that when writing. Points in time
 * are stored as fractional seconds from the 2001 reference and are converted through whole
 * milliseconds since the Unix epoch.
 */
#include "JsonCoding.h"

#include <QCborValue>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace JsonCoding {

namespace {

// Milliseconds from the Unix epoch to 2001-01-01T00:00:00Z.
constexpr qint64 kReferenceMSecs = 978'307'200'000;
// Keeps seconds * 1000 + kReferenceMSecs inside 64 bits.
constexpr double kMaxSeconds = 9.0e15;

// Every error path goes through here, so a null error pointer is allowed everywhere; the text
// replaces whatever *error held before.
void fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Returns false so callers can return its result directly.
bool missing(const QString& key, QString* error)
{
    fail(error, QStringLiteral("missing key \"%1\"").arg(key));
    return false;
}

bool wrongType(const QString& key, const char* expected, QString* error)
{
    fail(error, QStringLiteral("key \"%1\": expected %2").arg(key, QLatin1String(expected)));
    return false;
}

bool isAbsent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

// The decoders for one present value; false when its type is wrong.
bool decodeInt64(const QJsonValue& value, qint64& out)
{
    // Only JSON numbers qualify, so a numeric string such as "5" is rejected as the wrong type.
    const auto number = int64FromValue(value);
    if (!number)
        return false;
    out = *number;
    return true;
}

bool decodeBool(const QJsonValue& value, bool& out)
{
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

bool decodeString(const QJsonValue& value, QString& out)
{
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool decodeDate(const QJsonValue& value, QDateTime& out)
{
    if (!value.isDouble())
        return false;
    const auto date = dateFromSecondsSinceReferenceDate(value.toDouble());
    if (!date)
        return false;
    out = *date;
    return true;
}

// The list is built locally, so out is left untouched when any element is not a string; ["a", 1]
// fails and changes nothing.
bool decodeStringList(const QJsonValue& value, QStringList& out)
{
    if (!value.isArray())
        return false;
    QStringList list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isString())
            return false;
        list.append(element.toString());
    }
    out = std::move(list);
    return true;
}

bool decodeStringSet(const QJsonValue& value, QSet<QString>& out)
{
    QStringList list;
    if (!decodeStringList(value, list))
        return false;
    // Duplicates collapse and order is lost, so ["b", "a", "b"] gives {"a", "b"}.
    out = QSet<QString>(list.cbegin(), list.cend());
    return true;
}

bool decodeObject(const QJsonValue& value, QJsonObject& out)
{
    if (!value.isObject())
        return false;
    out = value.toObject();
    return true;
}

// Decodes into a temporary and moves it into out only on success, so out keeps its earlier value
// after any failure.
template <class T, class Decode>
bool required(const QJsonObject& object, const QString& key, T& out, QString* error, Decode decode,
              const char* expected)
{
    const QJsonValue value = object.value(key);
    // Only an undefined value counts as missing. A null under a required key goes on to the
    // decoder and reports the expected type, not a missing key.
    if (value.isUndefined())
        return missing(key, error);
    T decoded;
    if (!decode(value, decoded))
        return wrongType(key, expected, error);
    out = std::move(decoded);
    return true;
}

// Absence resets out, while a present value of the wrong type fails and leaves out as it was.
template <class T, class Decode>
bool optional(const QJsonObject& object, const QString& key, std::optional<T>& out, QString* error,
              Decode decode, const char* expected)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value)) {
        out.reset();
        return true;
    }
    T decoded;
    if (!decode(value, decoded))
        return wrongType(key, expected, error);
    out = std::move(decoded);
    return true;
}

// These finish the wrong-type message, for example key "day": expected a whole number.
constexpr const char* kWholeNumber = "a whole number";
constexpr const char* kBoolean = "true or false";
constexpr const char* kText = "a string";
constexpr const char* kPointInTime = "a number of seconds";
constexpr const char* kTextList = "an array of strings";
constexpr const char* kObject = "an object";

} // namespace

QDateTime referenceDate()
{
    return QDateTime::fromMSecsSinceEpoch(kReferenceMSecs, Qt::UTC);
}

double secondsSinceReferenceDate(const QDateTime& date)
{
    // Subtracting in integer milliseconds before dividing keeps the fraction exact to the
    // millisecond; 2001-01-02T00:00:00.500Z gives 86400.5.
    return double(date.toMSecsSinceEpoch() - kReferenceMSecs) / 1000.0;
}

std::optional<QDateTime> dateFromSecondsSinceReferenceDate(double seconds)
{
    // 9e15 seconds is 9e18 milliseconds, and adding the reference's roughly 9.8e11 stays below
    // 2^63 (about 9.22e18), so neither the llround nor the sum can overflow.
    if (!std::isfinite(seconds) || seconds > kMaxSeconds || seconds < -kMaxSeconds)
        return std::nullopt;
    // llround scales to the nearest whole millisecond, rounding halves away from zero, so 86400.5
    // becomes 86400500 before the reference is added.
    const QDateTime date =
        QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + kReferenceMSecs, Qt::UTC);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<qint64> int64FromValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Integers parsed from JSON text keep all 64 bits; only fall back to the double for other numbers.
    const QCborValue cbor = QCborValue::fromJsonValue(value);
    if (cbor.isInteger())
        return cbor.toInteger();
    const double number = value.toDouble();
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // This fallback rejects non-finite values, fractions such as 1.5, and values out of range.
    // -2^63 itself passes because the lower test is strict, while +2^63 fails.
    if (!std::isfinite(number) || number != std::trunc(number) || number >= kLimit || number < -kLimit)
        return std::nullopt;
    return qint64(number);
}

bool object(const QJsonValue& value, QJsonObject& out, QString* error, const QString& what)
{
    if (!value.isObject()) {
        // what labels the record, giving for example "HolidaySetting: expected an object"; when
        // what is empty, the message has no prefix.
        fail(error, what.isEmpty() ? QStringLiteral("expected an object")
                                   : QStringLiteral("%1: expected an object").arg(what));
        return false;
    }
    out = value.toObject();
    return true;
}

bool requiredInt64(const QJsonObject& object, const QString& key, qint64& out, QString* error)
{
    // Each wrapper pairs the shared template with one decoder and the phrase used in its
    // wrong-type message.
    return required(object, key, out, error, decodeInt64, kWholeNumber);
}

bool optionalInt64(const QJsonObject& object, const QString& key, std::optional<qint64>& out, QString* error)
{
    return optional(object, key, out, error, decodeInt64, kWholeNumber);
}

bool requiredBool(const QJsonObject& object, const QString& key, bool& out, QString* error)
{
    return required(object, key, out, error, decodeBool, kBoolean);
}

bool optionalBool(const QJsonObject& object, const QString& key, std::optional<bool>& out, QString* error)
{
    return optional(object, key, out, error, decodeBool, kBoolean);
}

bool requiredString(const QJsonObject& object, const QString& key, QString& out, QString* error)
{
    return required(object, key, out, error, decodeString, kText);
}

bool optionalString(const QJsonObject& object, const QString& key, std::optional<QString>& out, QString* error)
{
    return optional(object, key, out, error, decodeString, kText);
}

bool requiredDate(const QJsonObject& object, const QString& key, QDateTime& out, QString* error)
{
    return required(object, key, out, error, decodeDate, kPointInTime);
}

bool optionalDate(const QJsonObject& object, const QString& key, std::optional<QDateTime>& out, QString* error)
{
    return optional(object, key, out, error, decodeDate, kPointInTime);
}

bool requiredStringList(const QJsonObject& object, const QString& key, QStringList& out, QString* error)
{
    return required(object, key, out, error, decodeStringList, kTextList);
}

bool optionalStringList(const QJsonObject& object, const QString& key, std::optional<QStringList>& out,
                        QString* error)
{
    return optional(object, key, out, error, decodeStringList, kTextList);
}

bool requiredStringSet(const QJsonObject& object, const QString& key, QSet<QString>& out, QString* error)
{
    // The set variants accept the same array text as the list variants, so they share the
    // array-of-strings phrase.
    return required(object, key, out, error, decodeStringSet, kTextList);
}

bool optionalStringSet(const QJsonObject& object, const QString& key, std::optional<QSet<QString>>& out,
                       QString* error)
{
    return optional(object, key, out, error, decodeStringSet, kTextList);
}

bool requiredObject(const QJsonObject& object, const QString& key, QJsonObject& out, QString* error)
{
    return required(object, key, out, error, decodeObject, kObject);
}

bool optionalObject(const QJsonObject& object, const QString& key, std::optional<QJsonObject>& out,
                    QString* error)
{
    return optional(object, key, out, error, decodeObject, kObject);
}

QJsonValue encodeDate(const QDateTime& date)
{
    // Writes the seconds as a JSON double, the inverse of decodeDate up to millisecond rounding.
    return secondsSinceReferenceDate(date);
}

QJsonArray encodeStringList(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

QJsonArray encodeStringSet(const QSet<QString>& set)
{
    QStringList list(set.cbegin(), set.cend());
    // QString's operator< compares UTF-16 code units, so the order follows character codes, not
    // the locale.
    std::sort(list.begin(), list.end());
    return QJsonArray::fromStringList(list);
}

// Nothing, not even null, is written for an absent value, so it reads back as absent through the
// matching optional getter.
void insertOptional(QJsonObject& object, const QString& key, const std::optional<qint64>& value)
{
    if (value)
        object.insert(key, *value);
}

void insertOptional(QJsonObject& object, const QString& key, const std::optional<bool>& value)
{
    if (value)
        object.insert(key, *value);
}

void insertOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

void insertOptional(QJsonObject& object, const QString& key, const std::optional<QDateTime>& value)
{
    if (value)
        object.insert(key, encodeDate(*value));
}

void insertOptional(QJsonObject& object, const QString& key, const std::optional<QStringList>& value)
{
    if (value)
        object.insert(key, encodeStringList(*value));
}

void insertOptional(QJsonObject& object, const QString& key, const std::optional<QSet<QString>>& value)
{
    if (value)
        object.insert(key, encodeStringSet(*value));
}

std::optional<QJsonObject> objectFromBytes(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // A parse error and a top-level array both give absent, and the parser's error detail is
    // dropped.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace JsonCoding
