/*
 * Builds the feedback page on a FeedbackFormModel. Each widget passes the user's edits (kind,
 * topic, message) into the model, and every changed signal from the model runs update(), which
 * copies the model's state back into the widgets and then lets showAlert() react to a sent or
 * failed result. When the model is not set up, a notice section heads the form and the button
 * copies the composed text to the clipboard instead of sending. The open alert is held in m_alert,
 * which keeps a second alert from opening over it; the alert's buttons pass the user's answer back
 * to the model.
 */
#include "screens/birthdays/FeedbackKitView.h"

#include "ui-kit/Card.h"
#include "ui-kit/FormSection.h"
#include "ui-kit/GroupedForm.h"
#include "ui-kit/SegmentedControl.h"
#include "ui-kit/StoredText.h"
#include "ui-kit/Symbols.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

FeedbackKitView::FeedbackKitView(const QString& appName, const QStringList& topics, FeedbackFormModel::Submit submit,
                                 QWidget* parent)
    : QWidget(parent)
    , m_model(appName, topics, std::move(submit))
    , m_form(new GroupedForm(QStringLiteral("Feedback")))
{
    setObjectName(QStringLiteral("feedback"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    // The notice section is added before the others, so it sits at the top of the form, and only
    // when there is nowhere to send.
    if (!m_model.isSetUp()) {
        FormSection* notice = m_form->addSection();
        m_notSetUp = GroupedForm::label(FeedbackFormModel::notSetUpMessage(), Typography::Style::callout,
                                        GroupedForm::Tone::secondary, true);
        m_notSetUp->setObjectName(QStringLiteral("notSetUp"));
        notice->addRow(m_notSetUp);
    }

    FormSection* choice = m_form->addSection();
    m_kind = new SegmentedControl;
    m_kind->setObjectName(QStringLiteral("kind"));
    for (FeedbackKit::Kind kind : FeedbackKit::allKinds())
        m_kind->addSegment(FeedbackKit::title(kind), int(kind));
    connect(m_kind, &SegmentedControl::chosen, this, [this](int id) { m_model.setKind(FeedbackKit::Kind(id)); });
    choice->addLabelledRow(QStringLiteral("Type"), m_kind);

    m_topic = new QComboBox;
    m_topic->setObjectName(QStringLiteral("topic"));
    m_topic->addItems(topics);
    // activated fires only on a user's choice, not on setCurrentIndex, so update() setting the
    // index does not loop back into the model. value() gives an empty topic for an index outside
    // the model's list.
    connect(m_topic, &QComboBox::activated, this, [this](int index) { m_model.setTopic(m_model.topics().value(index)); });
    m_topicRow = choice->addLabelledRow(QStringLiteral("About"), m_topic);
    // Visibility is decided once here; update() never changes it.
    m_topicRow->setVisible(m_model.showsTopicPicker());

    m_messageSection = m_form->addSection(m_model.messageHeader());
    m_editor = new QPlainTextEdit;
    m_editor->setObjectName(QStringLiteral("feedbackMessage"));
    m_editor->setMinimumHeight(160);
    m_editor->setTabChangesFocus(true);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { m_model.setMessage(m_editor->toPlainText()); });
    m_messageSection->addRow(m_editor);

    // The note about anonymity appears only when the text can actually be sent.
    FormSection* sending = m_form->addSection(
        QString(), m_model.isSetUp() ? QStringLiteral("Sent anonymously \u2014 no name or email is included.") : QString());
    m_send = new QPushButton;
    m_send->setObjectName(QStringLiteral("sendFeedback"));
    m_send->setDefault(true);
    m_send->setFont(Typography::font(Typography::Style::body, QFont::DemiBold));
    m_send->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // When set up, the press sends. Otherwise it puts the composed text on the clipboard and keeps
    // a copy in m_copiedText, which update() compares against to show "Copied".
    connect(m_send, &QPushButton::clicked, this, [this] {
        if (m_model.isSetUp()) {
            send();
            return;
        }
        m_copiedText = m_model.composedText();
        QGuiApplication::clipboard()->setText(m_copiedText);
        // m_copiedText lives in the view, not the model, so update() is called directly to relabel
        // the button.
        update();
    });
    sending->addRow(m_send);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("sendingProgress"));
    // A range of 0 to 0 makes Qt draw an indeterminate busy bar.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_progress->setAccessibleName(QStringLiteral("Sending"));
    sending->addRow(m_progress);

    // Both connections are made before appear(), so any change it signals already reaches
    // update(). The explicit update() afterwards fills the widgets even if nothing is signalled.
    connect(&m_model, &FeedbackFormModel::changed, this, &FeedbackKitView::update);
    connect(&m_model, &FeedbackFormModel::dismissRequested, this, &FeedbackKitView::dismissRequested);
    m_model.appear();
    update();
}

