/*
 * Stacks a CardHeader, a Card with 14 pixels of padding and a secondary footnote label, 6 pixels
 * apart with no outer margin. setHeader and setFooter hide their part while its text is empty.
 * Rows go straight into the card. labelledRow builds a title-and-control row for any card and
 * makes the title the control's buddy.
 */
#include "ui-kit/FormSection.h"

#include "ui-kit/Card.h"
#include "ui-kit/CardHeader.h"
#include "ui-kit/GroupedForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

FormSection::FormSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent)
    , m_header(new CardHeader)
    , m_card(new Card(14))
    , m_footer(GroupedForm::label(QString(), Typography::Style::footnote, GroupedForm::Tone::secondary, true))
{
    m_footer->setObjectName(QStringLiteral("sectionFooter"));
    // The 6-pixel side margins match CardHeader::inset, so the footer's text lines up with the
    // header's.
    m_footer->setContentsMargins(6, 0, 6, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_header);
    layout->addWidget(m_card);
    layout->addWidget(m_footer);
    setHeader(header);
    setFooter(footer);
}

void FormSection::setHeader(const QString& header)
{
    m_header->setTitle(header);
    m_header->setVisible(!header.isEmpty());
}

void FormSection::setFooter(const QString& footer)
{
    m_footer->setText(footer);
    m_footer->setVisible(!footer.isEmpty());
}

void FormSection::addRow(QWidget* row)
{
    m_card->addWidget(row);
}

void FormSection::addRow(QLayout* row)
{
    m_card->addLayout(row);
}

QWidget* FormSection::addLabelledRow(const QString& title, QWidget* control)
{
    QWidget* row = labelledRow(title, control);
    m_card->addWidget(row);
    return row;
}

QWidget* FormSection::labelledRow(const QString& title, QWidget* control)
{
    auto* row = new QWidget;
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel* label = GroupedForm::label(title, Typography::Style::body, GroupedForm::Tone::primary, true);
    // The buddy link is what ComboBoxAccessible's label lookup finds when it names a combo box
    // placed here.
    label->setBuddy(control);
    // Stretch 1 on the label takes the spare width and pushes the control to the trailing edge.
    layout->addWidget(label, 1);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    // An accessible name set beforehand wins; otherwise the title names the control.
    if (control->accessibleName().isEmpty())
        control->setAccessibleName(title);
    return row;
}
