#include "SingleInstance.h"

#include "platform/FileLock.h"
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>

#include <unistd.h>

namespace {
const QString dataLockName = QStringLiteral("instance.lock");

QString defaultRuntimeDir()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString defaultDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Velmora");
}

}

SingleInstance::SingleInstance(QString runtimeDir, QString dataDir, QObject* parent)
    : QObject(parent)
    , m_runtimeDir(runtimeDir.isEmpty() ? defaultRuntimeDir() : std::move(runtimeDir))
    , m_dataDir(dataDir.isEmpty() ? defaultDataDir() : std::move(dataDir))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const
{
    return m_runtimeDir + QStringLiteral("/quellory-instance");
}

// A lock on a file kept in the data folder. The holder writes its socket's path into it, so that a launch
// with another runtime folder can still reach it.
SingleInstance::DataLock SingleInstance::lockDataFolder()
{
    const FolderHandle folder = FolderHandle::make(m_dataDir, FolderHandle::Access::ownerOnly);
    if (!folder.isOpen()) {
        m_problem = QStringLiteral("cannot create %1").arg(m_dataDir);
        return DataLock::failed;
    }
    auto lock = std::make_unique<FileLock>(folder, dataLockName);
    switch (lock->tryLock()) {
    case FileLock::Result::locked:
        break;
    case FileLock::Result::busy:
        return DataLock::heldElsewhere;
    case FileLock::Result::failed:
        m_problem = lock->problem();
        return DataLock::failed;
    }
    const int fd = lock->descriptor();
    const QByteArray socket = QFile::encodeName(socketPath()) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, socket.constData(), size_t(socket.size()), 0) != socket.size())
        qWarning("SingleInstance: cannot note the socket in %s", qPrintable(m_dataDir));
    m_dataLock = std::move(lock);
    return DataLock::taken;
}

bool SingleInstance::tryBecomePrimary()
{
    if (m_runtimeLock)
        return true;
    m_problem.clear();
    auto runtimeLock = std::make_unique<FileLock>(FolderHandle::open(m_runtimeDir), QStringLiteral("quellory.lock"));
    switch (runtimeLock->tryLock()) {
    case FileLock::Result::locked:
        break;
    case FileLock::Result::busy:
        return false;
    case FileLock::Result::failed:
        m_problem = runtimeLock->problem();
        return false;
    }
    // The data folder's lock second: a copy that holds it keeps this one from running, whichever runtime
    // folder it uses.
    if (lockDataFolder() != DataLock::taken)
        return false;
    m_runtimeLock = std::move(runtimeLock);

    const QString socketPath = this->socketPath();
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
    QTimer::singleShot(m_readWaitMs, socket, finish);
    if (socket->bytesAvailable() > 0)
        read();
    if (socket->state() == QLocalSocket::UnconnectedState)
        finish();
}

bool SingleInstance::activateRunningInstance(const QUrl& link, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs)) {
        // The copy on this data folder may run with another runtime folder: its lock names its socket.
        const PrivateFile::Read read = PrivateFile::readRegularFileQuietly(m_dataDir + u'/' + dataLockName, 4096,
                                                                           PrivateFile::Links::refuse);
        const QString noted = QFile::decodeName(read.bytes.left(read.bytes.indexOf('\n')));
        if (noted.isEmpty() || !QDir::isAbsolutePath(noted) || noted == socketPath())
            return false;
        socket.connectToServer(noted);
        if (!socket.waitForConnected(timeoutMs))
            return false;
    }
    socket.write(link.toEncoded() + '\n');
    socket.waitForBytesWritten(timeoutMs);
    socket.waitForDisconnected(timeoutMs);
    return true;
}
