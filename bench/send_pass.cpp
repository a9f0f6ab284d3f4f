// One send pass of 300 due birthday texts with 100,000 cards loaded, through the Messages stand-in (its
// SQLite database), with the real key-value store, state file and claims. Prints:
//   send_pass_100000_cards_ms   from the pass's start until its last text is recorded
//   max_event_loop_stall_ms     the longest the event loop went without a turn meanwhile (StallMeter)

#include "BenchSending.h"
#include "BenchStore.h"
#include "StallMeter.h"

#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "sending/MessageSender.h"
#include "store/AppStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimeZone>
#include <cstdio>

namespace {

constexpr int kCards = 100000;
constexpr int kDue = 300;
constexpr int kDeadlineMs = 300'000;

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);

    const QDate today(2026, 3, 5);
    BenchStore bench(home.path(), QDateTime(today, QTime(12, 0), QTimeZone::utc()));
    FixedClock& clock = bench.clock;
    PrivacyConsents& consents = bench.consents;
    consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    MessagesDatabase database(home.path() + "/Messages/chat.db", clock);
    MessagesScriptHost messages(database, consents);
    // Messages has its database long before the first birthday text.
    if (const auto failure = database.ensureCreated()) {
        std::fprintf(stderr, "%s\n", qPrintable(*failure));
        return 1;
    }
    WakeObserver wake;

    // 300 cards have their birthday today; the others are spread over every other day of the year.
    bench.fetched.contacts = birthdayPeople(kCards, kDue, today);

    AppStore store(bench.dependencies());
    finishSetup(store);
    BenchStore::refresh(store);

    MacScheduler scheduler(sendingThrough(store, clock, wake, messages, database));
    int announcements = 0;
    QObject::connect(&store, &AppStore::changed, [&] { ++announcements; });

    bool finished = false;
    QObject::connect(&scheduler, &MacScheduler::passFinished, [&] { finished = true; });
    StallMeter stalls;
    QElapsedTimer pass;
    stalls.start();
    pass.start();
    scheduler.sendDue();
    // A pass that never ends is a failure to report, not a bench that hangs.
    const QDeadlineTimer deadline(kDeadlineMs);
    const double longest = stalls.until([&] { return finished || deadline.hasExpired(); });
    if (!finished) {
        std::fprintf(stderr, "the pass did not end within %d s\n", kDeadlineMs / 1000);
        return 1;
    }
    const qint64 passMs = pass.elapsed();

    const qsizetype sent = database.outbox().value_or(QList<MessagesDatabase::Row>{}).size();
    std::printf("send_pass_100000_cards_ms: %lld\n", static_cast<long long>(passMs));
    std::printf("max_event_loop_stall_ms: %.1f (most work between two turns %.1f ms)\n", longest,
                stalls.longestBusyMs());
    std::fflush(stdout);
    std::fprintf(stderr, "cards: %lld, texts sent: %lld, sent log: %lld, change announcements: %d\n",
                 static_cast<long long>(store.contacts().size()), static_cast<long long>(sent),
                 static_cast<long long>(store.sentLog().size()), announcements);
    return sent == kDue ? 0 : 1;
}
