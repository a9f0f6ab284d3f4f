#pragma once

#include "screens/birthdays/BirthdayListPresenter.h"
#include "ui-kit/Card.h"

class Avatar;
class LinkArea;
class MessageBubble;
class QLabel;
class StatusLabel;

// A birthday today: who (opens the person), the exact text that goes out and what happens to it.
class TodayCard : public Card {
    Q_OBJECT
public:
    explicit TodayCard(QWidget* parent = nullptr);

    void setCard(const BirthdayListPresenter::TodayCard& card);
    const BirthdayListPresenter::TodayCard& card() const { return m_card; }
    LinkArea* link() const { return m_link; }
    StatusLabel* statusLabel() const { return m_status; }

signals:
    void personActivated(const QString& contactID);

private:
    BirthdayListPresenter::TodayCard m_card;
    LinkArea* m_link;
    Avatar* m_avatar;
    QLabel* m_name;
    StatusLabel* m_line;
    MessageBubble* m_bubble;
    StatusLabel* m_status;
};
