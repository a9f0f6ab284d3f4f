/*
 * Sizes each text style from a fixed point table against a 13-point body and scales a base font by
 * that ratio, keeping its unit. Every overload ends in the four-argument one, defaulting to the
 * application font and the style's own weight.
 */
#include "ui-kit/Typography.h"

#include <QGuiApplication>

namespace {

// Sizes of the usual desktop text styles; body is the reference.
constexpr qreal bodySize = 13;

qreal styleSize(Typography::Style style)
{
    using Style = Typography::Style;
    switch (style) {
    case Style::largeTitle: return 26;
    case Style::title: return 22;
    case Style::title2: return 17;
    case Style::title3: return 15;
    case Style::headline: return 13;
    case Style::body: return 13;
    case Style::callout: return 12;
    case Style::subheadline: return 11;
    case Style::footnote: return 10;
    case Style::caption: return 10;
    case Style::caption2: return 10;
    }
    // Reached only for a value outside the enumerators, giving scale 1.
    return bodySize;
}

} // namespace

qreal Typography::scale(Style style)
{
    return styleSize(style) / bodySize;
}

QFont::Weight Typography::weight(Style style)
{
    return style == Style::headline ? QFont::Bold : QFont::Normal;
}

QFont Typography::font(Style style)
{
    return font(style, weight(style), QGuiApplication::font());
}

QFont Typography::font(Style style, const QFont& base)
{
    return font(style, weight(style), base);
}

QFont Typography::font(Style style, QFont::Weight weight)
{
    return font(style, weight, QGuiApplication::font());
}

QFont Typography::font(Style style, QFont::Weight weight, const QFont& base)
{
    QFont result = base;
    // A pixel-sized font reports pointSizeF -1 and takes the pixel branch; 16 px as title becomes
    // round(16 × 22/13) = 27 px.
    if (base.pointSizeF() > 0)
        result.setPointSizeF(base.pointSizeF() * scale(style));
    else if (base.pixelSize() > 0)
        result.setPixelSize(qMax(1, qRound(base.pixelSize() * scale(style))));
    result.setWeight(weight);
    return result;
}
