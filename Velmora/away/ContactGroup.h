#pragma once

#include <QString>

// A Contacts group the user can choose as Away Mode's skip group.
struct ContactGroup {
    QString id;
    QString name;
    QString account; // the account's label, to tell apart groups of the same name

    friend bool operator==(const ContactGroup&, const ContactGroup&) = default;
};
