/*
 * Checks the symbol renderer by counting and reading pixels. Each known name must draw ink that
 * differs from the fallback glyph, tints must land on the fully opaque pixels, filled shapes must
 * keep their cut-outs, untinted icons must follow the light or dark palette, and tinted icons must
 * paint square and centred. render() converts each pixmap to ARGB32 so that pixel reads and
 * inkPixels() always work on one format.
 */
#include "ui-kit/Appearance.h"
#include "ui-kit/Symbols.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Counts pixels with any alpha above zero, so faint antialiased edges count as ink.
int inkPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

QImage render(const QString& name, int size, const QColor& colour = Qt::black)
{
    return Symbols::pixmap(name, size, colour).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(Symbols, EveryNameDrawsItsOwnIconNotTheFallback)
{
    // An unknown name gets the drawn fallback glyph; a known one must look different, or its bundled icon
    // (or the SVG support needed to draw it) is missing.
    const QImage fallback = render(QStringLiteral("no.such.symbol"), 32);
    // A fallback with no ink would make the comparison below meaningless.
    ASSERT_GT(inkPixels(fallback), 0);
    const QStringList names = Symbols::names();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const QImage image = render(name, 32);
        EXPECT_GT(inkPixels(image), 20) << name.toStdString();
        EXPECT_NE(image, fallback) << name.toStdString();
        // At 12 pixels the icon only has to draw something.
        EXPECT_GT(inkPixels(render(name, 12)), 0) << name.toStdString();
    }
}

TEST(Symbols, TintedInTheColourAskedFor)
{
    const QColor orange(245, 140, 0);
    const QImage image = render(QStringLiteral("exclamationmark.triangle.fill"), 24, orange);
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Only fully opaque pixels are compared, since antialiased edges have partial alpha;
            // rgb() leaves alpha out of the comparison.
            if (qAlpha(pixel) == 255) {
                EXPECT_EQ(QColor(pixel).rgb(), orange.rgb());
                ++coloured;
            }
        }
    }
    EXPECT_GT(coloured, 0);
}

TEST(Symbols, FilledSymbolsKeepTheirCutOuts)
{
    // The check mark inside the filled circle is a hole, not ink: the circle is not a solid disc.
    const int size = 48;
    const QImage image = render(QStringLiteral("checkmark.circle.fill"), size);
    int holes = 0;
    // Counts near-transparent pixels, alpha under 64, whose centres lie within 14.4 pixels (0.3 of
    // 48) of the middle.
    const qreal inner = size * 0.3;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const qreal dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
            if (dx * dx + dy * dy < inner * inner && qAlpha(image.pixel(x, y)) < 64)
                ++holes;
        }
    }
    EXPECT_GT(holes, 10);
}

TEST(Symbols, UntintedIconFollowsTheApplicationPalette)
{
    const QIcon icon = Symbols::icon(QStringLiteral("trash"));
    EXPECT_FALSE(icon.isNull());
    // Returns the colour of the first fully opaque pixel, scanning rows from the top, or an
    // invalid colour if there is none.
    auto inkColour = [&icon] {
        const QImage image = icon.pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    return QColor(image.pixel(x, y));
        return QColor();
    };
    Appearance::apply(AppAppearance::light);
    EXPECT_LT(inkColour().lightnessF(), 0.3);
    Appearance::apply(AppAppearance::dark);
    EXPECT_GT(inkColour().lightnessF(), 0.7);
    Appearance::apply(AppAppearance::system);
}

TEST(Symbols, IconWithAColourPaintsAtAnySize)
{
    const QIcon icon = Symbols::icon(QStringLiteral("paperplane.fill"), Qt::red);
    QImage canvas(40, 20, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        icon.paint(&painter, canvas.rect());
    }
    // Drawn square and centred in a wider rectangle.
    EXPECT_GT(inkPixels(canvas), 0);
    // A 20-pixel square centred in 40 pixels spans columns 10 to 29, so columns 0 to 8 hold no
    // ink.
    EXPECT_EQ(inkPixels(canvas.copy(0, 0, 9, 20)), 0);
    EXPECT_EQ(icon.actualSize(QSize(40, 20)), QSize(20, 20));
}

} // namespace
