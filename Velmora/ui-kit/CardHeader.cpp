/*
 * Shows a card caption as a label whose text is the stored title upper-cased by the widget's
 * locale. The text is recased on a locale change, and the label's WindowText is reset to
 * Theme::secondaryText on a palette change.
 */
#include "ui-kit/CardHeader.h"

#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QEvent>
#include <QLocale>

CardHeader::CardHeader(const QString& title, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setFont(Typography::font(Typography::Style::caption, QFont::DemiBold));
    setContentsMargins(inset, 0, inset, 0);
    setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setTitle(title);
    updateColour();
}

void CardHeader::setTitle(const QString& title)
{
    m_title = title;
    // m_title keeps the original case so that a locale change can recase it; text() holds only the
    // capitals.
    setText(locale().toUpper(title));
}

void CardHeader::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateColour();
    else if (event->type() == QEvent::LocaleChange)
        setText(locale().toUpper(m_title));
}

void CardHeader::updateColour()
{
    const QColor colour = Theme::secondaryText(palette());
    // setPalette raises another PaletteChange that calls this again; returning when WindowText
    // already matches keeps that pass from setting the palette again.
    if (palette().color(QPalette::Active, QPalette::WindowText) == colour)
        return;
    QPalette adjusted = palette();
    adjusted.setColor(QPalette::WindowText, colour);
    setPalette(adjusted);
}
