/*
 * Builds the pieces of the first-run screens and tags each widget with dynamic properties: a tint
 * index, a symbol name and pixel size, or a prominent-button padding. The factories set those
 * properties and then call tint once with the application palette. Later, refresh walks a root and
 * all its descendants and calls tint again with the root's palette, and followPalette drives
 * refresh from a changeEvent. tint reads the properties back and applies a style sheet, a freshly
 * rendered symbol pixmap or a WindowText colour; a widget with none of these properties is left
 * untouched.
 */
#include "ui-kit/OnboardingViewStyle.h"

#include "ui-kit/VelmoraBadge.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/ReturnActivates.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace {

// The factories write these properties and tint reads them back, so renaming one on only one side
// stops re-tinting.
const char* const tintProperty = "velmoraTint";
const char* const symbolProperty = "velmoraSymbol";
const char* const symbolSizeProperty = "velmoraSymbolSize";
const char* const prominentProperty = "velmoraProminentPadding";
const char* const followingProperty = "velmoraFollowingPalette";

// Writes the alpha as an integer from 0 to 255, e.g. opaque red gives rgba(255, 0, 0, 255).
QString rgba(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// The disabled state trades the 3-pixel border for a 1-pixel one and adds the difference to the
// padding, so the button keeps its outer size. With the default padding of 6, the vertical edge is
// 3 + 7 = 1 + 9 and the horizontal edge is 3 + 18 = 1 + 20.
QString prominentStyleSheet(const QPalette& palette, int verticalPadding)
{
    const QColor accent = Theme::accent(palette);
    const QColor hover = accent.lighter(110);
    const QColor pressed = accent.darker(115);
    // Disabled, the fill goes and only a faint outline and dimmed text stay, so it no longer looks pressable.
    const QColor disabledText = palette.color(QPalette::Disabled, QPalette::ButtonText);
    const QColor disabledBorder = Theme::withOpacity(Theme::primaryText(palette), 0.25);
    // The focus ring is the text colour, which stands out against the blue and against the window in
    // either appearance; a transparent border of its width keeps the label from moving when focus arrives.
    const QColor ring = palette.color(QPalette::Active, QPalette::WindowText);
    // The six-string arg fills %1 to %6. Each later arg replaces the lowest placeholder left, so
    // the two padding numbers land in %7 and then %8.
    return QStringLiteral(
               "QPushButton { background-color: %1; color: white; border: 3px solid transparent;"
               " border-radius: 8px; padding: %7px 18px; min-height: 20px; }"
               "QPushButton:hover { background-color: %2; }"
               "QPushButton:pressed { background-color: %3; }"
               "QPushButton:focus { border-color: %4; }"
               "QPushButton:disabled { background-color: transparent; color: %5; border: 1px solid %6;"
               " padding: %8px 20px; }")
        .arg(rgba(accent), rgba(hover), rgba(pressed), rgba(ring), rgba(disabledText), rgba(disabledBorder))
        .arg(verticalPadding + 1)
        .arg(verticalPadding + 3);
}

} // namespace

QColor OnboardingViewStyle::colour(Tint tint, const QPalette& palette)
{
    switch (tint) {
    case Tint::primary: return palette.color(QPalette::Active, QPalette::WindowText);
    case Tint::secondary: return Theme::secondaryText(palette);
    case Tint::tertiary: return Theme::tertiaryText(palette);
    case Tint::accent: return Theme::accentText(palette);
    case Tint::green: return Theme::green(palette);
    case Tint::orange: return Theme::orange(palette);
    }
    // Reached only when tint casts a stored int that is outside the enum.
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QLabel* OnboardingViewStyle::text(const QString& text, const QFont& font, Tint tint, Qt::Alignment alignment,
                                  bool wraps)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(alignment);
    label->setWordWrap(wraps);
    // Primary stores no property, so tint skips this label and it keeps its inherited window text
    // colour.
    if (tint != Tint::primary)
        label->setProperty(tintProperty, static_cast<int>(tint));
    OnboardingViewStyle::tint(label, QApplication::palette());
    return label;
}

QLabel* OnboardingViewStyle::symbol(const QString& name, const QFont& font, Tint tint, int width)
{
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    label->setFixedWidth(width);
    label->setProperty(tintProperty, static_cast<int>(tint));
    label->setProperty(symbolProperty, name);
    // The pixel size is stored rather than a pixmap, so each re-tint renders anew at the label's
    // current device pixel ratio.
    label->setProperty(symbolSizeProperty, Symbols::sizeFor(font));
    label->setAccessibleName(name);
    OnboardingViewStyle::tint(label, QApplication::palette());
    return label;
}

