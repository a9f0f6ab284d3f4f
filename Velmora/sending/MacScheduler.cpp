#include "MacScheduler.h"

#include "model/Clock.h"
#include "model/PhoneNumber.h"
#include "platform/ContinueIn.h"
#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "platform/NotificationCenter.h"
#include "platform/PhoneLink.h"
#include "platform/PrivacyConsents.h"
#include "platform/WakeObserver.h"
#include "sending/HeadsUpReminder.h"
#include "sending/MessageSender.h"

#include <QPointer>
#include <QPromise>
#include <QtConcurrent>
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
        deps.send = [](const QString& message, const QString& phone) { return MessageSender::sendAsync(message, phone); };
        deps.consents = &PrivacyConsents::shared();
        deps.phone = &PhoneLink::shared();
        deps.handOverCheck = handOverCheck(MessagesScriptHost::shared().database(), PhoneLink::shared());
        return new MacScheduler(std::move(deps));
    }();
    return *scheduler;
}

MacScheduler::HandOverCheck MacScheduler::messagesDatabaseCheck(const MessagesDatabase& database)
{
    return [database](const SentRecord& attempt) {
        return QtConcurrent::run([database, attempt] {
            QString error;
            const auto rows = database.outgoingSince(attempt.date.addSecs(-60), &error);
            if (!rows) {
                qWarning().noquote() << "Can't tell whether an interrupted text went out:" << error;
                return AppStore::Settlement{AppStore::HandOver::unknown, std::nullopt};
            }
            // Messages may keep the number in its own form; the marker number compares like the markers do.
            const QString number = PhoneNumber::lastTen(attempt.phone);
            for (const MessagesDatabase::Row& row : *rows) {
                if (row.text == attempt.message && PhoneNumber::lastTen(row.handle) == number)
                    return AppStore::Settlement{AppStore::HandOver::wentOut, std::nullopt};
            }
            // A text kept on this computer is in the database or was never sent. One handed to the phone gets
            // its row only once the phone reports it sent: no row yet tells nothing.
            return AppStore::Settlement{attempt.device ? AppStore::HandOver::unknown : AppStore::HandOver::notSent,
                                        std::nullopt};
        });
    };
}

