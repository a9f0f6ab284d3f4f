#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Anonymous feedback: its kinds, the text sent, and the post of that text to the hosted form's response
// endpoint. The endpoint belongs to the deployment (see endpoint()); nothing is stored on this computer.
class FeedbackKit {
public:
    enum class Kind { add, fix, other };

    // The raw value, which is also the title shown.
    static QString title(Kind kind);
    // Exact, case-sensitive raw values only.
    static std::optional<Kind> kindFromRaw(const QString& raw);
    // Every kind, in the order the form offers them.
    static QList<Kind> allKinds();

    // The submitted text: a subject line, the message as typed, then the app, kind, topic and device.
    static QString composeBody(const QString& appName, Kind kind, const QString& topic, const QString& message);
    // The running system, e.g. "Linux, Debian GNU/Linux 12".
    static QString deviceLine();
    // "<version> (<build>)" of this program; "?" for what the build did not set.
    static QString appVersion();

    // The form's one field; its name is the hosted form's question key.
    static constexpr char fieldName[] = "entry.1480922239";
    // "entry.1480922239=" and the text's UTF-8 bytes percent-encoded, only A-Z a-z 0-9 - . _ ~ left as they are.
    static QByteArray formBody(const QString& text);

    // The endpoint set for this run: QUELLORY_FEEDBACK_URL, else the address the build was configured with.
    // Absent when neither is set or the address is not a full https address.
    static std::optional<QUrl> endpoint();
    // The address when it is a full https address.
    static std::optional<QUrl> secureEndpoint(const QString& address);

    static constexpr int defaultTimeoutMs = 20'000;

    // Posts the text to the endpoint from a fresh network session without cookies, cache or stored
    // credentials, giving up after timeoutMs without progress. Nothing on success (a final status from 200
    // to 399); otherwise what went wrong. The result arrives in the calling thread's event loop.
    static QFuture<std::optional<QString>> submit(const QString& text, const QUrl& endpoint, int timeoutMs = defaultTimeoutMs);
};
