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
};
