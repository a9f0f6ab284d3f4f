#pragma once

#include "platform/SendOutcome.h"
#include "store/AppStore.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class MessagesDatabase;
class PhoneLink;
class PrivacyConsents;
struct NotificationRequest;
struct PhoneMessage;
class WakeObserver;

// Makes this machine send the due texts by itself: every 30 seconds, after a wake (once Contacts are
// re-read), whenever the store says something may have become due, and when the phone comes back (in
// reach with SMS on, or its daemon starting); never before the user has finished setting the app up.
//
// A pass runs without ever waiting on the GUI thread: each text is handed to Messages asynchronously and
// the next goes once the outcome is in, so the window and the intents stay responsive while hundreds of
// texts go out or the phone's daemon hangs. Passes never overlap: a request that arrives while one runs
// queues exactly one more pass after it.
//
// Before each slice of texts the store re-checks them, saves them as attempts in flight and claims their
// numbers on every device, so a crash can neither text anyone twice nor lose a text. What a send comes to:
//   handed over     recorded as sent (through the phone: as awaiting the phone's report, which the phone's
//                   reports then settle as sent or failed);
//   failed          recorded as a failed attempt (tried again later that day, up to three attempts);
//   not handed over no attempt: the pass ends, the text waits, and the store says why (the permission was
//                   refused, or the phone can't take texts now; a pass runs when the phone is back);
//   unknown         the attempt stays in flight and the pass ends; it is settled against the phone's own
//                   record before anything else is sent, and never sent again while it can't be told.
class MacScheduler : public QObject {
    Q_OBJECT
public:
    // Sends one text.
    using SendFunction = std::function<QFuture<SendOutcome>(const QString& message, const QString& phone)>;
    // What became of an attempt saved as in flight whose outcome was never recorded (the app ended, or the
    // phone's daemon did not answer).
    using HandOverCheck = std::function<QFuture<AppStore::Settlement>(const SentRecord& attempt)>;

    struct Dependencies {
        AppStore* store = nullptr;          // AppStore::shared()
        const Clock* clock = nullptr;       // Clock::system()
        SendFunction send;                  // MessageSender::sendAsync through MessagesScriptHost::shared()
        HandOverCheck handOverCheck;        // handOverCheck of MessagesScriptHost::shared()'s database and the phone
        WakeObserver* wake = nullptr;       // a WakeObserver of its own on the system bus
        PrivacyConsents* consents = nullptr; // PrivacyConsents::shared(); a change may allow sending again
        // The phone that carries the texts: its coming back starts a pass, its reports settle the texts
        // handed to it. None: texts stay on this computer.
        PhoneLink* phone = nullptr;         // PhoneLink::shared() for the shared scheduler
        // Shows a heads-up reminder; none: NotificationCenter::shared() shows it at once.
        std::function<void(const NotificationRequest&)> notify;
        int intervalMs = 30'000;
        // How many texts one slice of a pass claims (one save, one claim) before sending them.
        int textsPerSlice = 10;
        // How often a long pass lets the store announce what it recorded so far.
        int announceEveryMs = 1000;
    };

    explicit MacScheduler(Dependencies dependencies, QObject* parent = nullptr);
    ~MacScheduler() override;
    static MacScheduler& shared();

    // Timer, wake observer, the phone's signals and the store's hook, then one pass. A second call does
    // nothing.
    void start();
    // Starts one send pass, or queues one when a pass is running.
    void sendDue();

    bool isStarted() const { return m_timer != nullptr; }
    bool isSending() const { return m_isSending; }

    // The check against a Messages database, for texts kept on this computer: a row to the attempt's number
    // with its text, written at or after the attempt (a minute's leeway for the clock), means it went out.
    // Read on a worker.
    static HandOverCheck messagesDatabaseCheck(const MessagesDatabase& database);
    // The same, and for a text that was on its way to the phone when its answer was lost (the app ended, or
    // the daemon did not answer in time) and that has no row yet: the phone's own record of the
    // conversation with the number, when the phone can be asked. One handed to the phone whose way there
    // never began was never sent. Whatever can't be told yet waits, its claim held.
    static HandOverCheck handOverCheck(const MessagesDatabase& database, PhoneLink& phone);

signals:
    // A pass has ended (every text tried, sending switched off meanwhile, or sending had to wait).
    void passFinished();

private:
    void onWake();
    void onPhoneReport(const PhoneMessage& message);
    void remindAhead();
    void settleOpenAttempts();
    void beginDueTexts();
    void nextSlice();
    void sendSlice();
    void sendNext();
    void handOver(const AppStore::DueText& text);
    void onOutcome(const SendOutcome& outcome);
    void abandonRestOfSlice();
    void finishPass();
    std::optional<QString> phoneDevice() const;

    Dependencies m_deps;
    QTimer* m_timer = nullptr;
    bool m_isSending = false;
    bool m_passQueued = false;
    bool m_recording = false;
    QList<AppStore::DueText> m_due;
    qsizetype m_next = 0;
    // The slice being sent: the texts that may go, the next one's index, and when they were begun.
    QList<AppStore::DueText> m_slice;
    qsizetype m_sliceNext = 0;
    QDateTime m_sliceAt;
    std::optional<QString> m_sliceDevice;
    std::unique_ptr<AppStore::RecordingHold> m_hold;
    QElapsedTimer m_sinceAnnounce;
};
