#pragma once

#include <QFont>

// The text styles every screen uses, scaled from the application font so they follow the desktop's
// font size: body is the application font itself and the others keep their usual proportion to it.
class Typography {
public:
    enum class Style {
        largeTitle,
        title,
        title2,
        title3,
        headline,
        body,
        callout,
        subheadline,
        footnote,
        caption,
        caption2,
    };

    // The style at its own weight (headline is bold, the others regular).
    static QFont font(Style style);
    static QFont font(Style style, const QFont& base);
    // The style at the given weight.
    static QFont font(Style style, QFont::Weight weight);
    static QFont font(Style style, QFont::Weight weight, const QFont& base);

    // The style's size relative to body.
    static qreal scale(Style style);
    static QFont::Weight weight(Style style);
};
