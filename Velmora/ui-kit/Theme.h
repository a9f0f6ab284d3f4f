#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

// The colours the screens use beyond the palette's own roles, one value for a light and one for a dark
// look. Which one applies is read from the palette given (a widget passes its own), so the colours follow
// the appearance the application or the desktop chose.
class Theme {
public:
    static bool isDark(const QPalette& palette = QGuiApplication::palette());

    // The accent as a fill behind white text.
    static QColor accent(const QPalette& palette = QGuiApplication::palette());
    // The accent as text or a symbol on the window or a card.
    static QColor accentText(const QPalette& palette = QGuiApplication::palette());
    static QColor primaryText(const QPalette& palette = QGuiApplication::palette());
    static QColor secondaryText(const QPalette& palette = QGuiApplication::palette());
    static QColor tertiaryText(const QPalette& palette = QGuiApplication::palette());
    static QColor green(const QPalette& palette = QGuiApplication::palette());
    static QColor orange(const QPalette& palette = QGuiApplication::palette());
    static QColor red(const QPalette& palette = QGuiApplication::palette());
    static QColor gray(const QPalette& palette = QGuiApplication::palette());
    static QColor cardBackground(const QPalette& palette = QGuiApplication::palette());

    // The colour at the given opacity (multiplied with its own).
    static QColor withOpacity(QColor colour, qreal opacity);

    // The contrast ratio of two opaque colours, from 1 (none) to 21 (black on white).
    static qreal contrast(const QColor& a, const QColor& b);
    // The colour's own hue and saturation, its lightness lowered (when needed) until white text on it reads
    // at 4.8:1: a little over the 4.5:1 that text needs, so a gradient between two such shades keeps it.
    static QColor behindWhiteText(const QColor& colour);
};
