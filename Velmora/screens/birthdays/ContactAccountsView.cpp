/*
 * Shows the accounts model as one form section of rows, each with a name, a detail line and a
 * switch. update() runs once in the constructor and again on every store change. It rebuilds the
 * row widgets only when the ordered list of account identifiers changed, and otherwise writes the
 * names, details and checked states into the rows it already has. A switch writes through the
 * model to the store. The store change that follows comes back through update(), which sets the
 * switch with its signals blocked so it does not write the same choice again.
 */
#include "screens/birthdays/ContactAccountsView.h"

#include "store/AppStore.h"
#include "ui-kit/Card.h"
#include "ui-kit/FormSection.h"
#include "ui-kit/GroupedForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

ContactAccountsView::ContactAccountsView(AppStore& store, ContactAccountsModel::StatsReader stats, QWidget* parent)
    : QWidget(parent)
    , m_model(store, std::move(stats))
    , m_form(new GroupedForm(QStringLiteral("Contact accounts")))
    , m_section(m_form->addSection(QString(), ContactAccountsModel::footer()))
{
    setObjectName(QStringLiteral("contactAccounts"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    update();
    connect(&store, &AppStore::changed, this, &ContactAccountsView::update);
}

// A linear search over the current rows.
QCheckBox* ContactAccountsView::accountSwitch(const QString& accountID) const
{
    for (const RowWidgets& row : m_rows) {
        if (row.id == accountID)
            return row.toggle;
    }
    return nullptr;
}

void ContactAccountsView::update()
{
    const QList<ContactAccountsModel::Row> rows = m_model.rows();
    // Rows are compared by identifier and position only. A rename or a new count reuses the
    // widgets, while an added, removed or reordered account rebuilds them all.
    bool sameAccounts = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameAccounts && i < rows.size(); ++i)
        sameAccounts = rows.at(i).id == m_rows.at(i).id;
    if (!sameAccounts)
        rebuild(rows);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const RowWidgets& widgets = m_rows.at(i);
        widgets.name->setText(rows.at(i).name);
        widgets.detail->setText(rows.at(i).detail);
        widgets.toggle->setAccessibleName(rows.at(i).name);
        // Blocked so that showing the stored state does not fire toggled and write the same choice
        // back to the store.
        const QSignalBlocker blocker(widgets.toggle);
        widgets.toggle->setChecked(rows.at(i).enabled);
    }
    // With no accounts the footer stands alone.
    m_section->card()->setVisible(!rows.isEmpty());
}

void ContactAccountsView::rebuild(const QList<ContactAccountsModel::Row>& rows)
{
    // The old rows go later: the switch that changed the list may still be in its signal.
    for (const RowWidgets& old : std::as_const(m_rows)) {
        // Hidden and unparented so the row leaves the section at once, even though its deletion
        // waits for the event loop.
        old.row->hide();
        old.row->setParent(nullptr);
        old.row->deleteLater();
    }
    m_rows.clear();
    for (const ContactAccountsModel::Row& account : rows) {
        auto* row = new QWidget;
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        QLabel* name = GroupedForm::label(QString(), Typography::Style::body, GroupedForm::Tone::primary, true);
        QLabel* detail = GroupedForm::label(QString(), Typography::Style::caption, GroupedForm::Tone::secondary, true);
        lines->addWidget(name);
        lines->addWidget(detail);
        layout->addLayout(lines, 1);
        auto* toggle = new QCheckBox;
        toggle->setObjectName(QStringLiteral("accountSwitch"));
        // The identifier is copied into the lambda, so the switch still names its own account
        // after m_rows is cleared and rebuilt.
        const QString id = account.id;
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) { m_model.setEnabled(id, on); });
        layout->addWidget(toggle, 0, Qt::AlignVCenter);
        m_section->addRow(row);
        m_rows.append(RowWidgets{id, row, name, detail, toggle});
    }
}
