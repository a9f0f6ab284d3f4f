/*
 * Checks that Typography sizes each style from the base font in whichever unit that font uses,
 * points or pixels, keeps the base family, and applies the style's own weight unless a weight is
 * passed in.
 */
#include "ui-kit/Typography.h"

#include <gtest/gtest.h>

namespace {

TEST(Typography, StylesScaleFromTheBaseFontWhateverItsUnit)
{
    using Style = Typography::Style;
    QFont points(QStringLiteral("DejaVu Sans"));
    points.setPointSizeF(13);
    EXPECT_DOUBLE_EQ(Typography::font(Style::body, points).pointSizeF(), 13);
    // Body keeps the base size of 13, and the other styles scale from it: 26 for largeTitle and 10
    // for caption.
    EXPECT_DOUBLE_EQ(Typography::font(Style::largeTitle, points).pointSizeF(), 26);
    EXPECT_DOUBLE_EQ(Typography::font(Style::caption, points).pointSizeF(), 10);
    EXPECT_EQ(Typography::font(Style::headline, points).weight(), QFont::Bold);
    EXPECT_EQ(Typography::font(Style::body, points).weight(), QFont::Normal);
    EXPECT_EQ(Typography::font(Style::caption, QFont::DemiBold, points).weight(), QFont::DemiBold);
    EXPECT_EQ(Typography::font(Style::title3, points).family(), points.family());

    QFont pixels(QStringLiteral("DejaVu Sans"));
    pixels.setPixelSize(26);
    // The base is set only in pixels, so the sizes must come out in pixels: 26 gives 22 for
    // subheadline and 44 for title.
    EXPECT_EQ(Typography::font(Style::subheadline, pixels).pixelSize(), 22);
    EXPECT_EQ(Typography::font(Style::title, pixels).pixelSize(), 44);
}

} // namespace
