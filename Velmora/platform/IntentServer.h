#pragma once

#include "IntentDefinition.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>

class QLocalServer;
class QLocalSocket;
class QTimer;

// Serves the app's intents to `quellory-shortcuts` on a user-only local socket in $XDG_RUNTIME_DIR.
// At most maxConnections clients are served at once (more are told so and dropped), a client that sends
// nothing for idleTimeoutMs is dropped, and when the socket stops listening (an accept that failed, say
// for want of file descriptors, makes Qt close it) it listens again. Protocol: one JSON object per line
// each way.
//   {"request":"list"}                              -> {"ok":true,"intents":[{title, parameters:[...]}],
//                                                       "shortcuts":[{phrase, shortTitle, systemImage, intent}],
//                                                       "entities":[{name, properties:[...], display:{...}}]}
//   {"request":"run","title":T,"parameters":{...}}  -> {"ok":true,"result":V} | {"ok":false,"error":E}
// A run's title is an intent's title or an app shortcut's phrase. A client's requests are answered in
// order: while one waits for an intent that answers later, that client's next line waits too (and its idle
// time does not run), and other clients are served.
class IntentServer : public QObject {
    Q_OBJECT
public:
    // Requests larger than this are refused; nothing we offer takes more.
    static constexpr qint64 maxRequestBytes = 64 * 1024;
    static constexpr int defaultMaxConnections = 32;
    static constexpr int defaultIdleTimeoutMs = 30 * 1000;
    // How often a socket that stopped listening is looked at, and listened on again.
    static constexpr int relistenIntervalMs = 1000;

    explicit IntentServer(QObject* parent = nullptr);
    ~IntentServer() override;

    // The socket path used when none is given: $XDG_RUNTIME_DIR/quellory-intents.
    static QString defaultSocketPath();

    void add(IntentDefinition intent);
    void addAppShortcut(IntentAppShortcut shortcut);
    void addEntityType(IntentEntityType type);
    const QList<IntentDefinition>& intents() const { return m_intents; }

    // Starts listening; answers an error text on failure.
    std::optional<QString> listen(const QString& socketPath = defaultSocketPath());
    void close();
    bool isListening() const;

    // Takes effect for connections accepted afterwards.
    void setLimits(int maxConnections, int idleTimeoutMs);
    int connectionCount() const { return m_connections; }

    // Handles one request object and answers the response object; the socket layer only frames it. Ready at
    // once unless the request runs an intent that answers later.
    QFuture<QJsonObject> respond(const QJsonObject& request);
    // respond() for a request answered at once; one that runs an intent answering later is refused here.
    QJsonObject handle(const QJsonObject& request);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket, QTimer* idle);
    // A run request checked: the response when it ends here (an error), or the intent and its parameters.
    std::optional<QJsonObject> check(const QJsonObject& request, const IntentDefinition*& intent,
                                     QJsonObject& parameters) const;
    static QJsonObject response(const IntentResult& result);
    void relistenIfStopped();
    static QJsonObject error(const QString& message);
    QJsonObject listing() const;
    const IntentDefinition* find(const QString& title) const;

    QList<IntentDefinition> m_intents;
    QList<IntentAppShortcut> m_shortcuts;
    QList<IntentEntityType> m_entities;
    QLocalServer* m_server = nullptr;
    QString m_socketPath;
    QTimer* m_relistenTimer = nullptr;
    bool m_reportedStop = false;
    int m_maxConnections = defaultMaxConnections;
    int m_idleTimeoutMs = defaultIdleTimeoutMs;
    int m_connections = 0;
};
