/*
 * Maps each PersonGroup to its stored raw value and its display title, and back. Both reverse
 * lookups walk allPersonGroups and return the first case whose text matches, so a new case needs
 * an entry in both switches and in that list.
 */
#include "model/PersonGroup.h"

#include "model/TextTrim.h"

QString rawValue(PersonGroup group)
{
    switch (group) {
    case PersonGroup::family:
        return QStringLiteral("family");
    case PersonGroup::friends:
        return QStringLiteral("friends");
    case PersonGroup::work:
        return QStringLiteral("work");
    }
    // Reached only by a value cast from an integer outside the three cases; such a value gets an
    // empty string.
    return QString();
}

std::optional<PersonGroup> personGroupFromRaw(const QString& raw)
{
    for (PersonGroup group : allPersonGroups()) {
        if (rawValue(group) == raw)
            return group;
    }
    return std::nullopt;
}

QString title(PersonGroup group)
{
    switch (group) {
    case PersonGroup::family:
        return QStringLiteral("Family");
    case PersonGroup::friends:
        return QStringLiteral("Friends");
    case PersonGroup::work:
        return QStringLiteral("Work");
    }
    return QString();
}

std::optional<PersonGroup> personGroupFromGroupName(const QString& name)
{
    // Both sides are lowercased, so " FRIENDS\t" trims and folds to "friends" and finds Friends,
    // while "Friends\n" keeps its line break and finds nothing.
    const QString wanted = trimSpacesAndTabs(name).toLower();
    for (PersonGroup group : allPersonGroups()) {
        if (title(group).toLower() == wanted)
            return group;
    }
    return std::nullopt;
}

QList<PersonGroup> allPersonGroups()
{
    return {PersonGroup::family, PersonGroup::friends, PersonGroup::work};
}
