#include "MacScheduler.h"

#include "model/Clock.h"
#include "model/PhoneNumber.h"
#include "platform/ContinueIn.h"
#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "platform/NotificationCenter.h"
#include "platform/PrivacyConsents.h"
#include "platform/WakeObserver.h"
#include "sending/HeadsUpReminder.h"
#include "sending/MessageSender.h"

#include <QtDebug>

#include <algorithm>

MacScheduler::MacScheduler(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (!m_deps.clock)
        m_deps.clock = &Clock::system();
}

MacScheduler::~MacScheduler() = default;

MacScheduler& MacScheduler::shared()
{
    static MacScheduler* scheduler = [] {
        Dependencies deps;
        deps.send = [](const QString& message, const QString& phone) -> std::optional<SendFailure> {
            const auto error = MessageSender::send(message, phone);
            if (error)
                return SendFailure(error->message, error->isNotAllowed());
            return std::nullopt;
        };
        deps.consents = &PrivacyConsents::shared();
        deps.handOverCheck = [](const SentRecord& attempt) {
            return messagesDatabaseCheck(MessagesScriptHost::shared().database())(attempt);
        };
        return new MacScheduler(std::move(deps));
    }();
    return *scheduler;
}

MacScheduler::HandOverCheck MacScheduler::messagesDatabaseCheck(const MessagesDatabase& database)
{
    return [database](const SentRecord& attempt) {
        QString error;
        const auto rows = database.outgoingSince(attempt.date.addSecs(-60), &error);
        if (!rows) {
            qWarning().noquote() << "Can't tell whether an interrupted text went out:" << error;
            return AppStore::HandOver::unknown;
        }
        // Messages may keep the number in its own form; the marker number compares like the markers do.
        const QString number = PhoneNumber::lastTen(attempt.phone);
        for (const MessagesDatabase::Row& row : *rows) {
            if (row.text == attempt.message && PhoneNumber::lastTen(row.handle) == number)
                return AppStore::HandOver::wentOut;
        }
        return AppStore::HandOver::notSent;
    };
}

void MacScheduler::start()
{
    if (m_timer)
        return;
    // The store is created here, with its state file loaded, before anything can ask it to refresh.
    AppStore& store = m_deps.store ? *m_deps.store : AppStore::shared();
    m_deps.store = &store;

    m_timer = new QTimer(this);
    m_timer->setInterval(m_deps.intervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { QTimer::singleShot(0, this, &MacScheduler::sendDue); });
    m_timer->start();

    if (!m_deps.wake)
        m_deps.wake = new WakeObserver(this);
    connect(m_deps.wake, &WakeObserver::didWake, this, &MacScheduler::onWake);

    if (m_deps.consents) {
        // Allowing Messages in the privacy settings sends what the refusal held back, at once.
        connect(m_deps.consents, &PrivacyConsents::changed, this, [this] {
            if (m_deps.consents->messagesAutomationStatus() != AutomationAuthorization::denied)
                m_deps.store->setSendingBlocked(false);
            QTimer::singleShot(0, this, &MacScheduler::sendDue);
        });
    }

    store.setOnScheduleChanged([this] { sendDue(); });
    sendDue();
}

void MacScheduler::remindAhead()
{
    AppStore& store = *m_deps.store;
    for (const NotificationRequest& request :
         HeadsUpReminder::claimDue(store, store.keyValueStore(), m_deps.clock->now())) {
        if (m_deps.notify) {
            m_deps.notify(request);
        } else {
            NotificationCenter::shared().add(request);
            NotificationCenter::shared().deliverDue();
        }
    }
}

void MacScheduler::onWake()
{
    // Contacts may have changed while asleep: read them first, then send what is due.
    continueIn(this, m_deps.store->refresh(), [this] { sendDue(); });
}

void MacScheduler::sendDue()
{
    if (!m_deps.store)
        return;
    if (m_isSending) {
        // The pass's own recordings change nothing that could make a text due; anything else (a refresh
        // that ended, new settings, another device) gets one more pass once this one ends.
        if (!m_recording)
            m_passQueued = true;
        return;
    }
    AppStore& store = *m_deps.store;
    // Nothing goes out while the user is still being shown how the app works (a refresh after Contacts
    // access must not send, nor ask for the Messages permission, behind the setup screens).
    if (store.settings().hasCompletedSetup != true)
        return;
    // Any of the user's computers may give the heads-up; its claim keeps the others from repeating it.
    remindAhead();
    if (!store.settings().macSends())
        return;
    // Attempts a crash left open are settled first: whatever went out is recorded, never sent again.
    if (!store.inFlight().isEmpty() && m_deps.handOverCheck)
        store.settleInFlight(m_deps.handOverCheck);
    m_due = store.dueTexts(m_deps.clock->now(), false);
    if (m_due.isEmpty())
        return;

    m_isSending = true;
    m_next = 0;
    m_hold = std::make_unique<AppStore::RecordingHold>(store);
    m_sinceAnnounce.start();
    nextSlice();
}

// A timer of its own rather than a zero timer: input, sockets and other timers get their turn between
// two slices instead of waiting behind a queue of them.
void MacScheduler::nextSlice()
{
    QTimer::singleShot(1, this, &MacScheduler::sendSlice);
}

void MacScheduler::sendSlice()
{
    AppStore& store = *m_deps.store;
    // Sending may have been switched off on this machine between two slices.
    if (m_next >= m_due.size() || !store.settings().macSends() || !store.settings().sendingEnabled) {
        finishPass();
        return;
    }
    const QList<AppStore::DueText> slice = m_due.mid(m_next, std::max(1, m_deps.textsPerSlice));
    m_next += slice.size();
    const QDateTime attemptAt = m_deps.clock->now();
    const QList<bool> mayGo = store.beginSends(slice, attemptAt);
    for (qsizetype i = 0; i < slice.size(); ++i) {
        if (!mayGo.at(i))
            continue;
        const AppStore::DueText& text = slice.at(i);
        const std::optional<SendFailure> error = m_deps.send ? m_deps.send(text.message, text.phone)
                                                             : std::optional<SendFailure>(QStringLiteral("No sender."));
        if (error && error->notAllowed) {
            // Every other text would be refused the same way: none of them is tried, none counts.
            QList<AppStore::DueText> begun;
            for (qsizetype j = i; j < slice.size(); ++j) {
                if (mayGo.at(j))
                    begun.append(slice.at(j));
            }
            store.abandonSends(begun, attemptAt);
            store.setSendingBlocked(true);
            finishPass();
            return;
        }
        m_recording = true;
        store.recordSend(text, !error.has_value(), error ? std::optional(error->message) : std::nullopt, attemptAt);
        m_recording = false;
        if (!error)
            store.setSendingBlocked(false);
    }

    if (m_sinceAnnounce.elapsed() >= m_deps.announceEveryMs) {
        m_hold.reset(); // announces what was recorded so far
        m_hold = std::make_unique<AppStore::RecordingHold>(store);
        m_sinceAnnounce.restart();
    }
    nextSlice();
}

void MacScheduler::finishPass()
{
    m_due.clear();
    m_isSending = false;
    m_hold.reset();
    emit passFinished();
    if (std::exchange(m_passQueued, false))
        QTimer::singleShot(0, this, &MacScheduler::sendDue);
}
