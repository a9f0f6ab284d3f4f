#pragma once

#include <QString>

// A short status with its symbol, and the colour both are drawn in: green for sent or sending, orange for a
// problem or a pause, red for a failed attempt, secondary grey for texts turned off and plain information; tertiary for hints.
struct StatusText {
    enum class Tone { secondary, tertiary, green, orange, red, accent };

    QString text;
    QString symbol;
    Tone tone = Tone::secondary;
    // What a symbol shown without text means, for a screen reader and a tooltip.
    QString name = {};

    friend bool operator==(const StatusText&, const StatusText&) = default;

    // A text that no phone took: it went only into the Messages database of this computer, so nobody got it.
    static StatusText keptOnThisComputer()
    {
        return {QStringLiteral("Kept on this computer — no phone was chosen"), QStringLiteral("exclamationmark.triangle.fill"),
                Tone::orange};
    }
};