QPushButton* OnboardingViewStyle::prominentButton(const QString& title, const QFont& font, int verticalPadding)
{
    auto* button = new QPushButton(title);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty(prominentProperty, verticalPadding);
    ReturnActivates::install(button);
    OnboardingViewStyle::tint(button, QApplication::palette());
    return button;
}

QFont OnboardingViewStyle::displayFont(qreal points)
{
    QFont font = Typography::font(Typography::Style::body, QFont::Bold);
    // Scales against the 13-point body. For example, displayFont(26) doubles the body style's
    // size, whether that size is in points or in pixels; a pixel size is rounded and kept at 1 or
    // more.
    const qreal factor = points / 13.0;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    return font;
}

QVBoxLayout* OnboardingViewStyle::badgeColumn(QWidget* screen, int padding, int spacing, int badgeSize)
{
    screen->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    column->addStretch(1);
    column->addWidget(new VelmoraBadge(badgeSize), 0, Qt::AlignHCenter);
    return column;
}

QWidget* OnboardingViewStyle::heading(const QString& title, qreal titlePoints, const QString& subtitle, int spacing)
{
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // This title does not wrap, so its full text width becomes the least width the block accepts.
    layout->addWidget(text(title, displayFont(titlePoints), Tint::primary, Qt::AlignCenter, false));
    layout->addWidget(text(subtitle, Typography::font(Typography::Style::title3), Tint::secondary, Qt::AlignCenter));
    return block;
}

QHBoxLayout* OnboardingViewStyle::symbolRow(const QString& symbol, const QString& title, const QString& text,
                                            const QFont& symbolFont, int symbolWidth, Qt::Alignment symbolAlignment)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(OnboardingViewStyle::symbol(symbol, symbolFont, Tint::accent, symbolWidth), 0, symbolAlignment);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(OnboardingViewStyle::text(title, Typography::font(Typography::Style::headline)));
    lines->addWidget(OnboardingViewStyle::text(text, Typography::font(Typography::Style::subheadline), Tint::secondary));
    row->addLayout(lines, 1);
    return row;
}

QHBoxLayout* OnboardingViewStyle::centred(QWidget* widget)
{
    // The widget outweighs the two stretches by far, so it grows first and they only take what is left
    // once it reaches its maximum width.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(widget, 10000);
    row->addStretch(1);
    return row;
}

void OnboardingViewStyle::refresh(QWidget* root)
{
    // Everything takes its colours from the root's palette: when the appearance changes, the root hears of
    // it while widgets between it and the pieces may still hold the previous palette.
    const QPalette source = root->palette();
    tint(root, source);
    // findChildren searches recursively, so widgets nested in inner containers are reached too,
    // each tinted from the root's palette.
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* child : children)
        tint(child, source);
}

void OnboardingViewStyle::followPalette(QWidget* root, QEvent* event, const std::function<void()>& alsoUpdate)
{
    // tint may call setPalette on root itself, and alsoUpdate may change palettes as well. While
    // the flag is set, any PaletteChange from that pass returns here instead of starting another
    // refresh.
    if (event->type() != QEvent::PaletteChange || root->property(followingProperty).toBool())
        return;
    root->setProperty(followingProperty, true);
    refresh(root);
    if (alsoUpdate)
        alsoUpdate();
    // An invalid QVariant removes the dynamic property, so no flag is left on root.
    root->setProperty(followingProperty, QVariant());
}

void OnboardingViewStyle::tint(QWidget* widget, const QPalette& source)
{
    // Checked first: a prominent button is styled entirely by its style sheet, and any tint
    // property it has is ignored.
    const QVariant padding = widget->property(prominentProperty);
    if (padding.isValid()) {
        widget->setStyleSheet(prominentStyleSheet(source, padding.toInt()));
        return;
    }

    const QVariant tintValue = widget->property(tintProperty);
    if (!tintValue.isValid())
        return;
    const QColor tinted = colour(static_cast<Tint>(tintValue.toInt()), source);

    const QVariant symbolName = widget->property(symbolProperty);
    // A symbol label is redrawn as a pixmap in the tint. Symbols caches renders, so an unchanged
    // colour costs a lookup. A symbol-tagged widget that is not a QLabel is left alone.
    if (symbolName.isValid()) {
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const qreal ratio = label->devicePixelRatioF();
            QPixmap image = Symbols::pixmap(symbolName.toString(), widget->property(symbolSizeProperty).toInt(),
                                            tinted, ratio);
            label->setPixmap(image);
        }
        return;
    }

    QPalette palette = widget->palette();
    if (palette.color(QPalette::Active, QPalette::WindowText) == tinted
        && palette.color(QPalette::Inactive, QPalette::WindowText) == tinted)
        return;
    // Only Active and Inactive are set, so the Disabled colour still comes from the palette and a
    // disabled label still dims.
    palette.setColor(QPalette::Active, QPalette::WindowText, tinted);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, tinted);
    widget->setPalette(palette);
}
