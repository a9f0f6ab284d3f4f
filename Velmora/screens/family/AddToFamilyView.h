#pragma once

#include "screens/family/AddToFamilyPresenter.h"

#include <QDialog>

class AppStore;
class QFontMetricsF;
class FamilyShare;
class QAbstractItemModel;
class QLineEdit;
class QListView;
class QPushButton;
class UserDefaults;

// The sheet that adds the user's own people to the family list: search, tick, "Add N". The adds run one
// after another and the sheet closes after the last.
class AddToFamilyView : public QDialog {
    Q_OBJECT

public:
    AddToFamilyView(FamilyShare& family, AppStore& store, UserDefaults& defaults, QWidget* parent = nullptr);

    AddToFamilyPresenter& presenter() { return m_presenter; }
    QLineEdit* searchField() const { return m_search; }
    QPushButton* addButton() const { return m_add; }
    // The candidates; each row carries the person's identifier and whether they are ticked (check state).
    QListView* list() const { return m_list; }
    static constexpr int contactIDRole = Qt::UserRole + 1;
    static constexpr int birthdayRole = Qt::UserRole + 2;

    // What a row of the given width shows: the name whole whenever it fits beside the check circle, the
    // birthday after it in the room left (cut, or left out once too little of it would show).
    struct RowTexts {
        QString name;
        QString birthday;
    };
    static RowTexts rowTexts(const QFontMetricsF& metrics, const QString& name, const QString& birthday, int rowWidth);

    void toggle(const QString& contactID);
    void addPicked();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void rebuildSoon();
    void updateButton();

    FamilyShare& m_family;
    AddToFamilyPresenter m_presenter;
    QLineEdit* m_search;
    QAbstractItemModel* m_rows;
    QListView* m_list;
    QPushButton* m_add;
    bool m_adding = false;
    bool m_rebuildQueued = false;
};
