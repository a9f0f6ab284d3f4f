#pragma once

#include "model/Holiday.h"
#include "screens/holidays/HolidaysPresenter.h"

#include <QMap>
#include <QWidget>

class AppStore;
class Circles;
class FormSection;
class Holidays;
class MessageBubble;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TimeField;
class QVBoxLayout;

// One holiday's page: the switch, who gets it, the send time and the message with its preview. Every
// control writes straight to the holiday settings; the page shows what they hold after each change.
class HolidayDetailView : public QWidget {
    Q_OBJECT

public:
    HolidayDetailView(const Holiday& holiday, Holidays& holidays, Circles& circles, AppStore& store,
                      QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    QWidget* groupRow(PersonGroup group);

    Holiday m_holiday;
    Holidays& m_holidays;
    Circles& m_circles;
    AppStore& m_store;
    HolidaysPresenter m_presenter;
    bool m_anniversary;

    QCheckBox* m_switch = nullptr;
    QLabel* m_next = nullptr;
    QVBoxLayout* m_people = nullptr; // anniversary list
    QMap<PersonGroup, QLabel*> m_counts;
    QMap<PersonGroup, QLabel*> m_checks;
    FormSection* m_recipientsSection = nullptr;
    TimeField* m_time = nullptr;
    QPlainTextEdit* m_message = nullptr;
    MessageBubble* m_preview = nullptr;
    QPushButton* m_suggested = nullptr;
};
