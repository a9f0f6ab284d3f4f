#pragma once

#include <QString>
#include <QWidget>

class AppStore;
class FriendlyEmpty;
class QListWidget;
class QStackedLayout;

// The birthday list: everyone with a birthday, soonest first, with the days until it.
class BirthdayListView : public QWidget {
    Q_OBJECT

public:
    explicit BirthdayListView(AppStore& store, QString searchText = QString(), QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }

    // "Today", "Tomorrow", "In 3 days".
    static QString daysText(qint64 days);

private:
    void reload();

    AppStore& m_store;
    QString m_searchText;
    QStackedLayout* m_pages;
    QListWidget* m_list;
    FriendlyEmpty* m_empty;
};
