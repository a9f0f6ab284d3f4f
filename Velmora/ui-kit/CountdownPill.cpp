/*
 * Draws a day count on a capsule. Its words come from CountdownStyle::text, and its look switches
 * on CountdownStyle::isImminent. setDays and a font change both call updateGeometry so that the
 * layout asks for sizeHint again. setDays also keeps the accessible name equal to the shown words.
 */
#include "ui-kit/CountdownPill.h"

#include "ui-kit/BrandColors.h"
#include "ui-kit/CountdownStyle.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

CountdownPill::CountdownPill(int days, QWidget* parent)
    : QWidget(parent)
    , m_days(days)
{
    // Digits of the usual desktop fonts are already of equal width, so the pill keeps its size as the
    // number changes.
    setFont(Typography::font(Typography::Style::caption, QFont::DemiBold));
    // Fixed in both directions: the pill is always exactly its size hint, which minimumSizeHint
    // repeats.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

void CountdownPill::setDays(int days)
{
    m_days = days;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString CountdownPill::text() const
{
    return CountdownStyle::text(m_days);
}

QSize CountdownPill::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // The text's advance plus 10 pixels on each side, and the line height plus 5 above and below:
    // a 14-pixel line gives a pill 24 pixels high.
    return QSize(metrics.horizontalAdvance(text()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding);
}

void CountdownPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule(rect());
    QPainterPath shape;
    // A radius of half the height makes both ends semicircles.
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    const bool imminent = CountdownStyle::isImminent(m_days);
    const QColor primary = Theme::primaryText(palette());
    // Imminent days get the deepened brand gradient under white text; other days get a 7 % wash of
    // the primary colour under 75 % text.
    if (imminent)
        painter.fillPath(shape, brandTextGradient(layoutDirection()));
    else
        painter.fillPath(shape, Theme::withOpacity(QColor(primary.rgb()), 0.07));
    // primary.rgb() drops the colour's own alpha, so withOpacity starts from an opaque colour.
    painter.setPen(imminent ? QColor(Qt::white) : Theme::withOpacity(QColor(primary.rgb()), 0.75));
    painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void CountdownPill::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}
