/*
 * Shows a symbol picture and a plain-text label in one row. Both are coloured from the status's
 * tone unless an override colour was set. setStatus stores the status, and updateLook turns it
 * into a pixmap and a text palette. updateLook runs again whenever the palette, the font or an
 * override colour changes.
 */
#include "screens/birthdays/StatusLabel.h"

#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

StatusLabel::StatusLabel(Typography::Style style, QWidget* parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_text(new QLabel(this))
{
    // Plain text, so characters in a status that look like markup are shown as typed.
    m_text->setTextFormat(Qt::PlainText);
    setFont(Typography::font(style));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 1);
}

QString StatusLabel::text() const
{
    return m_text->text();
}

void StatusLabel::setStatus(const StatusText& status)
{
    // An unchanged status is skipped, but the call goes through while the label's text is still
    // null, so even a status equal to the default one gets its look applied.
    if (status == m_status && !m_text->text().isNull())
        return;
    m_status = status;
    m_text->setText(status.text);
    m_text->setVisible(!status.text.isEmpty());
    // A symbol alone is announced and tooltipped by its name; when there is text, the text serves
    // and the tooltip is cleared.
    setAccessibleName(status.text.isEmpty() ? status.name : status.text);
    setToolTip(status.text.isEmpty() ? status.name : QString());
    updateLook();
}

void StatusLabel::setTextColour(const QColor& colour)
{
    m_textColour = colour;
    updateLook();
}

void StatusLabel::setSymbolColour(const QColor& colour)
{
    m_symbolColour = colour;
    updateLook();
}

void StatusLabel::setWordWrap(bool wrap)
{
    m_text->setWordWrap(wrap);
}

QColor StatusLabel::colour(StatusText::Tone tone, const QPalette& palette)
{
    switch (tone) {
    case StatusText::Tone::green: return Theme::green(palette);
    case StatusText::Tone::orange: return Theme::orange(palette);
    case StatusText::Tone::red: return Theme::red(palette);
    case StatusText::Tone::accent: return Theme::accentText(palette);
    case StatusText::Tone::tertiary: return Theme::tertiaryText(palette);
    // Secondary falls through to the return after the switch, which also covers any value the
    // switch does not list.
    case StatusText::Tone::secondary: break;
    }
    return Theme::secondaryText(palette);
}

void StatusLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A font change matters because the symbol's size is taken from the text's font.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        updateLook();
}

void StatusLabel::updateLook()
{
    const QColor tone = colour(m_status.tone, palette());
    // The pixmap is sized from the text's font so the symbol matches the text, and it is drawn at
    // the widget's device pixel ratio.
    const int size = Symbols::sizeFor(m_text->font());
    m_symbol->setVisible(!m_status.symbol.isEmpty());
    if (!m_status.symbol.isEmpty())
        m_symbol->setPixmap(Symbols::pixmap(m_status.symbol, size, m_symbolColour.isValid() ? m_symbolColour : tone,
                                            devicePixelRatioF()));
    QPalette textPalette = m_text->palette();
    // A default-constructed QColor is invalid and means no override, so the status's tone is used.
    textPalette.setColor(QPalette::WindowText, m_textColour.isValid() ? m_textColour : tone);
    m_text->setPalette(textPalette);
}
