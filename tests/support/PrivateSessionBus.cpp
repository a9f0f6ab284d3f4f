/*
 * Starts dbus-daemon in the foreground and takes the first line it prints as the bus address. The
 * address stays empty if the daemon is missing or prints nothing in time. The destructor kills the
 * daemon.
 */
#include "support/PrivateSessionBus.h"

#include <QStandardPaths>

PrivateSessionBus::PrivateSessionBus()
{
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty())
        return;
    m_process.start(daemon, {"--session", "--nofork", "--print-address"});
    if (!m_process.waitForStarted(60000) || !m_process.waitForReadyRead(60000))
        return;
    m_address = QString::fromUtf8(m_process.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    m_process.kill();
    m_process.waitForFinished();
}
