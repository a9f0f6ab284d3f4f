#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>

// Named symbols for buttons, labels and rows. A symbol is drawn from the desktop's icon theme where the
// theme has a monochrome ("-symbolic") icon that fits, otherwise from an icon bundled with the
// application; an unknown name or an icon that cannot be drawn gives a plain drawn glyph, never a blank.
// Symbols are single-coloured: tinted with the colour asked for, or with the palette's text colour at the
// time they are painted, so they follow a change of appearance.
class Symbols {
public:
    // Every symbol name the screens use.
    static QStringList names();
    static bool contains(const QString& name);

    // Painted in the application palette's text colour (disabled and selected modes use those roles).
    static QIcon icon(const QString& name);
    // Painted in the given colour (faded when disabled).
    static QIcon icon(const QString& name, const QColor& colour);
    // The symbol in `colour`, `size` device-independent pixels square.
    static QPixmap pixmap(const QString& name, int size, const QColor& colour, qreal devicePixelRatio = 1.0);

    // The symbol size that goes with a font, so a symbol "in the title-3 font" matches its text.
    static int sizeFor(const QFont& font);
};
