/*
 * Checks how the app switches between light, dark and the desktop's own look, and whether what it
 * draws can be read. Appearance::apply sets the style and palette for the whole application, and
 * the tests read the result back through QApplication and Theme. Most tests grab a widget into an
 * image and measure contrast pixel by pixel with the helpers contrast, strongestContrast and
 * focusMark, against the WCAG thresholds: 3 for frames and rings, 4.5 for text. TearDown goes back
 * to the system appearance after each test, so no test sees the palette an earlier one left
 * behind.
 */
#include "ui-kit/Appearance.h"
#include "ui-kit/BrandColors.h"
#include "ui-kit/CountdownPill.h"
#include "ui-kit/MessageBubble.h"
#include "ui-kit/Card.h"
#include "ui-kit/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

namespace {

// The contrast ratio of two opaque colours, from 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b)
{
    // WCAG relative luminance: each sRGB channel is made linear, then weighted, green most.
    auto luminance = [](const QColor& colour) {
        auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the ratio finite on black. White (1) on black (0) gives 1.05 / 0.05 = 21; a
    // colour against itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast that any pixel in the area has against the colour: how well the clearest stroke
// drawn there reads.
double strongestContrast(const QImage& image, const QRect& area, const QColor& against)
{
    // 1 is the lowest a ratio can be, so an area wholly outside the image answers 1.
    double best = 1;
    // Clipping to the image keeps pixelColor inside its bounds.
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
    // apply wraps Fusion in a proxy style, so the name is read from the base style.
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_TRUE(Theme::isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), Appearance::darkPalette().color(QPalette::Base));

    // The raw string form takes the same path as the enum.
    Appearance::apply(QStringLiteral("light"));
    EXPECT_FALSE(Theme::isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Appearance::lightPalette().color(QPalette::Window));
}

TEST_F(AppearanceTest, SystemAndUnknownValuesRestoreTheDesktopPalette)
{
    Appearance::apply(AppAppearance::system);
    const QColor desktopWindow = QApplication::palette().color(QPalette::Window);
    // Only exact lower-case names count: an empty string, a capitalised "Dark" and an unknown name
    // all fall back to the desktop's palette.
    for (const QString& raw : {QStringLiteral("system"), QString(), QStringLiteral("Dark"), QStringLiteral("sepia")}) {
        Appearance::apply(AppAppearance::dark);
        // Without a visible difference from the desktop colour, the restore below would pass even
        // if nothing had changed.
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
    // In light, cards are lighter than the window. In dark they only need to differ from it.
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
    // The indicator's rectangle is given in the box's own coordinates, and moving it by the box's
    // position places it on the card's image.
    EXPECT_GE(strongestContrast(image, indicator.translated(box->pos()), cardColour), 3.0);
    EXPECT_GE(strongestContrast(image, field->geometry(), cardColour), 3.0);

    // A disabled button's words against the button.
    QPushButton button(QStringLiteral("Send me a test text"));
    button.setEnabled(false);
    button.resize(button.sizeHint());
    button.show();
    QCoreApplication::processEvents();
    const QImage face = button.grab().toImage();
    // Row 3 in the middle lies on the button's face above its words, so it gives the fill colour.
    const QColor buttonColour = face.pixelColor(face.width() / 2, 3);
    // The margins leave out the frame and rounded edges, so only the words can raise the contrast.
    EXPECT_GE(strongestContrast(face, face.rect().adjusted(8, 6, -8, -6), buttonColour), 3.0);
}

// What a widget draws differently with the keyboard on it, inside a band along its edges (where a ring goes;
// a text field's blinking cursor inside does not count): the strongest contrast of any changed pixel
// against the card, and how many pixels changed.
struct FocusMark {
    double contrast = 1;
    int pixels = 0;
};

// Takes the focused picture first and the unfocused one second, on the same widget, so that any
// pixel that differs is the focus mark.
FocusMark focusMark(QWidget* widget, const QColor& card)
{
    widget->setFocus();
    QCoreApplication::processEvents();
    const QImage focused = widget->grab().toImage();
    widget->clearFocus();
    QCoreApplication::processEvents();
    const QImage unfocused = widget->grab().toImage();
    FocusMark mark;
    // Only a 3-pixel band along the edges is looked at. For 160 × 60 that is 9600 − 154 × 54 =
    // 1284 pixels.
    const QRect inner = focused.rect().adjusted(3, 3, -3, -3);
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            if (inner.contains(x, y) || focused.pixel(x, y) == unfocused.pixel(x, y))
                continue;
            ++mark.pixels;
            mark.contrast = std::max(mark.contrast, contrast(focused.pixelColor(x, y), card));
        }
    }
    return mark;
}

TEST_F(AppearanceTest, WhiteTextReadsOnTheBrandGradientInBothAppearances)
{
    // Where each widget shows its fill with no text over it: bands along its top and bottom edges, away from
    // the rounded ends. Between them they reach both ends of the gradient.
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        int band; // rows at the top and at the bottom
        int ends; // columns left out at each end
    };
    const QList<Case> cases = {
        {"message bubble", [] { return new MessageBubble(QString("Hi")); }, 8, 20},
        {"Today", [] { return new CountdownPill(0); }, 3, 12},
        {"Tomorrow", [] { return new CountdownPill(1); }, 3, 12},
    };
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::apply(appearance);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + rawValue(appearance).toStdString());
            std::unique_ptr<QWidget> widget(c.make());
            widget->resize(widget->sizeHint());
            const QImage picture = widget->grab().toImage();
            QRect fill = picture.rect();
            // A bubble paints its fill in bubbleRect inside the widget, while a pill fills the
            // whole picture.
            if (auto* bubble = qobject_cast<MessageBubble*>(widget.get()))
                fill = bubble->bubbleRect();
            // 21 is the highest a ratio can be, so any pixel that is looked at lowers it.
            double weakest = 21;
            // The first and last rows, where antialiasing blends the edge, are skipped. With band
            // 8 the rows kept are top+1 to top+8 and bottom−8 to bottom−1.
            for (int y = fill.top() + 1; y <= fill.bottom() - 1; ++y) {
                if (y > fill.top() + c.band && y < fill.bottom() - c.band)
                    continue;
                for (int x = fill.left() + c.ends; x <= fill.right() - c.ends; ++x)
                    weakest = std::min(weakest, contrast(picture.pixelColor(x, y), Qt::white));
            }
            // 4.5 is the WCAG level for normal-sized text.
            EXPECT_GE(weakest, 4.5);
        }
    }
}

