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
            if (widget && widget->inherits("QAbstractScrollArea") && drawLifted<QStyleOptionFrame>(option, draw))
                return;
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
    QProxyStyle::drawComplexControl(control, option, painter, widget);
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
