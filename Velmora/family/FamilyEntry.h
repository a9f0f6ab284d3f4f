#pragma once

#include "model/PhoneNumber.h"
#include "platform/ServerRecord.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// One birthday on the shared family list.
struct FamilyEntry {
    QString id;
    QString name;
    qint64 month = 0;
    qint64 day = 0;
    std::optional<qint64> year;
    QString phone;      // as added, with whatever spaces and signs it had; empty when none
    QString addedBy;
    bool listOwner = false;

    // Longest name, phone or addedBy read from the list: records are written by other people's computers.
    static constexpr qsizetype maxTextLength = 200;

    // The last 10 numeric characters of the phone (all of them when there are fewer): entries are compared
    // with each other and with contacts only through this key.
    QString phoneKey() const { return PhoneNumber::lastTen(phone); }

    // The entry a "FamilyBirthday" record holds; none when it lacks a text name or integer month and day,
    // names a date no year has, or carries a text longer than maxTextLength.
    static std::optional<FamilyEntry> fromRecord(const ServerRecord& record, bool listOwner);

    friend bool operator==(const FamilyEntry&, const FamilyEntry&) = default;
};
