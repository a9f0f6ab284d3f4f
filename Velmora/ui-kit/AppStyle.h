#pragma once

#include <QProxyStyle>

// The application's widget style: Fusion, with these changes that keep the screens readable in light and
// dark alike.
// - The frames of check boxes, radio buttons, text fields (one and several lines), time fields and pop-up
//   menus stand out at 3:1 against the card or window they sit on. Fusion draws them in a shade of the
//   window colour, which on a dark palette is nearly the card's own colour and on a light one a pale grey.
// - Flat push buttons (Back) and multi-line text fields show their keyboard focus as a 2 px ring in the
//   accent, which the base style draws for neither.
// - A scroll bar's thumb is a grey that stands out from its groove at 3:1.
// - A disabled push button loses its fill and keeps only a faint outline, so it no longer looks pressable.
// - Return and Enter press a focused push button outside a dialog, as Space does.
// - No button of a dialog's button row carries an icon, whatever the desktop's theme prefers: the theme gives
//   icons to the standard buttons (Cancel, Close) only, so one dialog would show them beside our own named
//   buttons without.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

    // The colour of those frames on the given palette.
    static QColor frameColour(const QPalette& palette);
    // The colour of a scroll bar's thumb on the given palette.
    static QColor scrollThumbColour(const QPalette& palette);
    // The colour of the focus ring on the given palette.
    static QColor focusRingColour(const QPalette& palette);

private:
    static void drawFocusRing(const QStyleOption* option, QPainter* painter, qreal radius);
};
