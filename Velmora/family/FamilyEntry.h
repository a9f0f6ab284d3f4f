#pragma once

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

    friend bool operator==(const FamilyEntry&, const FamilyEntry&) = default;
};
