#include "MacScheduler.h"

#include "model/Clock.h"
#include "platform/WakeObserver.h"
#include "sending/MessageSender.h"
#include "store/AppStore.h"

MacScheduler::MacScheduler(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (!m_deps.clock)
        m_deps.clock = &Clock::system();
}

MacScheduler& MacScheduler::shared()
{
    static MacScheduler* scheduler = [] {
        Dependencies deps;
        deps.send = [](const QString& message, const QString& phone) -> std::optional<QString> {
            const auto error = MessageSender::send(message, phone);
            if (error)
                return error->message;
            return std::nullopt;
        };
        return new MacScheduler(std::move(deps));
    }();
    return *scheduler;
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

    store.setOnScheduleChanged([this] { sendDue(); });
    sendDue();
}

void MacScheduler::onWake()
{
    // Contacts may have changed while asleep: read them first, then send what is due.
    m_deps.store->refresh().then(this, [this] { sendDue(); });
}

void MacScheduler::sendDue()
{
    if (m_isSending || !m_deps.store)
        return;
    AppStore& store = *m_deps.store;
    if (!store.settings().macSends())
        return;
    const QList<AppStore::DueText> due = store.dueTexts(m_deps.clock->now(), false);
    if (due.isEmpty())
        return;

    m_isSending = true;
    for (const AppStore::DueText& text : due) {
        const std::optional<QString> error = m_deps.send ? m_deps.send(text.message, text.phone)
                                                         : std::optional<QString>(QStringLiteral("No sender."));
        store.recordSend(text, !error.has_value(), error, m_deps.clock->now());
    }
    m_isSending = false;
}
