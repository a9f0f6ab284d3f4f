#pragma once

#include "screens/birthdays/FeedbackFormModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class FormSection;
class GroupedForm;
class SegmentedControl;
class QComboBox;
class QLabel;

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// "Feedback": the user picks what the feedback is about and writes it, and it is posted anonymously to the
// hosted form. A failed post keeps the message for another try; a successful one thanks the user and asks
// for the form to be closed. Without a form to post to, the page says so and cannot send.
class FeedbackKitView : public QWidget {
    Q_OBJECT
public:
    // submit: how the text is posted; empty when feedback is not set up.
    FeedbackKitView(const QString& appName, const QStringList& topics, FeedbackFormModel::Submit submit,
                    QWidget* parent = nullptr);

    FeedbackFormModel& model() { return m_model; }
    GroupedForm* form() const { return m_form; }
    QPlainTextEdit* editor() const { return m_editor; }
    QPushButton* sendButton() const { return m_send; }
    // The alert up now, if any.
    QMessageBox* alert() const { return m_alert; }

signals:
    // "OK" on the thanks: the form should close.
    void dismissRequested();

private:
    void send();
    void update();
    void showAlert();

    FeedbackFormModel m_model;
    GroupedForm* m_form;
    QLabel* m_notSetUp = nullptr;
    SegmentedControl* m_kind = nullptr;
    QWidget* m_topicRow = nullptr;
    QComboBox* m_topic = nullptr;
    FormSection* m_messageSection = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QPushButton* m_send = nullptr;
    QProgressBar* m_progress = nullptr;
    QPointer<QMessageBox> m_alert;
    // What the last press of "Copy Feedback" put on the clipboard (null before any).
    QString m_copiedText;
};
