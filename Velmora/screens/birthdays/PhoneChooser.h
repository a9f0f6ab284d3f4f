#pragma once

#include "screens/birthdays/PhoneChoiceModel.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class PhoneLink;
class QButtonGroup;
class QLabel;
class QPushButton;

// Chooses the phone that carries the texts among those paired with this computer through KDE Connect, or
// none (texts stay on this computer): where texts go, one choice per paired phone with whether it is in
// reach and has SMS on, Refresh, and how to pair a phone when there is none. The choice is stored at once.
// Used by delivery setup and the settings screen.
class PhoneChooser : public QWidget {
    Q_OBJECT
public:
    // now: the moment a choice is made (from it on the phone's texts are mirrored).
    PhoneChooser(PhoneLink& link, std::function<QDateTime()> now, QWidget* parent = nullptr);

    const PhoneChoiceModel& state() const { return m_state; }
    // Asks the daemon for the paired phones again, without waiting; the list follows when it answers.
    void refresh();
    // The chosen phone's reason why it can't send now; none clears it.
    void setProblem(std::optional<QString> problem);

signals:
    // The user chose another phone, or none.
    void chosen();

private:
    void choose(int index);
    void showChoices();
    void update();

    PhoneLink& m_link;
    std::function<QDateTime()> m_now;
    PhoneChoiceModel m_state;
    QLabel* m_summary = nullptr;
    QWidget* m_list = nullptr;
    QButtonGroup* m_group = nullptr;
    QLabel* m_help = nullptr;
    QPushButton* m_refresh = nullptr;
    quint64 m_listing = 0;
};
