#include "ui-kit/Appearance.h"
#include "ui-kit/Card.h"
#include "ui-kit/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// The contrast ratio of two opaque colours, from 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& colour) {
        auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast that any pixel in the area has against the colour: how well the clearest stroke
// drawn there reads.
double strongestContrast(const QImage& image, const QRect& area, const QColor& against)
{
    double best = 1;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), against));
    }
    return best;
}

class AppearanceTest : public ::testing::Test {
protected:
    void TearDown() override { Appearance::apply(AppAppearance::system); }
};

TEST_F(AppearanceTest, LightAndDarkUseFusionWithTheirPalette)
{
    Appearance::apply(AppAppearance::dark);
    auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_TRUE(Theme::isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), Appearance::darkPalette().color(QPalette::Base));

    Appearance::apply(QStringLiteral("light"));
    EXPECT_FALSE(Theme::isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Appearance::lightPalette().color(QPalette::Window));
}

TEST_F(AppearanceTest, SystemAndUnknownValuesRestoreTheDesktopPalette)
{
    Appearance::apply(AppAppearance::system);
    const QColor desktopWindow = QApplication::palette().color(QPalette::Window);
    for (const QString& raw : {QStringLiteral("system"), QString(), QStringLiteral("Dark"), QStringLiteral("sepia")}) {
        Appearance::apply(AppAppearance::dark);
        ASSERT_NE(QApplication::palette().color(QPalette::Window), desktopWindow);
        Appearance::apply(raw);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), desktopWindow) << raw.toStdString();
    }
}

TEST_F(AppearanceTest, ThemeColoursFollowTheAppearance)
{
    const QPalette light = Appearance::lightPalette();
    const QPalette dark = Appearance::darkPalette();
    EXPECT_FALSE(Theme::isDark(light));
    EXPECT_TRUE(Theme::isDark(dark));
    // Text colours read against their own background.
    EXPECT_LT(Theme::secondaryText(light).lightnessF(), 0.5);
    EXPECT_GT(Theme::secondaryText(dark).lightnessF(), 0.5);
    EXPECT_GT(Theme::cardBackground(light).lightnessF(), light.color(QPalette::Window).lightnessF());
    EXPECT_NE(Theme::cardBackground(dark), dark.color(QPalette::Window));
    EXPECT_NE(Theme::green(light), Theme::green(dark));
}

TEST_F(AppearanceTest, DarkControlsReadOnTheirBackground)
{
    Appearance::apply(AppAppearance::dark);
    Card card;
    auto* box = new QCheckBox;
    auto* field = new QLineEdit;
    card.addWidget(box);
    card.addWidget(field);
    card.resize(240, 140);
    card.show();
    QCoreApplication::processEvents();
    const QImage image = card.grab().toImage();
    const QColor cardColour = Theme::cardBackground();

    // An unchecked box and an empty field show only their frames.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    EXPECT_GE(strongestContrast(image, indicator.translated(box->pos()), cardColour), 3.0);
    EXPECT_GE(strongestContrast(image, field->geometry(), cardColour), 3.0);

    // A disabled button's words against the button.
    QPushButton button(QStringLiteral("Send me a test text"));
    button.setEnabled(false);
    button.resize(button.sizeHint());
    button.show();
    QCoreApplication::processEvents();
    const QImage face = button.grab().toImage();
    const QColor buttonColour = face.pixelColor(face.width() / 2, 3);
    EXPECT_GE(strongestContrast(face, face.rect().adjusted(8, 6, -8, -6), buttonColour), 3.0);
}

} // namespace
