#pragma once

#include <QLockFile>
#include <QObject>
#include <QUrl>
#include <memory>

class QLocalServer;
class QLocalSocket;

// Keeps Quellory to one running copy per user: two copies would text people twice. The first copy holds a
// lock in $XDG_RUNTIME_DIR and listens for later launches, which ask it to show its window, hand it the link
// they were started with (a family list invitation opened from another app) and then exit.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString runtimeDir = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one instance.
    bool tryBecomePrimary();
    // Asks the running copy to come forward and hands it the link (none when empty); false when none
    // answered.
    bool activateRunningInstance(const QUrl& link = {}, int timeoutMs = 2000) const;

    // Longest activation message read; a longer one is dropped.
    static constexpr qint64 maxMessageBytes = 8 * 1024;

signals:
    // link: the one the later launch was started with; empty when none.
    void activationRequested(const QUrl& link);

private:
    void serve(QLocalSocket* socket);

    QString m_runtimeDir;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
