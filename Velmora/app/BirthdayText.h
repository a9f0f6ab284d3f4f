#pragma once

#include <QJsonObject>
#include <QString>

// One text handed over to a Shortcut: who, to which number, what. Shown with the name as title and the
// message as subtitle.
struct BirthdayText {
    QString name;
    QString phone;
    QString message;

    static inline const QString typeDisplayName = QStringLiteral("Birthday Text");

    QJsonObject toJson() const;
    friend bool operator==(const BirthdayText&, const BirthdayText&) = default;
};
