#include "ui-kit/Card.h"

#include "ui-kit/Theme.h"

#include <QPainter>
#include <QPainterPath>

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

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, Theme::cardBackground(palette()));
}
