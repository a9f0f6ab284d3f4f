#pragma once

#include "model/AppAppearance.h"

#include <QPalette>
#include <QString>

// The application-wide look: our style (Fusion with clearer frames on dark cards) with our light or dark
// palette, or, for "system", the palette the desktop gives (and keeps giving as the desktop changes).
class Appearance {
public:
    static void apply(AppAppearance appearance);
    // A stored raw value; anything but "light" or "dark" (absent, empty, unknown) means the system's.
    static void apply(const QString& raw);

    static QPalette lightPalette();
    static QPalette darkPalette();
};
