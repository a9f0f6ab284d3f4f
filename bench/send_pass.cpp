// One send pass of 300 due birthday texts with 100,000 cards loaded, through the Messages stand-in (its
// SQLite database), with the real key-value store, state file and claims. Prints:
//   send_pass_100000_cards_ms   from the pass's start until its last text is recorded
//   max_event_loop_stall_ms     the longest the event loop went without running a 1 ms timer meanwhile

#include "calendar/CalendarLink.h"
#include "family/FamilyShare.h"
#include "model/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "platform/PrivacyConsents.h"
#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "sending/MessageSender.h"
#include "store/AppStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kCards = 100000;
constexpr int kDue = 300;

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        qputenv(variable, home.path().toUtf8());
    QCoreApplication app(argc, argv);

    const QDate today(2026, 3, 5);
    FixedClock clock(QDateTime(today, QTime(12, 0), QTimeZone::utc()));
    const Calendar calendar(QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates));
    KeyValueStore kvs(home.path() + "/cloud/kvs.json");
    PrivacyConsents consents(home.path() + "/privacy.json");
    consents.setContactsStatus(ContactsAuthorization::authorized);
    consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    MessagesDatabase database(home.path() + "/Messages/chat.db", clock);
    MessagesScriptHost messages(database, consents);
    // Messages has its database long before the first birthday text.
    if (const auto failure = database.ensureCreated()) {
        std::fprintf(stderr, "%s\n", qPrintable(*failure));
        return 1;
    }
    FamilyShare family;
    WakeObserver wake;

    // 300 cards have their birthday today; the others are spread over every other day of the year.
    ContactsService::Fetched fetched;
    fetched.contacts.reserve(kCards);
    for (int i = 0; i < kCards; ++i) {
        RawContact contact;
        contact.id = QStringLiteral("person-%1").arg(i);
        contact.fullName = QStringLiteral("Person %1 Example").arg(i);
        contact.givenName = QStringLiteral("Person");
        QDate day = i < kDue ? today : QDate(2025, 1, 1).addDays(i % 365);
        if (i >= kDue && day.month() == today.month() && day.day() == today.day())
            day = day.addDays(1);
        contact.birthday = DateComponents{1950 + i % 50, day.month(), day.day()};
        contact.phones = {{QStringLiteral("mobile"), QStringLiteral("+1 (555) %1").arg(1000000 + i)}};
        contact.containerID = QStringLiteral("local");
        fetched.contacts.append(contact);
    }

    AppStore::Dependencies deps;
    deps.clock = &clock;
    deps.calendar = [&calendar] { return calendar; };
    deps.stateFilePath = home.path() + "/state.json";
    deps.keyValueStore = &kvs;
    deps.consents = &consents;
    deps.contactsService = []() -> ContactsService* { return nullptr; };
    deps.calendarLink = []() -> CalendarLink* { return nullptr; };
    deps.familyShare = [&family] { return &family; };
    deps.readContacts = [&fetched](std::optional<QSet<QString>>) { return QtFuture::makeReadyFuture(fetched); };
    AppStore store(deps);
    QFuture<void> refreshed = store.refresh();
    while (!refreshed.isFinished())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    MacScheduler::Dependencies schedulerDeps;
    schedulerDeps.store = &store;
    schedulerDeps.clock = &clock;
    schedulerDeps.wake = &wake;
    schedulerDeps.send = [&messages](const QString& text, const QString& phone) -> std::optional<QString> {
        const auto error = MessageSender::send(text, phone, messages);
        if (error)
            return error->message;
        return std::nullopt;
    };
    schedulerDeps.handOverCheck = MacScheduler::messagesDatabaseCheck(database);
    MacScheduler scheduler(std::move(schedulerDeps));
    int announcements = 0;
    QObject::connect(&store, &AppStore::changed, [&] { ++announcements; });

    // A 1 ms timer stands for the window and the intents socket: the longest gap between its runs is the
    // longest the event loop was blocked.
    QElapsedTimer sinceTick;
    qint64 maxGapMs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        maxGapMs = std::max(maxGapMs, sinceTick.elapsed());
        sinceTick.restart();
    });

    bool finished = false;
    QObject::connect(&scheduler, &MacScheduler::passFinished, [&] { finished = true; });
    QElapsedTimer pass;
    ticker.start();
    sinceTick.start();
    QTimer::singleShot(0, [&] {
        pass.start();
        scheduler.sendDue();
    });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 passMs = pass.elapsed();
    maxGapMs = std::max(maxGapMs, sinceTick.elapsed());
    ticker.stop();

    const qsizetype sent = database.outbox().value_or(QList<MessagesDatabase::Row>{}).size();
    std::printf("send_pass_100000_cards_ms: %lld\n", static_cast<long long>(passMs));
    std::printf("max_event_loop_stall_ms: %lld\n", static_cast<long long>(maxGapMs));
    std::fflush(stdout);
    std::fprintf(stderr, "cards: %lld, texts sent: %lld, sent log: %lld, change announcements: %d\n",
                 static_cast<long long>(store.contacts().size()), static_cast<long long>(sent),
                 static_cast<long long>(store.sentLog().size()), announcements);
    return sent == kDue ? 0 : 1;
}
