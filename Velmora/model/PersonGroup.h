#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

// The circles a contact can be sorted into, in the order every list of groups shows them.
enum class PersonGroup { family, friends, work };

// The stored form and identity: "family", "friends", "work". Exact, case-sensitive raw values only.
QString rawValue(PersonGroup group);
std::optional<PersonGroup> personGroupFromRaw(const QString& raw);
// The display name, which is also the name of the matching Contacts group: "Family", "Friends", "Work".
QString title(PersonGroup group);
// The group whose title equals the Contacts group name, ignoring letter case and surrounding spaces and tabs
// (not line breaks); none for any other name.
std::optional<PersonGroup> personGroupFromGroupName(const QString& name);
// Every case, in declaration order.
QList<PersonGroup> allPersonGroups();

inline size_t qHash(PersonGroup group, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(group), seed);
}
