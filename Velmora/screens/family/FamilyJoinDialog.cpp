/*
 * Builds a dialog for pasting a family list invitation link. Each edit of the field runs
 * updateButton, which checks the text with invitationLink; that check enables Join and shows or
 * hides the problem line. Join checks the text again, hands the link to FamilyShare::accept and
 * closes the dialog. Whether joining worked is not shown here.
 */
#include "screens/family/FamilyJoinDialog.h"

#include "family/FamilyShare.h"
#include "ui-kit/GroupedForm.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using Tone = GroupedForm::Tone;
using TextStyle = Typography::Style;

FamilyJoinDialog::FamilyJoinDialog(FamilyShare& family, QWidget* parent) : QDialog(parent), m_family(family)
{
    setObjectName(QStringLiteral("familyJoin"));
    setWindowTitle(QStringLiteral("Join a family list"));
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(GroupedForm::label(QStringLiteral("Join a family list"), TextStyle::headline));
    layout->addWidget(GroupedForm::label(
        QStringLiteral("Paste the invitation link a family member sent you. It starts with quellory-share:."),
        TextStyle::subheadline, Tone::secondary, true));
    m_link = new QLineEdit;
    m_link->setObjectName(QStringLiteral("link"));
    m_link->setAccessibleName(QStringLiteral("Invitation link"));
    m_link->setPlaceholderText(QStringLiteral("quellory-share:\u2026"));
    connect(m_link, &QLineEdit::textChanged, this, &FamilyJoinDialog::updateButton);
    layout->addWidget(m_link);
    m_problem = GroupedForm::label(QStringLiteral("This is not a family list invitation link."), TextStyle::footnote,
                                   Tone::secondary, true);
    m_problem->setObjectName(QStringLiteral("problem"));
    layout->addWidget(m_problem);
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QDialogButtonBox::Cancel);
    m_joinButton = buttons->addButton(QStringLiteral("Join"), QDialogButtonBox::AcceptRole);
    m_joinButton->setObjectName(QStringLiteral("joinButton"));
    m_joinButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, &FamilyJoinDialog::join);
    layout->addWidget(buttons);
    // Run once at construction so the empty field starts with Join disabled and no problem line;
    // otherwise Join stays enabled until the first edit.
    updateButton();
}

std::optional<QUrl> FamilyJoinDialog::invitationLink(const QString& text)
{
    // Trimming lets a pasted link with surrounding spaces or a trailing newline pass. StrictMode
    // makes malformed text invalid instead of having QUrl correct it. "quellory-share:abc" passes
    // with path "abc"; "quellory-share:" fails on its empty path.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("quellory-share") || url.path().isEmpty())
        return std::nullopt;
    return url;
}

void FamilyJoinDialog::updateButton()
{
    const bool empty = m_link->text().trimmed().isEmpty();
    const bool valid = invitationLink(m_link->text()).has_value();
    m_joinButton->setEnabled(valid);
    // An empty field shows no problem, though Join stays disabled; the problem line appears only
    // once something that is not a link has been typed.
    m_problem->setVisible(!empty && !valid);
}

void FamilyJoinDialog::join()
{
    // join is public and also runs from the accepted signal, so the text is checked again; on a
    // bad link the dialog stays open.
    const std::optional<QUrl> link = invitationLink(m_link->text());
    if (!link)
        return;
    // The outcome, a joined list or the reason it failed, reaches the family screen through the list.
    m_family.accept(*link);
    // Closes with Accepted right after handing the link over, without waiting for the join to
    // finish.
    accept();
}
