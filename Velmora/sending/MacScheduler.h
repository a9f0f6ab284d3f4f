#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class AppStore;
class Clock;
class WakeObserver;

// Makes this machine send the due texts by itself: every 30 seconds, after a wake (once Contacts are
// re-read), and whenever the store says something may have become due.
class MacScheduler : public QObject {
    Q_OBJECT
public:
    // Sends one text; answers the error text on failure.
    using SendFunction = std::function<std::optional<QString>(const QString& message, const QString& phone)>;

    struct Dependencies {
        AppStore* store = nullptr;          // AppStore::shared()
        const Clock* clock = nullptr;       // Clock::system()
        SendFunction send;                  // MessageSender::shared()
        WakeObserver* wake = nullptr;       // a WakeObserver of its own on the system bus
        int intervalMs = 30'000;
    };

    explicit MacScheduler(Dependencies dependencies, QObject* parent = nullptr);
    static MacScheduler& shared();

    // Timer, wake observer and the store's hook, then one pass. A second call does nothing.
    void start();
    // One send pass.
    void sendDue();

    bool isStarted() const { return m_timer != nullptr; }
    bool isSending() const { return m_isSending; }

private:
    void onWake();

    Dependencies m_deps;
    QTimer* m_timer = nullptr;
    bool m_isSending = false;
};
