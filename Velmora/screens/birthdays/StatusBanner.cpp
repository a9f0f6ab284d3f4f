/*
 * Draws a rounded strip in the card background colour that holds a StatusLabel and an optional
 * flat button. The label's text is pinned to the primary text colour and the button to the accent
 * text colour. Both colours are applied again on every palette change, so the banner follows a
 * switch of appearance. A click on the button is passed on as actionClicked.
 */
#include "screens/birthdays/StatusBanner.h"

#include "screens/birthdays/StatusLabel.h"
#include "ui-kit/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

StatusBanner::StatusBanner(QWidget* parent)
    : QWidget(parent)
    , m_label(new StatusLabel(Typography::Style::subheadline, this))
    , m_action(new QPushButton(this))
{
    m_label->setWordWrap(true);
    // The override keeps the banner's text in ordinary text colour whatever the status's tone; the
    // symbol still takes the tone.
    m_label->setTextColour(Theme::primaryText(palette()));
    tintAction();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(m_label, 1);
    m_action->setObjectName(QStringLiteral("bannerAction"));
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    // The button stays hidden until setAction is given a non-empty text.
    m_action->hide();
    connect(m_action, &QPushButton::clicked, this, &StatusBanner::actionClicked);
    layout->addWidget(m_action, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void StatusBanner::setStatus(const StatusText& status)
{
    m_label->setStatus(status);
}

void StatusBanner::setAction(const QString& text)
{
    // Said as written: an "&" is no mnemonic here.
    m_action->setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // Visibility is decided on the caller's text, not on the escaped copy.
    m_action->setVisible(!text.isEmpty());
}

// The action reads as a link, in the accent colour for text.
void StatusBanner::tintAction()
{
    QPalette tinted = m_action->palette();
    tinted.setColor(QPalette::ButtonText, Theme::accentText(palette()));
    m_action->setPalette(tinted);
}

StatusText StatusBanner::status() const
{
    return m_label->status();
}

void StatusBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Only the rounded shape is filled, so the parent shows through the corners.
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, Theme::cardBackground(palette()));
}

void StatusBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The colours were copied into the child palettes when they were set, so they have to be
    // worked out again from the new palette.
    if (event->type() == QEvent::PaletteChange) {
        m_label->setTextColour(Theme::primaryText(palette()));
        tintAction();
    }
}
