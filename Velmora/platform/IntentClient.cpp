/*
 * Sends one JSON request per connection to the local intent socket as a single newline-ended line
 * and waits for one line back. Failing to connect, send or get an answer in time, an unparsable
 * answer, or an answer without ok true each become an error text, kept beside whatever body came
 * back.
 */
#include "IntentClient.h"

#include "IntentServer.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLocalSocket>

IntentClient::IntentClient(QString socketPath) : m_socketPath(std::move(socketPath)) {}

IntentClient::Response IntentClient::list(int timeoutMs) const
{
    return request(QJsonObject{{"request", "list"}}, timeoutMs);
}

IntentClient::Response IntentClient::run(const QString& title, const QJsonObject& parameters, int timeoutMs) const
{
    return request(QJsonObject{{"request", "run"}, {"title", title}, {"parameters", parameters}}, timeoutMs);
}

IntentClient::Response IntentClient::request(const QJsonObject& request, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return {{}, QStringLiteral("Quellory is not running (%1).").arg(socket.errorString())};
    // The server refuses any line over maxRequestBytes, so an oversized request is refused here
    // before anything is sent.
    const QByteArray payload = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    if (payload.size() > IntentServer::maxRequestBytes)
        return {{}, QStringLiteral("The request is too large.")};
    socket.write(payload);
    if (!socket.waitForBytesWritten(timeoutMs))
        return {{}, QStringLiteral("Could not send the request: %1").arg(socket.errorString())};

    QElapsedTimer elapsed;
    elapsed.start();
    // The answer gets its own timeoutMs, counted from here and shrinking over partial reads: with
    // 5000 and 1200 ms already waited, the next wait is 3800 ms.
    while (!socket.canReadLine()) {
        const int left = timeoutMs - int(elapsed.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left))
            return {{}, QStringLiteral("Quellory did not answer.")};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(socket.readLine(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {{}, QStringLiteral("Quellory answered something unreadable.")};
    const QJsonObject body = document.object();
    // A refusal keeps its body and the server's error text, with a generic text when the server
    // gave none.
    if (!body.value("ok").toBool())
        return {body, body.value("error").toString(QStringLiteral("The request failed."))};
    return {body, std::nullopt};
}
