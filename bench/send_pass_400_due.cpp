// The app starts on a day when 400 of its 440 people have their birthday: the scheduler starts, Contacts are
// read, and the pass that follows sends every text through the Messages stand-in (its SQLite database), with
// the real key-value store, state file and claims. Prints:
//   send_pass_400_due_max_stall_ms  the longest the event loop went without a turn, from the start until every
//                                   text is recorded (the time beside)

#include "BenchSending.h"
#include "BenchStore.h"
#include "StallMeter.h"

#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "sending/MessageSender.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimeZone>
#include <cstdio>

namespace {

constexpr int kPeople = 440;
constexpr int kDue = 400;
constexpr int kDeadlineMs = 300'000;

} // namespace

int main(int argc, char** argv)
{
    const BenchHome home;
    QCoreApplication app(argc, argv);

    const QDate today(2026, 3, 5);
    BenchStore bench(home.path(), QDateTime(today, QTime(12, 0), QTimeZone::utc()));
    bench.consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    MessagesDatabase database(home.path() + "/Messages/chat.db", bench.clock);
    if (const auto failure = database.ensureCreated()) {
        std::fprintf(stderr, "%s\n", qPrintable(*failure));
        return 1;
    }
    MessagesScriptHost messages(database, bench.consents);
    bench.fetched.contacts = birthdayPeople(kPeople, kDue, today);

    AppStore store(bench.dependencies());
    finishSetup(store);

    WakeObserver wake;
    MacScheduler scheduler(sendingThrough(store, bench.clock, wake, messages, database));

    StallMeter stalls;
    QElapsedTimer whole;
    stalls.start();
    whole.start();
    // As the app starts: the scheduler first, then the contacts are read, which starts the pass.
    scheduler.start();
    (void)store.refresh();
    const QDeadlineTimer deadline(kDeadlineMs);
    const double longest = stalls.until([&] {
        return (store.sentLog().size() >= kDue && !scheduler.isSending()) || deadline.hasExpired();
    });
    const double totalMs = static_cast<double>(whole.nsecsElapsed()) / 1e6;
    const qsizetype recorded = store.sentLog().size();
    const qsizetype sent = database.outbox().value_or(QList<MessagesDatabase::Row>{}).size();
    if (recorded < kDue) {
        std::fprintf(stderr, "send_pass_400_due: %lld of %d texts recorded within %d s\n",
                     static_cast<long long>(recorded), kDue, kDeadlineMs / 1000);
        return 1;
    }
    std::printf("send_pass_400_due_max_stall_ms: %.1f (every text recorded after %.0f ms; most work between two "
                "turns %.1f ms)\n",
                longest, totalMs, stalls.longestBusyMs());
    std::fflush(stdout);
    std::fprintf(stderr, "people: %lld, recorded: %lld, texts in Messages: %lld\n",
                 static_cast<long long>(store.contacts().size()), static_cast<long long>(recorded),
                 static_cast<long long>(sent));
    return sent == kDue ? 0 : 1;
}
