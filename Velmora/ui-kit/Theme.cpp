#include "ui-kit/Theme.h"

namespace {

QColor pick(const QPalette& palette, const QColor& light, const QColor& dark)
{
    return Theme::isDark(palette) ? dark : light;
}

} // namespace

bool Theme::isDark(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

QColor Theme::withOpacity(QColor colour, qreal opacity)
{
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

QColor Theme::accent(const QPalette& palette)
{
    return pick(palette, QColor(0, 122, 255), QColor(10, 132, 255));
}

QColor Theme::primaryText(const QPalette& palette)
{
    return pick(palette, QColor(0, 0, 0, 217), QColor(255, 255, 255, 217));
}

QColor Theme::secondaryText(const QPalette& palette)
{
    return pick(palette, QColor(0, 0, 0, 128), QColor(255, 255, 255, 140));
}

QColor Theme::tertiaryText(const QPalette& palette)
{
    return pick(palette, QColor(0, 0, 0, 66), QColor(255, 255, 255, 64));
}

QColor Theme::green(const QPalette& palette)
{
    return pick(palette, QColor(40, 180, 65), QColor(50, 215, 75));
}

QColor Theme::orange(const QPalette& palette)
{
    return pick(palette, QColor(245, 140, 0), QColor(255, 159, 10));
}

QColor Theme::red(const QPalette& palette)
{
    return pick(palette, QColor(255, 59, 48), QColor(255, 69, 58));
}

QColor Theme::gray(const QPalette& palette)
{
    return pick(palette, QColor(142, 142, 147), QColor(152, 152, 157));
}

QColor Theme::cardBackground(const QPalette& palette)
{
    return pick(palette, QColor(255, 255, 255), QColor(30, 30, 30));
}
