#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// Talks to a running app's IntentServer: one request, one response, synchronously.
class IntentClient {
public:
    explicit IntentClient(QString socketPath);

    // The response object, or an error text when the app can't be reached or answers nonsense.
    struct Response {
        QJsonObject body;
        std::optional<QString> error;
    };
    Response list(int timeoutMs = 5000) const;
    Response run(const QString& title, const QJsonObject& parameters, int timeoutMs = 30000) const;

private:
    Response request(const QJsonObject& request, int timeoutMs) const;

    QString m_socketPath;
};
