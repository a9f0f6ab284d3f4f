#pragma once

#include "store/AppStore.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class PrivacyConsents;
struct NotificationRequest;
class WakeObserver;

// Makes this machine send the due texts by itself: every 30 seconds, after a wake (once Contacts are
// re-read), and whenever the store says something may have become due; never before the user has finished
// setting the app up. A text refused because this computer may not send at all ends the pass without
// counting as an attempt: the store says sending is blocked, and the texts go out once it is allowed.
//
// A pass sends its texts in slices of the event loop, so the window and the intents stay responsive while
// hundreds of texts go out. Passes never overlap: a request that arrives while one runs queues exactly one
// more pass after it. Before each text the store re-checks it and claims its number on every device; the
// attempt is saved before the hand-over, so a crash cannot text anyone twice.
class MacScheduler : public QObject {
    Q_OBJECT
public:
    // Why a text did not go out. notAllowed: this computer may not send at all (the permission was refused);
    // no number was tried, so it is no attempt at the person.
    struct SendFailure {
        SendFailure(QString text, bool refused = false) : message(std::move(text)), notAllowed(refused) {}
        QString message;
        bool notAllowed = false;
    };
    // Sends one text; answers why it failed.
    using SendFunction = std::function<std::optional<SendFailure>(const QString& message, const QString& phone)>;
    // Whether an attempt saved before the hand-over reached Messages (its database's outgoing rows).
    using HandOverCheck = std::function<AppStore::HandOver(const SentRecord& attempt)>;

    struct Dependencies {
        AppStore* store = nullptr;          // AppStore::shared()
        const Clock* clock = nullptr;       // Clock::system()
        SendFunction send;                  // MessageSender::shared()
        HandOverCheck handOverCheck;        // the Messages database of MessagesScriptHost::shared()
        WakeObserver* wake = nullptr;       // a WakeObserver of its own on the system bus
        PrivacyConsents* consents = nullptr; // PrivacyConsents::shared(); a change may allow sending again
        // Shows a heads-up reminder; none: NotificationCenter::shared() shows it at once.
        std::function<void(const NotificationRequest&)> notify;
        int intervalMs = 30'000;
        // How many texts one slice of a pass claims and sends before the event loop runs again.
        int textsPerSlice = 10;
        // How often a long pass lets the store announce what it recorded so far.
        int announceEveryMs = 1000;
    };

    explicit MacScheduler(Dependencies dependencies, QObject* parent = nullptr);
    ~MacScheduler() override;
    static MacScheduler& shared();

    // Timer, wake observer and the store's hook, then one pass. A second call does nothing.
    void start();
    // Starts one send pass, or queues one when a pass is running.
    void sendDue();

    bool isStarted() const { return m_timer != nullptr; }
    bool isSending() const { return m_isSending; }

    // The check against a Messages database: a row to the attempt's number with its text, written at or
    // after the attempt (a minute's leeway for the clock), means it went out.
    static HandOverCheck messagesDatabaseCheck(const class MessagesDatabase& database);

signals:
    // A pass has ended (every text tried, or sending switched off meanwhile).
    void passFinished();

private:
    void onWake();
    void remindAhead();
    void nextSlice();
    void sendSlice();
    void finishPass();

    Dependencies m_deps;
    QTimer* m_timer = nullptr;
    bool m_isSending = false;
    bool m_passQueued = false;
    bool m_recording = false;
    QList<AppStore::DueText> m_due;
    qsizetype m_next = 0;
    std::unique_ptr<AppStore::RecordingHold> m_hold;
    QElapsedTimer m_sinceAnnounce;
};
