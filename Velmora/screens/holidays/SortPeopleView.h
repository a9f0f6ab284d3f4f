#pragma once

#include "screens/holidays/GroupsReviewView.h"
#include "screens/holidays/SortPeoplePresenter.h"

#include <QPointer>
#include <QWidget>

class AppStore;
class Circles;
class FriendlyEmpty;
class QLabel;
class QPushButton;
class SortCardStack;
class SortPersonCard;

// Sorts the contacts in no group into Family, Friends or Work one card at a time: arrow keys, a drag of
// the card or the buttons; Delete undoes. The "Groups" button opens the review sheet.
class SortPeopleView : public QWidget {
    Q_OBJECT

public:
    SortPeopleView(Circles& circles, AppStore& store, QWidget* parent = nullptr);

    SortPeoplePresenter& presenter() { return m_presenter; }
    SortCardStack* cards() const { return m_cards; }
    // The review sheet while it is open.
    GroupsReviewView* review() const { return m_review; }
    void openReview();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    SortPersonCard* personCard(const RawContact& contact) const;
    QPushButton* groupButton(SortChoice choice);
    QWidget* sortingPart(QWidget* stage);
    QWidget* finishedPart();

    Circles& m_circles;
    AppStore& m_store;
    SortPeoplePresenter m_presenter;
    QLabel* m_error = nullptr;
    QWidget* m_sorting = nullptr;
    QLabel* m_count = nullptr;
    SortCardStack* m_cards = nullptr;
    QPushButton* m_undo = nullptr;
    QWidget* m_finished = nullptr;
    FriendlyEmpty* m_finishedMessage = nullptr;
    QPushButton* m_undoLast = nullptr;
    QPointer<GroupsReviewView> m_review;
};
