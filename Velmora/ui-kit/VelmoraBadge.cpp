/*
 * Paints the badge as a gradient rounded tile with a white speech bubble centred on it and a
 * gradient heart inside, under a pink shadow set once in the constructor. Shapes are placed by
 * fractions of a box, so the drawing follows the size given at construction.
 */
#include "ui-kit/VelmoraBadge.h"

#include "ui-kit/BrandColors.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace {

// A heart filling the unit square, point down.
QPainterPath heart(const QRectF& box)
{
    // Maps box fractions to points: in a 100-unit box at the origin, at(0.5, 0.28) is (50, 28),
    // the dip between the lobes.
    auto at = [&box](qreal x, qreal y) { return QPointF(box.left() + x * box.width(), box.top() + y * box.height()); };
    QPainterPath path;
    path.moveTo(at(0.5, 0.28));
    path.cubicTo(at(0.5, 0.02), at(0.0, 0.02), at(0.0, 0.34));
    path.cubicTo(at(0.0, 0.6), at(0.35, 0.78), at(0.5, 0.96));
    path.cubicTo(at(0.65, 0.78), at(1.0, 0.6), at(1.0, 0.34));
    path.cubicTo(at(1.0, 0.02), at(0.5, 0.02), at(0.5, 0.28));
    path.closeSubpath();
    return path;
}

} // namespace

VelmoraBadge::VelmoraBadge(qreal size, QWidget* parent)
    : QWidget(parent)
    , m_size(qMax<qreal>(1, size))
{
    // The rounded-up side fixes the widget, so a size of 110.4 gives a 111-pixel square that
    // layouts cannot stretch.
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    // The shadow spills past the tile into the space around it, as a shadow does; it takes no room.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    QColor pink = brandPink();
    pink.setAlphaF(0.35f);
    shadow->setColor(pink);
    shadow->setBlurRadius(36);
    shadow->setOffset(0, 10);
    setGraphicsEffect(shadow);
}

QSize VelmoraBadge::sizeHint() const
{
    const int side = qCeil(m_size);
    return QSize(side, side);
}

void VelmoraBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, m_size, m_size);
    QPainterPath shape;
    // At the default size 110 the corner radius is 26.4.
    const qreal radius = m_size * cornerRatio;
    shape.addRoundedRect(tile, radius, radius);
    painter.fillPath(shape, brandGradient(layoutDirection()));

    const qreal markSide = m_size * markRatio;
    // The mark box is centred: 110 × 0.74 = 81.4, leaving 14.3 on each side.
    const QRectF markBox(tile.center().x() - markSide / 2, tile.center().y() - markSide / 2, markSide, markSide);
    paintMark(painter, markBox);
}

void VelmoraBadge::paintMark(QPainter& painter, const QRectF& box) const
{
    auto at = [&box](qreal x, qreal y) { return QPointF(box.left() + x * box.width(), box.top() + y * box.height()); };
    const qreal w = box.width();

    // A sent-message bubble: a rounded body with its tail at the bottom trailing corner.
    QPainterPath bubble;
    const QRectF body(at(0.06, 0.14), at(0.94, 0.76));
    bubble.addRoundedRect(body, w * 0.22, w * 0.22);
    QPainterPath tail;
    tail.moveTo(at(0.62, 0.70));
    tail.quadTo(at(0.78, 0.80), at(0.86, 0.90));
    tail.quadTo(at(0.84, 0.80), at(0.86, 0.66));
    tail.closeSubpath();
    // Uniting rather than adding the tail keeps the overlap filled, since a path's default
    // odd-even fill would leave it empty.
    bubble = bubble.united(tail);
    if (layoutDirection() == Qt::RightToLeft) {
        QTransform mirror;
        // Reflects about the box's vertical centre line, moving the tail to the bottom left in
        // right-to-left layouts.
        mirror.translate(box.center().x(), 0).scale(-1, 1).translate(-box.center().x(), 0);
        bubble = mirror.map(bubble);
    }
    painter.fillPath(bubble, Qt::white);

    const qreal heartSide = w * 0.36;
    const QRectF heartBox(body.center().x() - heartSide / 2, body.center().y() - heartSide * 0.46, heartSide,
                          heartSide);
    painter.fillPath(heart(heartBox), brandGradient(layoutDirection()));
}
