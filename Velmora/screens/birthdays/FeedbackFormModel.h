#pragma once

#include "screens/birthdays/FeedbackKit.h"

#include <QFuture>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

// The feedback form's state and what it shows, without widgets: the kind, topic and message the user
// chose, and whether a submission runs, went through or failed. The submission itself is given; without
// one, feedback is not set up in this build and the form says so instead of sending.
class FeedbackFormModel : public QObject {
    Q_OBJECT
public:
    // Posts a text; nothing on success, otherwise what went wrong.
    using Submit = std::function<QFuture<std::optional<QString>>(const QString& text)>;

    FeedbackFormModel(QString appName, QStringList topics, Submit submit, QObject* parent = nullptr);

    // FeedbackKit::submit to the endpoint of this run; none when there is none.
    static Submit configuredSubmit();

    QString appName() const { return m_appName; }
    const QStringList& topics() const { return m_topics; }
    bool isSetUp() const { return bool(m_submit); }

    FeedbackKit::Kind kind() const { return m_kind; }
    void setKind(FeedbackKit::Kind kind);
    QString topic() const { return m_topic; }
    void setTopic(const QString& topic);
    QString message() const { return m_message; }
    void setMessage(const QString& message);

    bool sending() const { return m_sending; }
    bool sent() const { return m_sent; }
    bool failed() const { return m_failed; }

    // The form is shown: an unchosen topic becomes the first one offered.
    void appear();
    // Only two or more topics make a choice worth showing.
    bool showsTopicPicker() const { return m_topics.size() >= 2; }
    QString messageHeader() const;
    QString placeholder() const;
    // Something other than white space to send, nothing under way, and somewhere to send it.
    bool canSend() const;

    // Composes the text from the state as it is now and submits it.
    void send();
    // "OK" on "Thanks!": the message goes and the form closes.
    void acknowledgeSent();
    // "Try Again" on "Couldn't send": the same kind, topic and message again.
    void retry();
    // "Cancel" on "Couldn't send": back to editing, the message kept.
    void dismissFailure();

    static QString sentTitle() { return QStringLiteral("Thanks!"); }
    static QString sentMessage() { return QStringLiteral("Your feedback was sent."); }
    static QString failedTitle() { return QStringLiteral("Couldn't send"); }
    static QString failedMessage() { return QStringLiteral("Check your connection and try again. Your message is still here."); }
    static QString notSetUpMessage();
    // Without a place to send it, the text can still be copied once something is written.
    bool canCopy() const;
    // The text as it would be sent: the kind, topic, message and this computer's description.
    QString composedText() const;

signals:
    void changed();
    // The form asks to be closed.
    void dismissRequested();

private:
    QString m_appName;
    QStringList m_topics;
    Submit m_submit;
    FeedbackKit::Kind m_kind = FeedbackKit::Kind::add;
    QString m_topic;
    QString m_message;
    bool m_sending = false;
    bool m_sent = false;
    bool m_failed = false;
};
