#pragma once

#include "screens/birthdays/BirthdayListPresenter.h"

#include <QString>
#include <QTimer>
#include <QWidget>

class AppStore;
class CardHeader;
class FriendlyEmpty;
class LinkArea;
class MonthGroupsView;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class StatusBanner;
class StatusLabel;
class TodayCard;
class UpNextCard;

// The "Birthdays" screen: whether texts are being sent, today's holidays, whose birthday is today with the
// text that goes out, who is next, the contacts still missing a birthday and everyone's next birthday by
// month, with a search over full names and a Refresh action (F5). Store changes that come in a burst
// rebuild it once; the search, the scroll position and the chosen person survive a rebuild.
class BirthdayListView : public QWidget {
    Q_OBJECT

public:
    // The page of a person, opened by identifier; it looks the person up again on every store change and
    // closes itself when they are gone.
    static QWidget* makePersonPage(AppStore& store, const QString& contactID);

    explicit BirthdayListView(AppStore& store, QString searchText = QString(), QWidget* parent = nullptr);
    BirthdayListView(AppStore& store, BirthdayListPresenter::Dependencies dependencies, QString searchText,
                     QWidget* parent = nullptr);

    const BirthdayListPresenter::Content& content() const { return m_content; }
    QString searchText() const;
    QLineEdit* searchField() const { return m_search; }
    QAction* refreshAction() const { return m_refresh; }
    QScrollArea* scrollArea() const { return m_scroll; }
    MonthGroupsView* monthGroups() const { return m_months; }
    StatusBanner* banner() const { return m_banner; }
    QList<TodayCard*> todayCards() const { return m_todayCards; }
    UpNextCard* upNextCard() const { return m_upNext; }

    // Pushes the person's page (or the add-birthdays screen) on the navigation stack the screen is in.
    void openPerson(const QString& contactID);
    void openAddBirthdays();

    // Store changes arriving within this time are taken together.
    static constexpr int coalesceMs = 15;
    // Whether a change of the store is waiting for its rebuild.
    bool rebuildPending() const { return m_rebuildTimer.isActive(); }

signals:
    // The list was rebuilt from the store.
    void rebuilt();
    void personOpened(const QString& contactID);
    void addBirthdaysOpened();

private:
    void buildHeader(QVBoxLayout* outer);
    void buildColumn(QVBoxLayout* column);
    void rebuild();
    void apply(const BirthdayListPresenter::Content& content);
    void applyHolidays(const QList<BirthdayListPresenter::HolidayCard>& cards);
    void applyToday(const QList<BirthdayListPresenter::TodayCard>& cards);
    void refresh();
    void push(QWidget* page);
    int monthsTop() const;

    AppStore& m_store;
    BirthdayListPresenter m_presenter;
    BirthdayListPresenter::Content m_content;
    QTimer m_rebuildTimer;

    QLineEdit* m_search = nullptr;
    QAction* m_refresh = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_columnWidget = nullptr;
    StatusBanner* m_banner = nullptr;
    QWidget* m_holidayBox = nullptr;
    QList<BirthdayListPresenter::HolidayCard> m_holidayCards;
    QWidget* m_emptyBox = nullptr;
    QPushButton* m_addBirthdays = nullptr;
    CardHeader* m_todayHeader = nullptr;
    QWidget* m_todayBox = nullptr;
    QList<TodayCard*> m_todayCards;
    CardHeader* m_upNextHeader = nullptr;
    UpNextCard* m_upNext = nullptr;
    LinkArea* m_missingRow = nullptr;
    StatusLabel* m_missingLine = nullptr;
    MonthGroupsView* m_months = nullptr;
    FriendlyEmpty* m_noMatch = nullptr;
};
