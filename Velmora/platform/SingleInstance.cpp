#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
QString defaultRuntimeDir()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}
}

SingleInstance::SingleInstance(QString runtimeDir, QObject* parent)
    : QObject(parent), m_runtimeDir(runtimeDir.isEmpty() ? defaultRuntimeDir() : std::move(runtimeDir))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryBecomePrimary()
{
    if (m_lock)
        return true;
    auto lock = std::make_unique<QLockFile>(m_runtimeDir + QStringLiteral("/quellory.lock"));
    lock->setStaleLockTime(0); // a lock whose process is gone is stale, however young
    if (!lock->tryLock(0))
        return false;
    m_lock = std::move(lock);

    const QString socketPath = m_runtimeDir + QStringLiteral("/quellory-instance");
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server->listen(socketPath)) {
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* socket = m_server->nextPendingConnection()) {
                socket->disconnectFromServer();
                socket->deleteLater();
                emit activationRequested();
            }
        });
    }
    return true;
}

bool SingleInstance::activateRunningInstance(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_runtimeDir + QStringLiteral("/quellory-instance"));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.waitForDisconnected(timeoutMs);
    return true;
}
