/*
 * Draws a label's text in white on a capsule filled with the brand gradient, sized to its text
 * plus fixed padding.
 */
#include "screens/holidays/HolidayBadge.h"

#include "ui-kit/BrandColors.h"
#include "ui-kit/Typography.h"

#include <QPainter>
#include <QPainterPath>

HolidayBadge::HolidayBadge(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(Typography::font(Typography::Style::caption, QFont::DemiBold));
    setAlignment(Qt::AlignCenter);
}

QSize HolidayBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Ten pixels on each side and five above and below: text 30 wide and 16 high gives a badge of
    // 50 by 26.
    return QSize(metrics.horizontalAdvance(text()) + 20, metrics.height() + 10);
}

void HolidayBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient = brandTextGradient(layoutDirection());
    // Object mode stretches the gradient over the capsule's own bounds rather than the widget's
    // coordinates.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    QPainterPath capsule;
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height rounds each end into a half circle; the half-pixel inset keeps
    // the antialiased edge inside the widget.
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.fillPath(capsule, gradient);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
