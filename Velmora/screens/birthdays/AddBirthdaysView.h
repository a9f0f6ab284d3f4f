#pragma once

#include <QPointer>
#include <QWidget>

class AddBirthdaysModel;
class AppStore;
class CalendarLink;
class CardHeader;
class FriendlyEmpty;
class PrivacyConsents;
class QAbstractItemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QListView;
class BirthdayEntrySheet;

// Adding birthdays to the contacts that have a phone number but no birthday: a searchable list of them,
// with birthdays the calendars suggest; picking one opens the birthday entry sheet.
class AddBirthdaysView : public QWidget {
    Q_OBJECT

public:
    explicit AddBirthdaysView(AppStore& store, QWidget* parent = nullptr);
    AddBirthdaysView(AppStore& store, CalendarLink& calendarLink, PrivacyConsents& consents, QWidget* parent = nullptr);

    AddBirthdaysModel& model() const { return *m_model; }
    // The list of people; its rows carry these besides the name (display, accessible text).
    QListView* list() const { return m_list; }
    enum Role { ContactIDRole = Qt::UserRole + 1, DetailRole, SuggestionRole };

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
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
    CardHeader* m_header = nullptr;
    QAbstractItemModel* m_people = nullptr;
    QListView* m_list = nullptr;
    int m_listHeight = -1;
    bool m_listGeometryStale = false;
    QPointer<BirthdayEntrySheet> m_sheet;
    QPushButton* m_findInCalendar = nullptr;
    FriendlyEmpty* m_noContacts = nullptr;
    FriendlyEmpty* m_everyoneHasOne = nullptr;
    FriendlyEmpty* m_noResults = nullptr;
};
