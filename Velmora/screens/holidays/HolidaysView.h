#pragma once

#include "screens/holidays/HolidaysPresenter.h"

#include <QWidget>

class AppStore;
class Circles;
class Holidays;
class QVBoxLayout;

// The holidays screen: the holidays by their next date with whether each is on and for how many people,
// the anniversary card and the groups card. It changes nothing itself: its rows open a holiday's page and
// its cards the sorting screen, both pushed onto the detail column's stack.
class HolidaysView : public QWidget {
    Q_OBJECT

public:
    HolidaysView(Holidays& holidays, Circles& circles, AppStore& store, QWidget* parent = nullptr);

    const HolidaysPresenter& presenter() const { return m_presenter; }

    // Builds the pages the screen opens (also for the holiday page's link).
    static QWidget* makeDetail(const Holiday& holiday, Holidays& holidays, Circles& circles, AppStore& store);
    static QWidget* makeSortPeople(Circles& circles, AppStore& store);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* holidayRow(const HolidaysPresenter::Row& row);
    QWidget* linkCard(const QString& symbol, int symbolPoints, const QString& title, const QString& text);
    void push(QWidget* page);

    Holidays& m_holidays;
    Circles& m_circles;
    AppStore& m_store;
    HolidaysPresenter m_presenter;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
};
