#pragma once

#include "screens/family/FamilyListPresenter.h"

#include <QPointer>
#include <QWidget>

class ActionRow;
class AppStore;
class FamilyShare;
class FormSection;
class GroupedForm;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class UserDefaults;

// The family birthday list shared with relatives: starting the list and inviting family, joining with a
// link, the user's name as the family sees it, and the birthdays on the list with who added them, a Text
// switch per person and Remove where the user may remove. It loads the list again each time it is shown.
class FamilyListView : public QWidget {
    Q_OBJECT

public:
    FamilyListView(FamilyShare& family, AppStore& store, QWidget* parent = nullptr);
    FamilyListView(FamilyShare& family, AppStore& store, UserDefaults& defaults, QWidget* parent = nullptr);

    GroupedForm* form() const { return m_form; }
    const FamilyListPresenter& presenter() const { return m_presenter; }

    void openInvite();
    // Asks before the entry goes off the list for everyone.
    void confirmRemove(const FamilyEntry& entry, const QString& name);
    void openJoin();
    void openAdd();
    void refresh();
    // The dialog opened last, while it is open.
    QWidget* sheet() const { return m_sheet; }

signals:
    // The user asked for the settings where this computer signs in to the family list.
    void settingsRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    FamilyListPresenter::ListState state() const;
    void update();
    void updateSoon();
    void rebuildEntries(const FamilyListPresenter::ListState& state);
    QWidget* entryRow(const FamilyListPresenter::Row& row);

    FamilyShare& m_family;
    AppStore& m_store;
    UserDefaults& m_defaults;
    FamilyListPresenter m_presenter;

    GroupedForm* m_form;
    ActionRow* m_invite = nullptr;
    QLineEdit* m_name = nullptr;
    ActionRow* m_add = nullptr;
    QLabel* m_inviteHint = nullptr;
    ActionRow* m_join = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_signInRow = nullptr;
    FormSection* m_entries = nullptr;
    QVBoxLayout* m_rows = nullptr;
    bool m_updateQueued = false;
    QPointer<QWidget> m_sheet;
};
