/*
 * Paints a one-pixel hairline in Divider::colour and leaves the leading inset empty. Its fixed
 * height and expanding width let a layout stretch it across a card.
 */
#include "ui-kit/Divider.h"

#include "ui-kit/Theme.h"

#include <QPainter>

Divider::Divider(int leadingInset, QWidget* parent) : QWidget(parent), m_inset(leadingInset)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor Divider::colour(const QPalette& palette)
{
    return Theme::withOpacity(Theme::primaryText(palette), 0.12);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // In right-to-left the line starts at 0 and stops one inset short of the right edge.
    const int x = layoutDirection() == Qt::LeftToRight ? m_inset : 0;
    painter.fillRect(QRect(x, 0, width() - m_inset, 1), colour(palette()));
}