TEST_F(AppearanceTest, AScrollBarsThumbStandsOutFromItsGroove)
{
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        SCOPED_TRACE(rawValue(appearance).toStdString());
        Appearance::apply(appearance);
        QScrollBar bar(Qt::Vertical);
        bar.setRange(0, 100);
        bar.setPageStep(20);
        bar.resize(bar.sizeHint().width(), 240);
        bar.show();
        QCoreApplication::processEvents();
        const QImage picture = bar.grab().toImage();
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.sliderPosition = option.sliderValue = bar.value();
        option.pageStep = bar.pageStep();
        option.singleStep = bar.singleStep();
        option.subControls = QStyle::SC_All;
        const QRect thumb = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        const QRect groove = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
        // At value 0 the thumb sits at the top. The groove needs at least 10 rows below it so that
        // a plain groove pixel can be sampled.
        ASSERT_LT(thumb.bottom() + 10, groove.bottom());
        const QColor thumbColour = picture.pixelColor(thumb.center());
        // Halfway between the thumb's bottom and the groove's bottom, on the thumb's centre
        // column, lies only groove.
        const QColor grooveColour = picture.pixelColor(thumb.center().x(), (thumb.bottom() + groove.bottom()) / 2);
        EXPECT_GE(contrast(thumbColour, grooveColour), 3.0) << thumbColour.name().toStdString() << " on "
                                                            << grooveColour.name().toStdString();
    }
}

TEST(BehindWhiteText, KeepsTheHueAndDeepensOnlyWhatWhiteTextCannotReadOn)
{
    const QList<QColor> colours = {
        brandCoral(), brandPink(), QColor::fromRgbF(1.0f, 0.45f, 0.35f), QColor::fromRgbF(0.95f, 0.3f, 0.55f),
        QColor::fromRgbF(0.35f, 0.5f, 0.95f), QColor(158, 158, 163), QColor(0, 100, 220), Qt::black,
    };
    for (const QColor& colour : colours) {
        SCOPED_TRACE(colour.name().toStdString());
        const QColor deep = Theme::behindWhiteText(colour);
        EXPECT_GE(contrast(deep, Qt::white), 4.5);
        // The margin between 4.5 and 4.8 allows colours near the line to be deepened. Those
        // deepened must keep their hue within one degree (hslHueF runs from 0 to 1). Black, at 21,
        // must come back unchanged.
        if (contrast(colour, Qt::white) >= 4.8)
            EXPECT_EQ(deep, colour); // dark enough already
        else
            EXPECT_NEAR(deep.hslHueF(), colour.hslHueF(), 1.0 / 360);
    }
}

TEST_F(AppearanceTest, FlatButtonsAndTextEditorsShowTheirFocusAsARing)
{
    const QList<std::pair<const char*, std::function<QWidget*()>>> widgets = {
        {"flat button", [] {
             auto* button = new QPushButton(QStringLiteral("Back"));
             button->setFlat(true);
             return button;
         }},
        {"plain text editor", [] { return new QPlainTextEdit(QStringLiteral("Happy birthday")); }},
        {"rich text editor", [] { return new QTextEdit(QStringLiteral("Gift ideas")); }},
    };
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        Appearance::apply(appearance);
        for (const auto& [name, make] : widgets) {
            SCOPED_TRACE(std::string(name) + ", " + rawValue(appearance).toStdString());
            Card card;
            QWidget* widget = make();
            // The fixed 160 × 60 size is what the pixel count below is worked out for.
            widget->setFixedSize(160, 60);
            card.addWidget(widget);
            card.show();
            card.activateWindow();
            // Focus only goes to, and is only painted in, a window that is active.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&card));
            const FocusMark mark = focusMark(widget, Theme::cardBackground());
            // Most of a line all the way round (the rounded corners take a few), standing out from the card.
            EXPECT_GE(mark.pixels, 3 * (160 + 60) / 2);
            EXPECT_GE(mark.contrast, 3.0);
        }
    }
}

} // namespace
