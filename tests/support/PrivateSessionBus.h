#pragma once

#include <QProcess>
#include <QString>

// A private session bus for a test: a dbus-daemon of its own, ended with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when no dbus-daemon could be started.
    QString address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
};
