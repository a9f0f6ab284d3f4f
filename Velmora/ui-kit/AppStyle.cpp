#include "ui-kit/AppStyle.h"

#include "ui-kit/ReturnActivates.h"
#include "ui-kit/Theme.h"

#include <QDialog>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// Fusion's frame colour is the window colour darkened by 140 %; this window colour makes it a mid grey
// (128) that reads at 3:1 on white, on the light window and on the dark card and window.
const QColor frameWindow(180, 180, 180);

QPalette withVisibleFrames(QPalette palette)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, frameWindow);
    return palette;
}

template <class Option, class Draw>
bool drawLifted(const QStyleOption* option, Draw draw)
{
    const auto* typed = qstyleoption_cast<const Option*>(option);
    if (!typed)
        return false;
    Option lifted(*typed);
    lifted.palette = withVisibleFrames(lifted.palette);
    draw(&lifted);
    return true;
}

} // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QColor AppStyle::frameColour(const QPalette&)
{
    return frameWindow.darker(140);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    const auto draw = [&](const QStyleOption* lifted) { baseStyle()->drawPrimitive(element, lifted, painter, widget); };
    if (option) {
        switch (element) {
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton:
            if (drawLifted<QStyleOptionButton>(option, draw))
                return;
            break;
        case PE_FrameLineEdit:
            if (drawLifted<QStyleOptionFrame>(option, draw))
                return;
            break;
        case PE_Frame:
            // Multi-line text fields; other frames are drawn as they come.
            if (widget && widget->inherits("QAbstractScrollArea") && drawLifted<QStyleOptionFrame>(option, draw)) {
                // The base style marks the focus of a one-line field only.
                if ((option->state & State_HasFocus)
                    && (widget->inherits("QPlainTextEdit") || widget->inherits("QTextEdit")))
                    drawFocusRing(option, painter, 2);
                return;
            }
            break;
        default:
            break;
        }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const
{
    if (control == CC_SpinBox || control == CC_ComboBox) {
        const auto draw = [&](const QStyleOptionComplex* lifted) {
            baseStyle()->drawComplexControl(control, lifted, painter, widget);
        };
        if (control == CC_SpinBox && drawLifted<QStyleOptionSpinBox>(option, draw))
            return;
        if (control == CC_ComboBox && drawLifted<QStyleOptionComboBox>(option, draw))
            return;
    }
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
            bar && (bar->subControls & SC_ScrollBarSlider)) {
            // The base style's thumb is a pale shade of the button colour: in the light look nearly white on
            // a light grey groove. The groove comes from the base style, the thumb in a grey that stands out
            // from it at 3:1 in either look.
            QStyleOptionSlider grooveOnly(*bar);
            grooveOnly.subControls &= ~SC_ScrollBarSlider;
            QProxyStyle::drawComplexControl(control, &grooveOnly, painter, widget);
            const QRect slider = subControlRect(control, bar, SC_ScrollBarSlider, widget);
            if (slider.isEmpty())
                return;
            const bool vertical = bar->orientation == Qt::Vertical;
            const QRectF thumb = QRectF(slider).adjusted(vertical ? 3 : 1, vertical ? 1 : 3, vertical ? -3 : -1,
                                                         vertical ? -1 : -3);
            QColor colour = scrollThumbColour(bar->palette);
            if ((bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_Sunken | State_MouseOver)))
                colour = Theme::isDark(bar->palette) ? colour.lighter(120) : colour.darker(120);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            const qreal radius = qMin(thumb.width(), thumb.height()) / 2;
            painter->drawRoundedRect(thumb, radius, radius);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QColor AppStyle::scrollThumbColour(const QPalette& palette)
{
    return Theme::gray(palette);
}

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const
{
    const auto* pushed = qstyleoption_cast<const QStyleOptionButton*>(option);
    const bool filledDefault = pushed && (pushed->state & State_Enabled) && (pushed->features & QStyleOptionButton::DefaultButton)
        && !(pushed->features & QStyleOptionButton::Flat);
    if (element == CE_PushButtonBevel && filledDefault) {
        // The default button filled with the accent behind white text, as on the desktop it comes from; a ring
        // in the text colour shows its focus against the blue and the window alike.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(pushed->rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        const QColor accent = Theme::accent(pushed->palette);
        painter->fillPath(shape, (pushed->state & State_Sunken) ? accent.darker(115) : accent);
        if (pushed->state & State_HasFocus) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(pushed->rect).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
            painter->setPen(QPen(pushed->palette.color(QPalette::Active, QPalette::WindowText), 2));
            painter->drawPath(ring);
        }
        painter->restore();
        return;
    }
    if (element == CE_PushButtonLabel && filledDefault) {
        QStyleOptionButton white(*pushed);
        white.palette.setColor(QPalette::ButtonText, Qt::white);
        QProxyStyle::drawControl(element, &white, painter, widget);
        return;
    }
    if (element == CE_PushButtonBevel && pushed && (pushed->features & QStyleOptionButton::Flat)
        && (pushed->state & State_HasFocus)) {
        // A flat button (Back) has no frame for the base style to tint: without a ring its focus is unseen.
        QProxyStyle::drawControl(element, option, painter, widget);
        drawFocusRing(option, painter, 3);
        return;
    }
    if (element == CE_PushButtonBevel) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button && !(button->state & State_Enabled) && !(button->features & QStyleOptionButton::Flat)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath outline;
            outline.addRoundedRect(QRectF(button->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            painter->setPen(QPen(Theme::withOpacity(Theme::primaryText(button->palette), 0.22), 1));
            painter->drawPath(outline);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QColor AppStyle::focusRingColour(const QPalette& palette)
{
    return Theme::accentText(palette);
}

void AppStyle::drawFocusRing(const QStyleOption* option, QPainter* painter, qreal radius)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(focusRingColour(option->palette), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), radius, radius);
    painter->restore();
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const
{
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void AppStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // A dialog presses its focused button on Return already (and its default one otherwise).
    if (auto* button = qobject_cast<QPushButton*>(widget); button && !qobject_cast<QDialog*>(button->window()))
        ReturnActivates::install(button);
}
