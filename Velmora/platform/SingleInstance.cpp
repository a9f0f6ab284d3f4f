#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>

namespace {
constexpr int kReadWaitMilliseconds = 2000;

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
            while (QLocalSocket* socket = m_server->nextPendingConnection())
                serve(socket);
        });
    }
    return true;
}

// A later launch sends one line: its link, or nothing. One that sends nothing before hanging up (or before
// the wait ends) still asks for the window.
void SingleInstance::serve(QLocalSocket* socket)
{
    auto message = std::make_shared<QByteArray>();
    auto done = std::make_shared<bool>(false);
    const auto finish = [this, socket, message, done] {
        if (std::exchange(*done, true))
            return;
        const qsizetype end = message->indexOf('\n');
        const QUrl link = end > 0 ? QUrl::fromEncoded(message->left(end), QUrl::StrictMode) : QUrl();
        socket->disconnectFromServer();
        socket->deleteLater();
        emit activationRequested(link.isValid() ? link : QUrl());
    };
    const auto read = [socket, message, finish] {
        message->append(socket->readAll());
        if (message->size() > maxMessageBytes)
            message->clear(); // not one of ours: the window still comes forward, without a link
        if (message->isEmpty() || message->contains('\n'))
            finish();
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    connect(socket, &QLocalSocket::disconnected, this, finish);
    QTimer::singleShot(kReadWaitMilliseconds, socket, finish);
    if (socket->bytesAvailable() > 0)
        read();
    if (socket->state() == QLocalSocket::UnconnectedState)
        finish();
}

bool SingleInstance::activateRunningInstance(const QUrl& link, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_runtimeDir + QStringLiteral("/quellory-instance"));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(link.toEncoded() + '\n');
    socket.waitForBytesWritten(timeoutMs);
    socket.waitForDisconnected(timeoutMs);
    return true;
}
