/*
 * Draws a text as a chat bubble pinned to the trailing edge and sizes the widget by height for
 * width. TextBlock lays the text out with QTextLayout at a given width and reports the widest line
 * and the total height. bubbleSizeFor turns that into a bubble size, which heightForWidth,
 * sizeHint, bubbleRect and paintEvent all build on. bubbleShape traces the outline with three
 * large corners and one small one. Nothing is cached: each size query and each paint lays the text
 * out again from m_text.
 */
#include "ui-kit/MessageBubble.h"

#include "ui-kit/BrandColors.h"
#include "ui-kit/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>

namespace {

constexpr qreal largeRadius = 20;
constexpr qreal tailRadius = 6;
// sizeHint caps the unwrapped text width here, so a long single line asks for a wrapped bubble
// rather than a very wide one.
constexpr int preferredTextWidth = 360;

// Lays `text` out in lines no wider than `width`, breaking between words where it can and inside a word
// where it must.
struct TextBlock {
    QTextLayout layout;
    QSizeF size;

    TextBlock(const QString& text, const QFont& font, qreal width)
        : layout(text, font)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        qreal widest = 0;
        // Every line is offered the full width, but the block reports the widest natural line, so
        // a short text yields a bubble narrower than the space available.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            widest = qMax(widest, line.naturalTextWidth());
        }
        layout.endLayout();
        size = QSizeF(widest, y);
    }
};

QPainterPath bubbleShape(const QRectF& rect, Qt::LayoutDirection direction)
{
    // Radii are clamped to half the shorter side so opposite arcs never overlap: a bubble 30 high
    // gets limit 15, big 15 and tail 6.
    const qreal limit = qMin(rect.width(), rect.height()) / 2;
    const qreal big = qMin(largeRadius, limit);
    const qreal tail = qMin(tailRadius, limit);
    // The small corner is the bottom trailing one, where the bubble "comes from".
    const bool rtl = direction == Qt::RightToLeft;
    const qreal topLeft = big, topRight = big;
    const qreal bottomRight = rtl ? big : tail;
    const qreal bottomLeft = rtl ? tail : big;
    const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    QPainterPath path;
    path.moveTo(l + topLeft, t);
    path.lineTo(r - topRight, t);
    // Qt's angles run counterclockwise from three o'clock; a negative sweep turns clockwise on
    // screen, so the outline goes round top edge, right, bottom, left.
    path.arcTo(QRectF(r - 2 * topRight, t, 2 * topRight, 2 * topRight), 90, -90);
    path.lineTo(r, b - bottomRight);
    path.arcTo(QRectF(r - 2 * bottomRight, b - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight), 0, -90);
    path.lineTo(l + bottomLeft, b);
    path.arcTo(QRectF(l, b - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
    path.lineTo(l, t + topLeft);
    path.arcTo(QRectF(l, t, 2 * topLeft, 2 * topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

MessageBubble::MessageBubble(const QString& text, QWidget* parent)
    : QWidget(parent)
{
    // Expanding width lets the widget span the row while the bubble itself hugs the trailing edge;
    // height then follows from heightForWidth.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

void MessageBubble::setText(const QString& text)
{
    m_text = text;
    setAccessibleName(text.isEmpty() ? emptyText() : text);
    updateGeometry();
    update();
}

QString MessageBubble::displayText() const
{
    if (m_text.isEmpty())
        return emptyText();
    // Text layout breaks lines only at the Unicode line separator.
    QString shown = m_text;
    // CRLF is replaced first so it becomes one break; replacing single CR and LF first would leave
    // two.
    shown.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    shown.replace(u'\n', QChar::LineSeparator);
    shown.replace(u'\r', QChar::LineSeparator);
    return shown;
}

int MessageBubble::textWidthFor(int width) const
{
    // Width 400 leaves 400 - 40 - 8 - 28 = 324 for text; qMax keeps a narrow widget from giving a
    // zero or negative layout width.
    return qMax(1, width - minimumLeadingSpace - rowSpacing - 2 * horizontalPadding);
}

QSize MessageBubble::bubbleSizeFor(int width) const
{
    const TextBlock block(displayText(), font(), textWidthFor(width));
    return QSize(qCeil(block.size.width()) + 2 * horizontalPadding,
                 qCeil(block.size.height()) + 2 * verticalPadding);
}

int MessageBubble::heightForWidth(int width) const
{
    return bubbleSizeFor(width).height();
}

QSize MessageBubble::sizeHint() const
{
    // A million pixels acts as no wrapping, so only explicit line breaks split the text: a
    // 500-pixel line is capped to 360, giving width 40 + 8 + 28 + 360 = 436.
    const TextBlock unwrapped(displayText(), font(), 1.0e6);
    const int textWidth = qMin(qCeil(unwrapped.size.width()), preferredTextWidth);
    const int width = minimumLeadingSpace + rowSpacing + 2 * horizontalPadding + textWidth;
    return QSize(width, heightForWidth(width));
}

QSize MessageBubble::minimumSizeHint() const
{
    const int width = minimumLeadingSpace + rowSpacing + 2 * horizontalPadding + fontMetrics().averageCharWidth() * 4;
    return QSize(width, fontMetrics().height() + 2 * verticalPadding);
}

QRect MessageBubble::bubbleRect() const
{
    const QSize bubble = bubbleSizeFor(width());
    // Left to right, the bubble's right edge meets the widget's; right to left, it starts at x 0.
    // Any spare height is split above and below.
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - bubble.width();
    const int y = (height() - bubble.height()) / 2;
    return QRect(QPoint(x, y), bubble);
}

void MessageBubble::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect bubble = bubbleRect();
    if (m_text.isEmpty()) {
        // No text goes out: an outline and the placeholder rather than a coloured bubble that looks sent.
        const QColor secondary = Theme::secondaryText(palette());
        painter.setPen(QPen(secondary, 1, Qt::DashLine));
        // Inset by half a pixel so the one-pixel dashed stroke falls inside the rect rather than
        // being clipped at its edges.
        painter.drawPath(bubbleShape(QRectF(bubble).adjusted(0.5, 0.5, -0.5, -0.5), layoutDirection()));
        // The width here is the ceiling of the widest line measured before, so every line laid out
        // then still fits.
        TextBlock placeholder(displayText(), font(), bubble.width() - 2 * horizontalPadding);
        painter.setPen(secondary);
        placeholder.layout.draw(&painter, QPointF(bubble.left() + horizontalPadding, bubble.top() + verticalPadding));
        return;
    }
    painter.fillPath(bubbleShape(QRectF(bubble), layoutDirection()), brandTextGradient(layoutDirection()));

    TextBlock block(displayText(), font(), bubble.width() - 2 * horizontalPadding);
    painter.setPen(Qt::white);
    block.layout.draw(&painter, QPointF(bubble.left() + horizontalPadding, bubble.top() + verticalPadding));
}

void MessageBubble::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new font changes the measured text, so the layout must ask for sizes again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        updateGeometry();
}
