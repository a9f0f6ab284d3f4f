/*
 * Subscribes to logind's PrepareForSleep on the given D-Bus connection and emits didWake when the
 * signal carries false, meaning resumed. A disconnected bus leaves isListening false.
 */
#include "platform/WakeObserver.h"

WakeObserver::WakeObserver(QObject* parent) : WakeObserver(QDBusConnection::systemBus(), parent) {}

WakeObserver::WakeObserver(const QDBusConnection& bus, QObject* parent) : QObject(parent)
{
    if (!bus.isConnected())
        return;
    // Copied because QDBusConnection::connect is a non-const member.
    QDBusConnection connection(bus);
    m_listening = connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                     QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
}

void WakeObserver::onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        emit didWake();
}
