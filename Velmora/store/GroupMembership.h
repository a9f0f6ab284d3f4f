#pragma once

#include "model/PersonGroup.h"

#include <QSet>
#include <QString>

// What the store needs to know of the Family, Friends and Work groups. The groups service implements it.
class GroupMembership {
public:
    virtual ~GroupMembership() = default;

    // Identifiers whose effective group is the given one: the manual assignment, else the Contacts group.
    virtual QSet<QString> members(PersonGroup group) const = 0;
    // Re-reads membership from the Contacts groups; run by every store refresh that read contacts.
    virtual void refreshFromGroups() = 0;
};
