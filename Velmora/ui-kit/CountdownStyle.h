#pragma once

#include <QString>

// What a days-until pill says and whether it stands out.
class CountdownStyle {
public:
    // "Today", "Tomorrow", otherwise the number and " days".
    static QString text(int days);
    // Tomorrow or sooner: white on the brand gradient instead of the muted look.
    static bool isImminent(int days) { return days <= 1; }
};
