#pragma once

#include "screens/holidays/GroupsReviewPresenter.h"

#include <QDialog>

class AppStore;
class Circles;
class QVBoxLayout;

// The sheet listing who is in Family, Friends and Work, with a "Move" menu on every person.
class GroupsReviewView : public QDialog {
    Q_OBJECT

public:
    GroupsReviewView(Circles& circles, AppStore& store, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* section(PersonGroup group);
    QWidget* memberRow(const RawContact& contact);

    GroupsReviewPresenter m_presenter;
    QVBoxLayout* m_list = nullptr;
};
