#pragma once

#include <QDBusConnection>
#include <QObject>

// Tells when the machine has woken from sleep: logind announces PrepareForSleep(true) before suspending and
// PrepareForSleep(false) after resuming, on the system bus. Without a system bus (containers, some
// sessions) it stays silent and never reports a wake.
class WakeObserver : public QObject {
    Q_OBJECT
public:
    explicit WakeObserver(QObject* parent = nullptr);
    // Listens on the given bus instead of the system bus.
    explicit WakeObserver(const QDBusConnection& bus, QObject* parent = nullptr);

    // Whether it subscribed to logind's signal.
    bool isListening() const { return m_listening; }

signals:
    void didWake();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    bool m_listening = false;
};
