#pragma once

#include "screens/birthdays/BirthdayListPresenter.h"

#include <QWidget>

class Avatar;
class CountdownPill;
class QLabel;
class StatusLabel;

// One person of a month card: avatar, name with a marker (texts off, or their own time or message), the
// date line and the days to go.
class PersonRow : public QWidget {
    Q_OBJECT
public:
    explicit PersonRow(QWidget* parent = nullptr);

    void setRow(const BirthdayListPresenter::Row& row);
    const BirthdayListPresenter::Row& row() const { return m_row; }

    static constexpr int avatarSize = 44;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideName();

    BirthdayListPresenter::Row m_row;
    Avatar* m_avatar;
    QLabel* m_name;
    StatusLabel* m_marker;
    StatusLabel* m_date;
    CountdownPill* m_pill;
};
