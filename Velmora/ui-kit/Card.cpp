#include "ui-kit/Card.h"

#include "ui-kit/Theme.h"

#include <QPainter>

#include <algorithm>

Card::Card(qreal padding, QWidget* parent)
    : QWidget(parent)
    , m_padding(padding)
    , m_layout(new QVBoxLayout(this))
{
    const int margin = qRound(padding);
    m_layout->setContentsMargins(margin, margin, margin, margin);
    m_layout->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::addWidget(QWidget* widget, int stretch, Qt::Alignment alignment)
{
    // A box layout centres a widget that cannot grow; in a card it belongs at the leading edge.
    if (!(alignment & Qt::AlignHorizontal_Mask) && !(widget->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag))
        alignment |= Qt::AlignLeading;
    m_layout->addWidget(widget, stretch, alignment);
}

void Card::addLayout(QLayout* layout, int stretch)
{
    m_layout->addLayout(layout, stretch);
}

QPainterPath Card::shape(const QRectF& rect, int corners)
{
    QPainterPath path;
    if (corners == allCorners) {
        path.addRoundedRect(rect, cornerRadius, cornerRadius);
        return path;
    }
    if (!corners) {
        path.addRect(rect);
        return path;
    }
    // Rounded at one end only, drawn directly (cheaper than cutting a rounded shape).
    const qreal r = std::min({cornerRadius, rect.width() / 2, rect.height() / 2});
    const qreal d = 2 * r;
    if (corners & topCorners) {
        path.moveTo(rect.left(), rect.bottom());
        path.lineTo(rect.left(), rect.top() + r);
        path.arcTo(QRectF(rect.left(), rect.top(), d, d), 180, -90);
        path.lineTo(rect.right() - r, rect.top());
        path.arcTo(QRectF(rect.right() - d, rect.top(), d, d), 90, -90);
        path.lineTo(rect.right(), rect.bottom());
    } else {
        path.moveTo(rect.left(), rect.top());
        path.lineTo(rect.right(), rect.top());
        path.lineTo(rect.right(), rect.bottom() - r);
        path.arcTo(QRectF(rect.right() - d, rect.bottom() - d, d, d), 0, -90);
        path.lineTo(rect.left() + r, rect.bottom());
        path.arcTo(QRectF(rect.left(), rect.bottom() - d, d, d), 270, -90);
    }
    path.closeSubpath();
    return path;
}

void Card::paintBackground(QPainter& painter, const QRectF& rect, const QPalette& palette, int corners)
{
    // A piece from the middle of a card is a plain rectangle: the cheap way, for lists of thousands.
    if (!corners) {
        painter.fillRect(rect, Theme::cardBackground(palette));
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape(rect, corners), Theme::cardBackground(palette));
    painter.restore();
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackground(painter, rect(), palette());
}
