#pragma once

#include "screens/birthdays/BirthdayListPresenter.h"
#include "screens/birthdays/LinkArea.h"

class Avatar;
class QLabel;
class StatusLabel;

// The large gradient card of the next birthday: who, when, how long to go and when the text goes out.
// Clicking it opens the person.
class UpNextCard : public LinkArea {
    Q_OBJECT
public:
    explicit UpNextCard(QWidget* parent = nullptr);

    void setCard(const BirthdayListPresenter::UpNext& card);
    const BirthdayListPresenter::UpNext& card() const { return m_card; }

    static constexpr qreal cornerRadius = 24;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BirthdayListPresenter::UpNext m_card;
    Avatar* m_avatar;
    QLabel* m_name;
    QLabel* m_date;
    QLabel* m_countdown;
    QWidget* m_chip;
    StatusLabel* m_chipLabel;
};
