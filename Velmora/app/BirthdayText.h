#pragma once

#include "platform/IntentDefinition.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

// One text handed over to a Shortcut: who, to which number, what. Every text made gets an identifier of
// its own; Shortcuts shows it with the name as title and the message as subtitle, and no image.
struct BirthdayText {
    QUuid id = QUuid::createUuid();
    QString name;
    QString phone;
    QString message;

    static inline const QString typeDisplayName = QStringLiteral("Birthday Text");

    // The type as Shortcuts lists it: its properties in order, each with its title, and how a value shows.
    static IntentEntityType entityType();

    QString title() const { return name; }
    QString subtitle() const { return message; }

    // {"id", "name", "phone", "message", "display": {"title", "subtitle"}}
    QJsonObject toJson() const;
    friend bool operator==(const BirthdayText&, const BirthdayText&) = default;
};
