#pragma once

#include "IntentDefinition.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QLocalServer;
class QLocalSocket;

// Serves the app's intents to `quellory-shortcuts` on a user-only local socket in $XDG_RUNTIME_DIR.
// Protocol: one JSON object per line each way.
//   {"request":"list"}                                   -> {"ok":true,"intents":[{title, parameters:[...]}]}
//   {"request":"run","title":T,"parameters":{...}}       -> {"ok":true,"result":V} | {"ok":false,"error":E}
class IntentServer : public QObject {
    Q_OBJECT
public:
    // Requests larger than this are refused; nothing we offer takes more.
    static constexpr qint64 maxRequestBytes = 64 * 1024;

    explicit IntentServer(QObject* parent = nullptr);
    ~IntentServer() override;

    // The socket path used when none is given: $XDG_RUNTIME_DIR/quellory-intents.
    static QString defaultSocketPath();

    void add(IntentDefinition intent);
    const QList<IntentDefinition>& intents() const { return m_intents; }

    // Starts listening; answers an error text on failure.
    std::optional<QString> listen(const QString& socketPath = defaultSocketPath());
    void close();

    // Handles one request object and answers the response object; the socket layer only frames it.
    QJsonObject handle(const QJsonObject& request);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    static QJsonObject error(const QString& message);

    QList<IntentDefinition> m_intents;
    QLocalServer* m_server = nullptr;
};
