#pragma once

#include "screens/holidays/GroupsReviewView.h"
#include "screens/holidays/SortPeoplePresenter.h"

#include <QPointer>
#include <QWidget>

class AppStore;
class Circles;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Sorts the contacts in no group into Family, Friends or Work one card at a time: arrow keys, a drag of
// the card or the buttons; Delete undoes. The "Groups" button opens the review sheet.
class SortPeopleView : public QWidget {
    Q_OBJECT

public:
    SortPeopleView(Circles& circles, AppStore& store, QWidget* parent = nullptr);

    SortPeoplePresenter& presenter() { return m_presenter; }
    // The review sheet while it is open.
    GroupsReviewView* review() const { return m_review; }
    void openReview();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void showHint(std::optional<SortChoice> choice);
    QWidget* personCard(const RawContact& contact);
    QPushButton* groupButton(SortChoice choice);

    Circles& m_circles;
    AppStore& m_store;
    SortPeoplePresenter m_presenter;
    QVBoxLayout* m_body = nullptr;
    QLabel* m_hint = nullptr;
    QPointer<GroupsReviewView> m_review;
};
