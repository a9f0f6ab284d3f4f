/*
 * Keeps one line of plain text cut to the label's current width. m_full holds the whole string.
 * elide recomputes the shown text on each new text, resize and font change, and puts the full
 * string in the tooltip only when something was cut.
 */
#include "ui-kit/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    m_full = text;
    setAccessibleName(text);
    elide();
    updateGeometry();
}

// What is shown: the width it ignores in a layout (it takes the room given), the height of one line.
QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 1, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // One wide letter and the ellipsis are the least it shrinks to, so a squeezed label still
    // shows that text was cut.
    return {metrics.horizontalAdvance(QStringLiteral("M…")), metrics.height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    // qMax keeps the width passed to elidedText from going below zero.
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, width()));
    // Comparing first skips setText when the cut is unchanged, as on most resizes.
    if (shown != text())
        setText(shown);
    setToolTip(shown == m_full ? QString() : m_full);
}
