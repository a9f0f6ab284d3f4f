/*
 * Shows today's birthday as a card: a clickable header with the avatar, the name and one line,
 * then the message bubble and the send status. setCard keeps the presenter's card and fills each
 * widget from it. Activating the header emits personActivated with the kept card's contact id.
 */
#include "screens/birthdays/TodayCard.h"

#include "screens/birthdays/LinkArea.h"
#include "screens/birthdays/StatusLabel.h"
#include "ui-kit/Avatar.h"
#include "ui-kit/MessageBubble.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// The avatar, name and line are children of m_link, so the whole header is the click target; the
// bubble and the status sit outside it.
TodayCard::TodayCard(QWidget* parent)
    : Card(16, parent)
    , m_link(new LinkArea(this))
    , m_avatar(new Avatar(QString(), 52, m_link))
    , m_name(new QLabel(m_link))
    , m_line(new StatusLabel(Typography::Style::subheadline, m_link))
    , m_bubble(new MessageBubble(QString(), this))
    , m_status(new StatusLabel(Typography::Style::subheadline, this))
{
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    m_name->setFont(Typography::font(Typography::Style::title3, QFont::Bold));
    m_line->setWordWrap(true);
    m_status->setWordWrap(true);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(m_name);
    lines->addWidget(m_line);
    auto* header = new QHBoxLayout(m_link);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(12);
    header->addWidget(m_avatar, 0, Qt::AlignVCenter);
    header->addLayout(lines, 1);
    m_link->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    addWidget(m_link);
    addWidget(m_bubble);
    addWidget(m_status);
    // The id is read from m_card at click time, so it is the id of the card set last.
    connect(m_link, &LinkArea::activated, this, [this] { emit personActivated(m_card.contactID); });
}

void TodayCard::setCard(const BirthdayListPresenter::TodayCard& card)
{
    m_card = card;
    m_avatar->setName(card.name);
    m_name->setText(card.name);
    // The line is wrapped as a status with no symbol in the secondary tone, so it draws as grey
    // text.
    m_line->setStatus(StatusText{card.line, QString(), StatusText::Tone::secondary});
    m_bubble->setText(card.message);
    m_status->setStatus(card.status);
}
