#pragma once

#include <QString>

// Text from outside (a contact's name, a message) made safe to print on a terminal: control characters
// would otherwise reach the terminal as commands (colours, titles, cursor moves, a cleared screen).
class TerminalText {
public:
    // Control characters as \t, \r, \n or \xHH, and a backslash doubled so an escape cannot be faked;
    // everything else as it is.
    static QString escaped(const QString& text);
};
