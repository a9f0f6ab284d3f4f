#pragma once

#include <QLockFile>
#include <QObject>
#include <memory>

class QLocalServer;

// Keeps Quellory to one running copy per user: two copies would text people twice. The first copy holds a
// lock in $XDG_RUNTIME_DIR and listens for later launches, which ask it to show its window and then exit.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString runtimeDir = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one instance.
    bool tryBecomePrimary();
    // Asks the running copy to come forward; false when none answered.
    bool activateRunningInstance(int timeoutMs = 2000) const;

signals:
    void activationRequested();

private:
    QString m_runtimeDir;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
