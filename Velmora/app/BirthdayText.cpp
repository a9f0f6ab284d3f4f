/*
 * Describes the text type to the intent system and turns one text into JSON. The type lists three
 * properties in a fixed order, with name as title and message as subtitle. toJson repeats those
 * two under "display" and writes the identifier without braces.
 */
#include "app/BirthdayText.h"

IntentEntityType BirthdayText::entityType()
{
    IntentEntityType type;
    type.displayName = typeDisplayName;
    type.properties = {
        {QStringLiteral("name"), QStringLiteral("Name")},
        {QStringLiteral("phone"), QStringLiteral("Phone Number")},
        {QStringLiteral("message"), QStringLiteral("Message")},
    };
    type.titleProperty = QStringLiteral("name");
    type.subtitleProperty = QStringLiteral("message");
    return type;
}

QJsonObject BirthdayText::toJson() const
{
    return QJsonObject{{"id", id.toString(QUuid::WithoutBraces)},
                       {"name", name},
                       {"phone", phone},
                       {"message", message},
                       {"display", QJsonObject{{"title", title()}, {"subtitle", subtitle()}}}};
}