MacScheduler::HandOverCheck MacScheduler::handOverCheck(const MessagesDatabase& database, PhoneLink& phone)
{
    const HandOverCheck inDatabase = messagesDatabaseCheck(database);
    return [inDatabase, link = QPointer<PhoneLink>(&phone)](const SentRecord& attempt) {
        QFuture<AppStore::Settlement> row = inDatabase(attempt);
        if (!attempt.device || !link)
            return row;
        auto promise = std::make_shared<QPromise<AppStore::Settlement>>();
        promise->start();
        QFuture<AppStore::Settlement> settled = promise->future();
        const auto answer = [promise](AppStore::Settlement settlement) {
            promise->addResult(std::move(settlement));
            promise->finish();
        };
        continueIn(link.get(), row, [link, attempt, answer](const AppStore::Settlement& fromRow) {
            if (fromRow.result != AppStore::HandOver::unknown || !link) {
                answer(fromRow);
                return;
            }
            // Killed before the text was on its way: the daemon never had it.
            if (!attempt.handingOver) {
                answer({AppStore::HandOver::notSent, std::nullopt});
                return;
            }
            if (link->chosenDeviceID() != attempt.device) {
                answer({});
                return;
            }
            const QDateTime notBefore = attempt.date.addSecs(-AppStore::phoneClockLeewaySeconds);
            continueIn(link.get(), link->findSentText(attempt.phone, attempt.message, notBefore),
                       [answer](const PhoneLink::SentLookup& lookup) {
                           using Result = PhoneLink::SentLookup::Result;
                           const std::optional<QString> id =
                               lookup.message ? std::optional(AppStore::phoneMessageID(*lookup.message)) : std::nullopt;
                           switch (lookup.result) {
                           case Result::sent:
                               answer({AppStore::HandOver::wentOut, id});
                               return;
                           case Result::failed:
                               answer({AppStore::HandOver::failed, id});
                               return;
                           case Result::notSent:
                               answer({AppStore::HandOver::notSent, std::nullopt});
                               return;
                           case Result::cantTell:
                               break;
                           }
                           answer({});
                       });
        });
        return settled;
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

    if (m_deps.phone) {
        // The phone back in reach, its SMS plugin on again, its daemon started: what waited goes now, and
        // what the phone reports settles the texts handed to it.
        connect(m_deps.phone, &PhoneLink::phoneConnected, this, [this] { QTimer::singleShot(0, this, &MacScheduler::sendDue); });
        connect(m_deps.phone, &PhoneLink::messageReported, this, &MacScheduler::onPhoneReport);
        connect(m_deps.phone, &PhoneLink::choiceChanged, this, [this] {
            m_deps.store->setWaitingForPhone(std::nullopt);
            QTimer::singleShot(0, this, &MacScheduler::sendDue);
        });
        m_deps.phone->watch();
    }

    store.setOnScheduleChanged([this] { sendDue(); });
    sendDue();
}

std::optional<QString> MacScheduler::phoneDevice() const
{
    return m_deps.phone ? m_deps.phone->chosenDeviceID() : std::nullopt;
}

void MacScheduler::onPhoneReport(const PhoneMessage& message)
{
    if (const auto device = phoneDevice()) {
        m_recording = true; // a settled text re-enters through the store's hook; that asks for no pass
        const bool failed = message.isFailed();
        m_deps.store->notePhoneReport(*device, message);
        m_recording = false;
        // A text the phone failed to send may be tried again.
        if (failed)
            sendDue();
    }
}

void MacScheduler::remindAhead()
{
    AppStore& store = *m_deps.store;
    // The claims wait for the shared file's lock off the GUI thread; the reminders show once they are won.
    continueIn(this, HeadsUpReminder::claimDue(store, store.keyValueStore(), m_deps.clock->now()),
               [this](const QList<NotificationRequest>& requests) {
                   for (const NotificationRequest& request : requests) {
                       if (m_deps.notify) {
                           m_deps.notify(request);
                       } else {
                           NotificationCenter::shared().add(request);
                           NotificationCenter::shared().deliverDue();
                       }
                   }
               });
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
        // that ended, new settings, another device, the phone back) gets one more pass once this one ends.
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
    if (!phoneDevice())
        store.setWaitingForPhone(std::nullopt);

    m_isSending = true;
    m_hold = std::make_unique<AppStore::RecordingHold>(store);
    m_sinceAnnounce.start();
    settleOpenAttempts();
}

// Attempts whose outcome was never recorded are settled first: what went out is recorded and never sent
// again; what can't be told yet keeps its claim, so nobody texts the number meanwhile.
void MacScheduler::settleOpenAttempts()
{
    AppStore& store = *m_deps.store;
    const QList<SentRecord> open = store.openAttempts();
    if (open.isEmpty() || !m_deps.handOverCheck) {
        beginDueTexts();
        return;
    }
    QList<QFuture<AppStore::Settlement>> checks;
    for (const SentRecord& attempt : open)
        checks.append(m_deps.handOverCheck(attempt).onCanceled([] { return AppStore::Settlement{}; }));
    continueIn(this, QtFuture::whenAll(checks.begin(), checks.end()),
               [this, open](const QList<QFuture<AppStore::Settlement>>& done) {
                   QMap<QString, AppStore::Settlement> results;
                   for (qsizetype i = 0; i < open.size(); ++i)
                       results.insert(open.at(i).key, done.at(i).result());
                   m_recording = true;
                   // An attempt that came to an end meanwhile (a late report) is left as it now stands.
                   m_deps.store->settleInFlight([&results](const SentRecord& attempt) {
                       return results.value(attempt.key);
                   });
                   m_recording = false;
                   beginDueTexts();
               });
}

void MacScheduler::beginDueTexts()
{
    m_due = m_deps.store->dueTexts(m_deps.clock->now(), false);
    m_next = 0;
    if (m_due.isEmpty()) {
        finishPass();
        return;
    }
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
    m_sliceAt = m_deps.clock->now();
    m_sliceDevice = phoneDevice();
    m_slice.clear();
    m_sliceNext = 0;
    // The attempts are saved on the store's writer and claimed before any of them is handed over.
    continueIn(this, store.beginSendsAsync(slice, m_sliceAt, m_sliceDevice), [this, slice](const QList<bool>& mayGo) {
        for (qsizetype i = 0; i < slice.size(); ++i) {
            if (mayGo.at(i))
                m_slice.append(slice.at(i));
        }
        sendNext();
    });
}

void MacScheduler::sendNext()
{
    if (m_sliceNext >= m_slice.size()) {
        if (m_sinceAnnounce.elapsed() >= m_deps.announceEveryMs) {
            m_hold.reset(); // announces what was recorded so far
            m_hold = std::make_unique<AppStore::RecordingHold>(*m_deps.store);
            m_sinceAnnounce.restart();
        }
        nextSlice();
        return;
    }
    const AppStore::DueText& text = m_slice.at(m_sliceNext);
    if (!m_sliceDevice) {
        handOver(text);
        return;
    }
    // Through the phone, the attempt says it is on its way before the daemon may have it: a restart then
    // asks the phone about this one text only, and sends the others of the slice as never handed over.
    continueIn(this, m_deps.store->noteHandingOver(text, m_sliceAt), [this, text](bool saved) {
        if (saved) {
            handOver(text);
            return;
        }
        qWarning("MacScheduler: the state file could not be saved; the rest of the pass waits");
        abandonRestOfSlice();
        finishPass();
    });
}

void MacScheduler::handOver(const AppStore::DueText& text)
{
    QFuture<SendOutcome> sent = m_deps.send ? m_deps.send(text.message, text.phone)
                                            : QtFuture::makeReadyFuture(SendOutcome::failure(QStringLiteral("No sender.")));
    // A send abandoned midway (its host went away) may have left: it is settled like one never answered.
    sent = sent.onCanceled([] { return SendOutcome::unanswered(PhoneLink::noAnswerText); });
    continueIn(this, sent, [this](const SendOutcome& outcome) { onOutcome(outcome); });
}

void MacScheduler::onOutcome(const SendOutcome& outcome)
{
    AppStore& store = *m_deps.store;
    const AppStore::DueText text = m_slice.at(m_sliceNext++);
    m_recording = true;
    store.recordOutcome(text, outcome, m_sliceAt);
    m_recording = false;

    switch (outcome.kind) {
    case SendOutcome::Kind::handedOver:
        store.setSendingBlocked(false);
        store.setWaitingForPhone(std::nullopt);
        break;
    case SendOutcome::Kind::failed:
        break;
    case SendOutcome::Kind::notHandedOver:
    case SendOutcome::Kind::unknown:
        // Every other text would meet the same: none of them is tried, none counts. They wait for the
        // permission or the phone; an unknown one is settled before anything else goes.
        abandonRestOfSlice();
        if (outcome.notAllowed)
            store.setSendingBlocked(true);
        else
            store.setWaitingForPhone(outcome.message);
        finishPass();
        return;
    }
    // A turn of the event loop between two texts, also when the outcome was there at once.
    QTimer::singleShot(0, this, &MacScheduler::sendNext);
}

void MacScheduler::abandonRestOfSlice()
{
    const QList<AppStore::DueText> rest = m_slice.mid(m_sliceNext);
    m_slice.clear();
    m_sliceNext = 0;
    if (!rest.isEmpty())
        m_deps.store->abandonSends(rest, m_sliceAt);
}

void MacScheduler::finishPass()
{
    m_due.clear();
    m_slice.clear();
    m_isSending = false;
    m_hold.reset();
    emit passFinished();
    if (std::exchange(m_passQueued, false))
        QTimer::singleShot(0, this, &MacScheduler::sendDue);
}
