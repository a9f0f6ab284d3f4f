/*
 * A clickable card row built from a symbol label and a title label in a horizontal layout. The
 * labels let mouse events through, so the button itself gets hover, press and click, and
 * NavigationRow::paintState draws those states behind them. Colours are worked out again from the
 * application palette whenever the palette, the enabled state or the destructive flag changes: the
 * title is tinted and the symbol's pixmap is rendered again in the same colour. setTitle keeps the
 * button text, the accessible name and the label in step.
 */
#include "ui-kit/ActionRow.h"

#include "ui-kit/NavigationRow.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

ActionRow::ActionRow(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbolName(symbol)
    , m_symbol(new QLabel)
    , m_title(new QLabel)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_title->setTextFormat(Qt::PlainText);
    // The font is set before updateColours runs, because the symbol's pixmap is sized from the
    // title's font.
    m_title->setFont(Typography::font(Typography::Style::body));
    // Inside a button a label would draw in the button-text role, which the tint below leaves alone.
    m_title->setForegroundRole(QPalette::WindowText);
    auto* layout = new QHBoxLayout(this);
    // The same height and edges as a NavigationRow, so the two stack evenly in one card.
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(6);
    layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    layout->addWidget(m_title, 1);
    // Without this the labels would take the presses, and the row would neither click nor show
    // hover over its text.
    for (QLabel* part : {m_symbol, m_title})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A hidden label takes no room in the layout, so a row without a symbol starts its title at
    // the content edge.
    m_symbol->setVisible(!symbol.isEmpty());
    setTitle(title);
    updateColours();
}

void ActionRow::setTitle(const QString& title)
{
    setText(title);
    setAccessibleName(title);
    m_title->setText(title);
}

void ActionRow::setDestructive(bool destructive)
{
    m_destructive = destructive;
    updateColours();
}

QSize ActionRow::sizeHint() const
{
    // The row's size is its layout's: the labels plus the 2 px top and bottom margins.
    return layout()->sizeHint();
}

QSize ActionRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void ActionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    NavigationRow::paintState(this, painter);
}

void ActionRow::keyPressEvent(QKeyEvent* event)
{
    // Space is left to QAbstractButton, which already clicks on it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ActionRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // An EnabledChange switches the colour to the tertiary one and back.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        updateColours();
}

// From the application's palette: during an appearance change this row's own may still be the old one.
void ActionRow::updateColours()
{
    const QPalette source = QGuiApplication::palette();
    // Disabled wins over destructive, which wins over accent: a disabled destructive row draws in
    // the tertiary text colour, not red.
    const QColor colour = !isEnabled() ? Theme::tertiaryText(source)
                          : m_destructive ? Theme::red(source)
                                          : Theme::accentText(source);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_title->setPalette(palette);
    // The pixmap is rendered again at the title's size and the screen's pixel ratio, so the symbol
    // matches the text in colour and sharpness.
    if (!m_symbolName.isEmpty())
        m_symbol->setPixmap(Symbols::pixmap(m_symbolName, Symbols::sizeFor(m_title->font()), colour,
                                            devicePixelRatioF()));
}
