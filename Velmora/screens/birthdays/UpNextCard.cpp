/*
 * Builds the gradient card for the next birthday: a ringed avatar with the name and date line
 * beside it, then a large countdown and a translucent chip holding the send status. The
 * constructor builds and lays out the child widgets once. setCard stores the presenter's UpNext
 * value and pushes its name, date line, countdown and chip status into those widgets. paintEvent
 * fills the card's rounded rectangle with the brand gradient, and the children draw over it; a
 * drop shadow effect covers the whole card.
 */
#include "screens/birthdays/UpNextCard.h"

#include "screens/birthdays/StatusLabel.h"
#include "ui-kit/Avatar.h"
#include "ui-kit/BrandColors.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The avatar with a white ring over its edge.
class RingedAvatar : public Avatar {
public:
    using Avatar::Avatar;

protected:
    // The ring is drawn after the base avatar so it lies over the picture's edge; the rect is
    // inset by 1 on each side so the 2-pixel pen, which is centred on the path, stays inside the
    // widget.
    void paintEvent(QPaintEvent* event) override
    {
        Avatar::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::withOpacity(Qt::white, 0.6), 2));
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// The send-time chip: a capsule of translucent white.
class Chip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the height turns both ends into full semicircles, so the chip stays a capsule at
        // any width.
        const qreal radius = height() / 2.0;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, Theme::withOpacity(Qt::white, 0.22));
    }
};

// Plain text keeps a name containing markup characters from being read as rich text; the colour
// goes into the WindowText role at the given opacity, such as 0.9 for the date line.
QLabel* whiteLabel(QWidget* parent, const QFont& font, qreal opacity = 1.0)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::withOpacity(Qt::white, opacity));
    label->setPalette(palette);
    return label;
}

} // namespace

UpNextCard::UpNextCard(QWidget* parent)
    : LinkArea(parent)
    , m_avatar(new RingedAvatar(QString(), 56, this))
    , m_name(whiteLabel(this, Typography::font(Typography::Style::title2, QFont::Bold)))
    , m_date(whiteLabel(this, Typography::font(Typography::Style::subheadline), 0.9))
    , m_countdown(nullptr)
    , m_chip(new Chip(this))
    , m_chipLabel(new StatusLabel(Typography::Style::subheadline, m_chip))
{
    // The ring of the LinkArea base takes the same radius as the corners painted in paintEvent.
    setRingRadius(cornerRadius);
    QFont big = Typography::font(Typography::Style::body, QFont::Bold);
    // Scales the bold body font by 30/13, so a 13-point body gives a 30-point countdown, and the
    // ratio holds whatever size the body style has.
    big.setPointSizeF(big.pointSizeF() * 30.0 / 13.0);
    m_countdown = whiteLabel(this, big);
    m_name->setWordWrap(true);
    m_date->setWordWrap(true);

    QFont chipFont = Typography::font(Typography::Style::subheadline, QFont::DemiBold);
    m_chipLabel->setFont(chipFont);
    // White on the gradient, symbol and text alike, whatever the status's tone.
    m_chipLabel->setTextColour(Qt::white);
    m_chipLabel->setSymbolColour(Qt::white);
    auto* chipLayout = new QHBoxLayout(m_chip);
    chipLayout->setContentsMargins(10, 6, 10, 6);
    chipLayout->addWidget(m_chipLabel);

    auto* who = new QVBoxLayout;
    who->setSpacing(3);
    who->addWidget(m_name);
    who->addWidget(m_date);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(m_avatar, 0, Qt::AlignVCenter);
    top->addLayout(who, 1);

    auto* bottom = new QHBoxLayout;
    // The countdown sits on its baseline and the chip is centred vertically; the stretch between
    // them pushes the chip to the far edge.
    bottom->addWidget(m_countdown, 0, Qt::AlignBaseline);
    bottom->addStretch(1);
    bottom->addWidget(m_chip, 0, Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addLayout(top);
    layout->addLayout(bottom);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(Theme::withOpacity(brandPink(), 0.25));
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
}

void UpNextCard::setCard(const BirthdayListPresenter::UpNext& card)
{
    // Kept whole so card() returns exactly what was last shown.
    m_card = card;
    m_avatar->setName(card.name);
    m_name->setText(card.name);
    m_date->setText(card.dateLine);
    m_countdown->setText(card.countdown);
    m_chipLabel->setStatus(card.chip);
}

// Only the rounded gradient is painted here; the labels and chip draw on top of it. The layout
// direction is passed so the gradient can follow right-to-left layouts.
void UpNextCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, brandTextGradient(layoutDirection()));
}
