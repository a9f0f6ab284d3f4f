#include "app/BirthdayText.h"

QJsonObject BirthdayText::toJson() const
{
    return QJsonObject{{"name", name}, {"phone", phone}, {"message", message}};
}
