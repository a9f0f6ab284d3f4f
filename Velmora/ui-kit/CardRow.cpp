/*
 * Paints the row tints and hairlines of a card of rows. These are static helpers that painted
 * lists call directly and that the CardRow widget uses for itself. A CardRow lays its content out
 * in a padded horizontal layout and paints only its divider, inset to where the text starts after
 * an avatar.
 */
#include "ui-kit/CardRow.h"

#include "ui-kit/Divider.h"
#include "ui-kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>

void CardRow::paintHighlight(QPainter& painter, const QRect& row, Highlight highlight, const QPalette& palette)
{
    switch (highlight) {
    case Highlight::none: return;
    // Hover is a 5 % wash of the primary text colour; chosen is a 16 % wash of the accent.
    case Highlight::hovered: painter.fillRect(row, Theme::withOpacity(Theme::primaryText(palette), 0.05)); return;
    case Highlight::chosen: painter.fillRect(row, Theme::withOpacity(Theme::accent(palette), 0.16)); return;
    }
}

void CardRow::paintDivider(QPainter& painter, const QRect& row, int inset, const QPalette& palette,
                           Qt::LayoutDirection direction)
{
    // The line is width minus inset long in both directions. In right-to-left it starts at the
    // left edge, so the gap falls on the right, the leading side. For a 40-pixel avatar the inset
    // is 14 + 40 + 14 = 68.
    const int x = direction == Qt::LeftToRight ? row.left() + inset : row.left();
    // row.bottom() is the last pixel row inside the rect, so the hairline lies within the row.
    painter.fillRect(QRect(x, row.bottom(), row.width() - inset, 1), Divider::colour(palette));
}

CardRow::CardRow(int avatarSize, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_inset(textInset(avatarSize))
{
    m_layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    m_layout->setSpacing(spacing);
}

void CardRow::setDivider(bool shown)
{
    if (shown == m_divider)
        return;
    m_divider = shown;
    update();
}

void CardRow::paintEvent(QPaintEvent*)
{
    if (!m_divider)
        return;
    QPainter painter(this);
    paintDivider(painter, rect(), m_inset, palette(), layoutDirection());
}
