#include "ui-kit/Theme.h"

#include <QtMath>

namespace {

QColor pick(const QPalette& palette, const QColor& light, const QColor& dark)
{
    return Theme::isDark(palette) ? dark : light;
}

} // namespace

// Every colour used for text reads at 4.5:1 or better on the window and on a card of its appearance
// (WCAG AA); the tertiary one, for symbols and hints next to stronger text, at 3:1.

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
    // Filled behind white text (buttons, the chosen segment, selections): 4.5:1 with white either way.
    return pick(palette, QColor(0, 100, 220), QColor(10, 100, 225));
}

QColor Theme::accentText(const QPalette& palette)
{
    // As text or a symbol on the window or a card: the dark fill is too deep to read on a dark background.
    return pick(palette, QColor(0, 100, 220), QColor(100, 170, 255));
}

QColor Theme::primaryText(const QPalette& palette)
{
    return pick(palette, QColor(0, 0, 0, 217), QColor(255, 255, 255, 217));
}

QColor Theme::secondaryText(const QPalette& palette)
{
    return pick(palette, QColor(0, 0, 0, 150), QColor(255, 255, 255, 150));
}

QColor Theme::tertiaryText(const QPalette& palette)
{
    // Chevrons and hints beside stronger text: 3:1, as for large text and symbols.
    return pick(palette, QColor(0, 0, 0, 120), QColor(255, 255, 255, 115));
}

QColor Theme::green(const QPalette& palette)
{
    return pick(palette, QColor(0, 120, 40), QColor(50, 215, 75));
}

QColor Theme::orange(const QPalette& palette)
{
    return pick(palette, QColor(176, 72, 0), QColor(255, 159, 10));
}

QColor Theme::red(const QPalette& palette)
{
    return pick(palette, QColor(200, 30, 30), QColor(255, 105, 97));
}

QColor Theme::gray(const QPalette& palette)
{
    return pick(palette, QColor(108, 108, 112), QColor(158, 158, 163));
}

QColor Theme::cardBackground(const QPalette& palette)
{
    return pick(palette, QColor(255, 255, 255), QColor(30, 30, 30));
}

qreal Theme::contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](qreal c) { return c <= 0.04045 ? c / 12.92 : qPow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor Theme::behindWhiteText(const QColor& colour)
{
    constexpr qreal wanted = 4.8;
    const QColor white(Qt::white);
    if (contrast(colour, white) >= wanted)
        return colour;
    const float hue = colour.hslHueF();
    const float saturation = colour.hslSaturationF();
    float light = 0; // reads on white
    float dark = colour.lightnessF();
    for (int step = 0; step < 24; ++step) {
        const float middle = (light + dark) / 2;
        if (contrast(QColor::fromHslF(hue, saturation, middle), white) >= wanted)
            light = middle;
        else
            dark = middle;
    }
    QColor deep = QColor::fromHslF(hue, saturation, light, colour.alphaF());
    return deep.toRgb();
}
