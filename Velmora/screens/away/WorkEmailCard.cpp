/*
 * Shows which mail application holds the user's work e-mail and how to quiet it there, on one card
 * backed by a WorkEmailModel. The picker lists every MailApp and is headed by a "Choose…"
 * placeholder while nothing valid is stored. Choosing an entry stores it through the model, and
 * AwayMode::changed then makes refresh rebuild the question, the picker and the numbered steps.
 * Showing the card runs detection first, which may store the detected application.
 */
#include "screens/away/WorkEmailCard.h"

#include "away/AwayMode.h"
#include "ui-kit/LayoutContent.h"
#include "ui-kit/NumberedRow.h"
#include "ui-kit/Card.h"
#include "ui-kit/GroupedForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

WorkEmailCard::WorkEmailCard(AwayMode& away, WorkEmailModel::Detect detect, QWidget* parent)
    : QWidget(parent)
    , m_model(away, std::move(detect))
    , m_question(GroupedForm::label(QString(), Typography::Style::subheadline, GroupedForm::Tone::primary, true))
    , m_picker(new QComboBox)
    , m_steps(new QWidget)
    , m_stepRows(new QVBoxLayout(m_steps))
{
    auto* card = new Card(16);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);

    m_question->setObjectName(QStringLiteral("mailQuestion"));
    card->addWidget(m_question);
    auto* row = new QHBoxLayout;
    row->addWidget(GroupedForm::label(QStringLiteral("Work email app"), Typography::Style::body), 1);
    m_picker->setObjectName(QStringLiteral("mailApp"));
    m_picker->setAccessibleName(QStringLiteral("Work email app"));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(m_picker);
    card->addLayout(row);
    m_stepRows->setContentsMargins(0, 0, 0, 0);
    m_stepRows->setSpacing(12);
    card->addWidget(m_steps);
    card->addWidget(GroupedForm::label(WorkEmailModel::reminderNote(), Typography::Style::footnote,
                                       GroupedForm::Tone::secondary, true));

    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        // Items carry the application's raw value as data; the placeholder carries none, so
        // choosing it hands fromRaw an empty string, and nothing is stored unless that yields an
        // application.
        const QVariant raw = m_picker->itemData(index);
        if (const std::optional<MailApp> app = MailApp::fromRaw(raw.toString()))
            m_model.choose(*app);
    });
    connect(&away, &AwayMode::changed, this, &WorkEmailCard::refresh);
    refresh();
}

void WorkEmailCard::refresh()
{
    m_question->setText(m_model.question());
    const std::optional<MailApp> chosen = m_model.chosen();
    // The whole picker is rebuilt, since the found marks and the placeholder change with detection
    // and choice.
    m_picker->clear();
    // Until something is stored no reminder can be scheduled, so the picker says so instead of showing
    // an application as chosen.
    if (!chosen)
        m_picker->addItem(WorkEmailModel::placeholder());
    const QStringList labels = m_model.itemLabels();
    const QList<MailApp> apps = MailApp::all();
    // labels and apps line up because itemLabels walks MailApp::all() in the same order.
    for (qsizetype i = 0; i < apps.size(); ++i)
        m_picker->addItem(labels[i], apps[i].rawValue());
    // With no choice, index 0 is the placeholder; with one, findData locates its row by raw value.
    m_picker->setCurrentIndex(chosen ? m_picker->findData(chosen->rawValue()) : 0);

    // Old step rows are removed before the new steps are numbered from 1.
    LayoutContent::removeAll(m_stepRows);
    const QStringList steps = m_model.steps();
    for (qsizetype i = 0; i < steps.size(); ++i)
        m_stepRows->addWidget(new NumberedRow(int(i) + 1, steps[i]));
    m_steps->setVisible(!steps.isEmpty());
}

void WorkEmailCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Detection runs on every show and may store a choice before the card is redrawn with what was
    // found.
    m_model.appear();
    refresh();
}