void FeedbackKitView::send()
{
    m_editor->clearFocus();
    m_model.send();
}

void FeedbackKitView::update()
{
    m_kind->setCurrent(int(m_model.kind()));
    // A topic missing from the list gives index -1, which leaves the combo box with nothing
    // selected.
    m_topic->setCurrentIndex(int(m_model.topics().indexOf(m_model.topic())));
    m_messageSection->setHeader(m_model.messageHeader());
    m_editor->setPlaceholderText(m_model.placeholder());
    showStoredText(m_editor, m_model.message());
    // The message cannot be edited while a send is in progress.
    m_editor->setEnabled(!m_model.sending());
    if (m_model.isSetUp()) {
        m_send->setEnabled(m_model.canSend());
        m_send->setText(m_model.sending() ? QStringLiteral("Sending\u2026") : QStringLiteral("Send Feedback"));
        m_send->setIcon(m_model.sending() ? QIcon() : Symbols::icon(QStringLiteral("paperplane.fill")));
    } else {
        // Nowhere to send it: the button copies what would have been sent, until the text changes again.
        const bool copied = !m_copiedText.isNull() && m_copiedText == m_model.composedText();
        // In copy mode, canCopy() rather than canSend() decides whether the button is enabled.
        m_send->setEnabled(m_model.canCopy());
        m_send->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy Feedback"));
        m_send->setIcon(Symbols::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc")));
    }
    m_progress->setVisible(m_model.sending());
    // This runs on every update; showAlert() itself decides whether an alert is due.
    showAlert();
}

void FeedbackKitView::showAlert()
{
    // Returns while an alert is already open or when there is neither a success nor a failure, so
    // repeated updates never stack alerts.
    if (m_alert || !(m_model.sent() || m_model.failed()))
        return;
    const bool sent = m_model.sent();
    auto* alert = new QMessageBox(this);
    alert->setObjectName(sent ? QStringLiteral("sentAlert") : QStringLiteral("failedAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowTitle(sent ? FeedbackFormModel::sentTitle() : FeedbackFormModel::failedTitle());
    alert->setText(sent ? FeedbackFormModel::sentTitle() : FeedbackFormModel::failedTitle());
    alert->setInformativeText(sent ? FeedbackFormModel::sentMessage() : FeedbackFormModel::failedMessage());
    // open() returns at once, and the answer arrives through finished. WA_DeleteOnClose frees the
    // box, and because m_alert is a QPointer it would also become null once the box is deleted.
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (sent) {
        alert->addButton(QMessageBox::Ok);
        // m_alert is cleared before the model is told. If acknowledging runs update() again, the
        // guard in showAlert() is then no longer blocking.
        connect(alert, &QMessageBox::finished, this, [this] {
            m_alert = nullptr;
            m_model.acknowledgeSent();
        });
    } else {
        QPushButton* again = alert->addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole);
        alert->addButton(QMessageBox::Cancel);
        alert->setDefaultButton(again);
        connect(alert, &QMessageBox::finished, this, [this, alert, again] {
            // Closed now, though deleted later: the next outcome gets an alert of its own.
            m_alert = nullptr;
            // Anything other than Try Again counts as dismissing: Cancel, Escape, or closing the
            // window all leave clickedButton() different from again.
            if (alert->clickedButton() == again)
                m_model.retry();
            else
                m_model.dismissFailure();
        });
    }
    m_alert = alert;
    alert->open();
}
