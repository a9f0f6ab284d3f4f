#pragma once

#include "screens/birthdays/ContactAccountsModel.h"

#include <QWidget>

class AppStore;
class FormSection;
class GroupedForm;
class QCheckBox;
class QLabel;

// "Contact accounts": every account the last Contacts read found, each with a switch that decides whether
// its people are read; the store reads Contacts again after each change.
class ContactAccountsView : public QWidget {
    Q_OBJECT
public:
    // stats: what the last read counted per account (empty: the shared contacts service's).
    explicit ContactAccountsView(AppStore& store, ContactAccountsModel::StatsReader stats = {}, QWidget* parent = nullptr);

    GroupedForm* form() const { return m_form; }
    // The switch of an account; null when it has no row.
    QCheckBox* accountSwitch(const QString& accountID) const;

private:
    struct RowWidgets {
        QString id;
        QWidget* row;
        QLabel* name;
        QLabel* detail;
        QCheckBox* toggle;
    };

    void update();
    void rebuild(const QList<ContactAccountsModel::Row>& rows);

    ContactAccountsModel m_model;
    GroupedForm* m_form;
    FormSection* m_section;
    QList<RowWidgets> m_rows;
};
