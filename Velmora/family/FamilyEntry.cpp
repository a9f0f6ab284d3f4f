/*
 * Builds a checked birthday entry from a server record: the name must be text, month and day must
 * be integers forming a real date, and the texts must not exceed maxTextLength, else no entry
 * results.
 */
#include "family/FamilyEntry.h"

#include <QDate>
#include <QVariant>

namespace {

// Only Int or LongLong values count, so a missing field, a double or a numeric string reads as
// absent.
std::optional<qint64> integerField(const ServerRecord& record, const QString& key)
{
    const QVariant value = record.fields.value(key);
    if (value.typeId() != QMetaType::LongLong && value.typeId() != QMetaType::Int)
        return std::nullopt;
    return value.toLongLong();
}

// A missing or non-text field reads as empty.
QString textField(const ServerRecord& record, const QString& key)
{
    const QVariant value = record.fields.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

std::optional<FamilyEntry> FamilyEntry::fromRecord(const ServerRecord& record, bool listOwner)
{
    if (record.fields.value(QStringLiteral("name")).typeId() != QMetaType::QString)
        return std::nullopt;
    const std::optional<qint64> month = integerField(record, QStringLiteral("month"));
    const std::optional<qint64> day = integerField(record, QStringLiteral("day"));
    // 2000 is a leap year, so 29 February counts.
    if (!month || !day || *month < 1 || *month > 12 || *day < 1
        || *day > QDate(2000, int(*month), 1).daysInMonth())
        return std::nullopt;

    FamilyEntry entry;
    // The identifier comes from the record's name rather than from its fields.
    entry.id = record.name;
    entry.name = textField(record, QStringLiteral("name"));
    entry.month = *month;
    entry.day = *day;
    entry.phone = textField(record, QStringLiteral("phone"));
    entry.addedBy = textField(record, QStringLiteral("addedBy"));
    entry.listOwner = listOwner;
    // Checked after the fields are read; an empty phone or addedBy always passes.
    if (entry.name.size() > maxTextLength || entry.phone.size() > maxTextLength
        || entry.addedBy.size() > maxTextLength)
        return std::nullopt;
    // A year no calendar date can carry is dropped rather than the whole birthday.
    const std::optional<qint64> year = integerField(record, QStringLiteral("year"));
    // A year such as 0 or 10000 leaves year unset, and the entry is still returned.
    if (year && *year >= 1 && *year <= 9999)
        entry.year = year;
    return entry;
}
