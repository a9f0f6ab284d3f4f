#include "ui-kit/AppStyle.h"

#include "ui-kit/Theme.h"

#include <QStyleFactory>
#include <QStyleOption>

namespace {

// Fusion's frame colour is the window colour darkened by 140 %; this window colour makes it a mid grey
// that reads on a dark card.
QPalette withVisibleFrames(QPalette palette)
{
    const QColor window(180, 180, 180);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, window);
    return palette;
}

template <class Option>
bool drawLifted(const QStyle* base, QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                const QWidget* widget)
{
    const auto* typed = qstyleoption_cast<const Option*>(option);
    if (!typed)
        return false;
    Option lifted(*typed);
    lifted.palette = withVisibleFrames(lifted.palette);
    base->drawPrimitive(element, &lifted, painter, widget);
    return true;
}

} // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    if (option && Theme::isDark(option->palette)) {
        switch (element) {
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton:
            if (drawLifted<QStyleOptionButton>(baseStyle(), element, option, painter, widget))
                return;
            break;
        case PE_FrameLineEdit:
            if (drawLifted<QStyleOptionFrame>(baseStyle(), element, option, painter, widget))
                return;
            break;
        default:
            break;
        }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
