#pragma once

#include <QWidget>

class AddBirthdaysModel;
class AppStore;
class CalendarLink;
class FriendlyEmpty;
class PrivacyConsents;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Adding birthdays to the contacts that have a phone number but no birthday: a searchable list of them,
// with birthdays the calendars suggest; picking one opens the birthday entry sheet.
class AddBirthdaysView : public QWidget {
    Q_OBJECT

public:
    explicit AddBirthdaysView(AppStore& store, QWidget* parent = nullptr);
    AddBirthdaysView(AppStore& store, CalendarLink& calendarLink, PrivacyConsents& consents, QWidget* parent = nullptr);

    AddBirthdaysModel& model() const { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void reload();
    void openSheet(const QString& contactID);

    AppStore& m_store;
    AddBirthdaysModel* m_model;
    QLineEdit* m_search = nullptr;
    QWidget* m_savedRow = nullptr;
    QWidget* m_failedRow = nullptr;
    QLabel* m_savedText = nullptr;
    QLabel* m_failedText = nullptr;
    QLabel* m_header = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QPushButton* m_findInCalendar = nullptr;
    FriendlyEmpty* m_everyoneHasOne = nullptr;
    FriendlyEmpty* m_noResults = nullptr;
};
