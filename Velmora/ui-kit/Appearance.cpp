#include "ui-kit/Appearance.h"

#include "ui-kit/AppStyle.h"
#include "ui-kit/Theme.h"

#include <QApplication>

namespace {

void useAppStyle()
{
    if (!qobject_cast<AppStyle*>(QApplication::style()))
        QApplication::setStyle(new AppStyle);
}

struct Colours {
    QColor window, windowText, base, alternateBase, text, button, buttonText;
    QColor disabledText, placeholder, toolTipBase, toolTipText;
    // Set from the accent by withAccent().
    QColor highlight = {}, highlightedText = {}, link = {};
};

QPalette build(const Colours& c)
{
    // Starting from the button and window colours gives Fusion its bevel shades (light, mid, dark, shadow).
    QPalette palette(c.button, c.window);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, c.window);
        palette.setColor(group, QPalette::WindowText, disabled ? c.disabledText : c.windowText);
        palette.setColor(group, QPalette::Base, c.base);
        palette.setColor(group, QPalette::AlternateBase, c.alternateBase);
        palette.setColor(group, QPalette::Text, disabled ? c.disabledText : c.text);
        palette.setColor(group, QPalette::Button, c.button);
        palette.setColor(group, QPalette::ButtonText, disabled ? c.disabledText : c.buttonText);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::Highlight, disabled ? c.disabledText : c.highlight);
        palette.setColor(group, QPalette::HighlightedText, c.highlightedText);
        palette.setColor(group, QPalette::PlaceholderText, c.placeholder);
        palette.setColor(group, QPalette::Link, c.link);
        palette.setColor(group, QPalette::LinkVisited, c.link);
        palette.setColor(group, QPalette::ToolTipBase, c.toolTipBase);
        palette.setColor(group, QPalette::ToolTipText, c.toolTipText);
    }
    return palette;
}

// Highlight and links take the accent, which depends on how dark the palette is: it is read from the
// palette the other colours make.
QPalette withAccent(Colours c)
{
    c.highlight = Theme::accent(build(c));
    c.link = Theme::accentText(build(c));
    c.highlightedText = Qt::white;
    return build(c);
}

} // namespace

QPalette Appearance::lightPalette()
{
    return withAccent({
        .window = QColor(236, 236, 236),
        .windowText = QColor(29, 29, 31),
        .base = QColor(255, 255, 255),
        .alternateBase = QColor(245, 245, 245),
        .text = QColor(29, 29, 31),
        .button = QColor(250, 250, 250),
        .buttonText = QColor(29, 29, 31),
        .disabledText = QColor(160, 160, 160),
        .placeholder = QColor(0, 0, 0, 150),
        .toolTipBase = QColor(255, 255, 255),
        .toolTipText = QColor(29, 29, 31),
    });
}

QPalette Appearance::darkPalette()
{
    return withAccent({
        .window = QColor(50, 50, 50),
        .windowText = QColor(236, 236, 236),
        .base = QColor(30, 30, 30),
        .alternateBase = QColor(42, 42, 42),
        .text = QColor(236, 236, 236),
        .button = QColor(64, 64, 64),
        .buttonText = QColor(236, 236, 236),
        // Light enough to read on a button (a disabled "Send me a test text"), still plainly dimmer than text.
        .disabledText = QColor(170, 170, 170),
        .placeholder = QColor(255, 255, 255, 140),
        .toolTipBase = QColor(40, 40, 40),
        .toolTipText = QColor(236, 236, 236),
    });
}

void Appearance::apply(AppAppearance appearance)
{
    useAppStyle();
    switch (appearance) {
    case AppAppearance::light:
        QApplication::setPalette(lightPalette());
        break;
    case AppAppearance::dark:
        QApplication::setPalette(darkPalette());
        break;
    case AppAppearance::system:
        // An empty palette resolves against the desktop's, and keeps following it.
        QApplication::setPalette(QPalette());
        break;
    }
}

void Appearance::apply(const QString& raw)
{
    apply(appAppearanceFromRaw(raw).value_or(AppAppearance::system));
}
