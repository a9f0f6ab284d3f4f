#include "ui-kit/Card.h"

#include "ui-kit/Theme.h"

#include <QPainter>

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
    // Rounded at one end only: a rounded shape reaching past the square end, cut off there.
    const QRectF longer = rect.adjusted(0, corners & topCorners ? 0 : -cornerRadius, 0,
                                        corners & bottomCorners ? 0 : cornerRadius);
    QPainterPath rounded;
    rounded.addRoundedRect(longer, cornerRadius, cornerRadius);
    QPainterPath cut;
    cut.addRect(rect);
    return rounded.intersected(cut);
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
