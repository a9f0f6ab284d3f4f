/*
 * Returns the stored id when it parses as a non-null UUID; otherwise makes a random one, stores
 * it, and returns it whatever setString answers.
 */
#include "platform/ThisComputer.h"

#include "platform/UserDefaults.h"

#include <QUuid>

QString ThisComputer::id(UserDefaults& defaults)
{
    const QString key = QString::fromLatin1(idKey);
    if (const std::optional<QString> stored = defaults.string(key); stored && !QUuid::fromString(*stored).isNull())
        return *stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    defaults.setString(key, made);
    return made;
}
