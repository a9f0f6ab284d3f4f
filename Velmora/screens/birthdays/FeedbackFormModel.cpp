/*
 * Holds the feedback form's state and turns the user's choices into one submission at a time. Each
 * setter stores its value and emits changed, and the view redraws from the getters. send fixes the
 * composed text, passes it to the given Submit, and a QFutureWatcher owned by the model reports
 * back by setting either failed or sent. acknowledgeSent, retry and dismissFailure then clear
 * those flags. Without a Submit, canSend is false and only copying is offered.
 */
#include "screens/birthdays/FeedbackFormModel.h"

#include <QFutureWatcher>

FeedbackFormModel::FeedbackFormModel(QString appName, QStringList topics, Submit submit, QObject* parent)
    : QObject(parent)
    , m_appName(std::move(appName))
    , m_topics(std::move(topics))
    , m_submit(std::move(submit))
{
}

FeedbackFormModel::Submit FeedbackFormModel::configuredSubmit()
{
    const std::optional<QUrl> endpoint = FeedbackKit::endpoint();
    if (!endpoint)
        return {};
    // The URL is captured by value, so the returned function keeps its own copy after endpoint
    // goes out of scope.
    return [url = *endpoint](const QString& text) { return FeedbackKit::submit(text, url); };
}

void FeedbackFormModel::setKind(FeedbackKit::Kind kind)
{
    m_kind = kind;
    emit changed();
}

void FeedbackFormModel::setTopic(const QString& topic)
{
    m_topic = topic;
    emit changed();
}

void FeedbackFormModel::setMessage(const QString& message)
{
    // An unchanged message emits nothing, so the editor echoing its own text back causes no extra
    // redraw.
    if (m_message == message)
        return;
    m_message = message;
    emit changed();
}

void FeedbackFormModel::appear()
{
    // Only a missing topic is filled, so a topic already chosen survives the form being shown
    // again; with no topics offered, m_topic stays empty.
    if (m_topic.isEmpty() && !m_topics.isEmpty()) {
        m_topic = m_topics.first();
        emit changed();
    }
}

QString FeedbackFormModel::messageHeader() const
{
    return m_kind == FeedbackKit::Kind::fix ? QStringLiteral("What's wrong?") : QStringLiteral("What would you like?");
}

QString FeedbackFormModel::placeholder() const
{
    return m_kind == FeedbackKit::Kind::fix ? QStringLiteral("Describe the problem\u2026")
                                            : QStringLiteral("Describe the feature or change\u2026");
}

bool FeedbackFormModel::canSend() const
{
    return isSetUp() && !m_sending && !m_message.trimmed().isEmpty();
}

void FeedbackFormModel::send()
{
    if (!canSend())
        return;
    m_sending = true;
    m_failed = false;
    emit changed();
    // The text is fixed now: changes made while it travels belong to the next one.
    const QString text = composedText();
    // A watcher owned by the form rather than a continuation on it: the form may be gone before the answer
    // comes, and Qt 6.4 does not drop a continuation whose context object was destroyed.
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // A future that finishes with no result, such as a cancelled one, counts as a failure with
        // the text "cancelled"; a result of nullopt is success.
        const std::optional<QString> error = watcher->future().resultCount() > 0 ? watcher->result() : QStringLiteral("cancelled");
        watcher->deleteLater();
        m_sending = false;
        (error ? m_failed : m_sent) = true;
        emit changed();
    });
    // The watcher is connected before the future is set, so the finished signal is not missed.
    watcher->setFuture(m_submit(text));
}

void FeedbackFormModel::acknowledgeSent()
{
    m_sent = false;
    m_message.clear();
    emit changed();
    emit dismissRequested();
}

void FeedbackFormModel::retry()
{
    // The failure is cleared before canSend is checked, so a retry that cannot go still hides the
    // failure through changed.
    m_failed = false;
    if (canSend())
        send();
    else
        emit changed();
}

void FeedbackFormModel::dismissFailure()
{
    m_failed = false;
    emit changed();
}

QString FeedbackFormModel::notSetUpMessage()
{
    return QStringLiteral("Feedback can't be sent from this copy of Quellory. You can still write it here and copy "
                          "it, to send it another way.");
}

bool FeedbackFormModel::canCopy() const
{
    return !m_message.trimmed().isEmpty();
}

QString FeedbackFormModel::composedText() const
{
    return FeedbackKit::composeBody(m_appName, m_kind, m_topic, m_message);
}
