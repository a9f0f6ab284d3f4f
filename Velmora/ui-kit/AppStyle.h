#pragma once

#include <QProxyStyle>

// The application's widget style: Fusion, except that the frames of check boxes, radio buttons and text
// fields stand out on a dark card. Fusion draws those frames in a shade of the window colour, which on a
// dark palette is nearly the card's own colour, so an unchecked box all but disappears.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
