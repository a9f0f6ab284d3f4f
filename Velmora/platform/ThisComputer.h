#pragma once

#include <QString>

class UserDefaults;

// What tells this computer apart from the user's other ones in the records they share: a random identity
// made on first use and kept in this computer's own defaults (never shared, so a copy of the shared folder
// on another computer does not carry it along).
class ThisComputer {
public:
    static constexpr const char* idKey = "computer.id";

    static QString id(UserDefaults& defaults);
};
