#pragma once

#include <QObject>
#include <QUrl>
#include <memory>

class FileLock;
class QLocalServer;
class QLocalSocket;

// Keeps Quellory to one running copy per user and per data folder: two copies would text people twice and
// overwrite each other's sent log. The first copy holds a lock in $XDG_RUNTIME_DIR and one in its data
// folder ($DATA/Velmora) (file locks: the kernel lets go of them when the process ends, however it ends),
// and listens for later launches, which ask it to show its window, hand it the link
// they were started with (a family list invitation opened from another app) and then exit. A copy started
// with another runtime folder on the same data finds the running copy's socket through the data lock.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString runtimeDir = QString(), QString dataDir = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one instance.
    bool tryBecomePrimary();
    // Asks the running copy to come forward and hands it the link (none when empty); false when none
    // answered.
    bool activateRunningInstance(const QUrl& link = {}, int timeoutMs = 2000) const;
    // Why tryBecomePrimary failed, for the message of a launch that leaves; empty when another copy holds
    // the locks.
    QString problem() const { return m_problem; }
    // How long the running copy waits for a later launch's line before it comes forward without a link
    // (2 s unless set; a test on a busy machine gives the launch longer).
    void setReadWait(int milliseconds) { m_readWaitMs = milliseconds; }

    // Longest activation message read; a longer one is dropped.
    static constexpr qint64 maxMessageBytes = 8 * 1024;

signals:
    // link: the one the later launch was started with; empty when none.
    void activationRequested(const QUrl& link);

private:
    enum class DataLock { taken, heldElsewhere, failed };
    DataLock lockDataFolder();
    QString socketPath() const;
    void serve(QLocalSocket* socket);

    QString m_runtimeDir;
    QString m_dataDir;
    std::unique_ptr<FileLock> m_runtimeLock;
    std::unique_ptr<FileLock> m_dataLock;
    QString m_problem;
    int m_readWaitMs = 2000;
    QLocalServer* m_server = nullptr;
};
