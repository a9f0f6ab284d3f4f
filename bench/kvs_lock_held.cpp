// Another process holds the shared key-value file's lock (a hung program on a network folder) while a send
// pass of 40 due birthday texts runs and Shortcuts turns on the "Away Mode" Focus filter and asks for a
// "Vacation Reply" through the intents socket. Prints:
//   kvs_lock_held_max_stall_ms   the longest the event loop went without a turn from the start of the pass
//                                until the pass has ended, both intents have answered and the holder has
//                                let go
// and on stderr how long the intents took to answer, how long the pass took and what it sent (claims are
// decided only once the lock is free, so the pass ends after the holder lets go).
//
// Usage: bench_kvs_lock_held [hold-ms]   (default 30000; a shorter hold for a quick run)
// The holder is this program started again with --hold-lock <lock file> <ms>.

#include "BenchSending.h"
#include "BenchStore.h"
#include "StallMeter.h"

#include "away/AwayIntents.h"
#include "away/AwayMode.h"
#include "platform/IntentClient.h"
#include "platform/IntentServer.h"
#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "platform/UserDefaults.h"
#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "sending/MessageSender.h"
#include "store/GroupMembership.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimeZone>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kCards = 1000;
constexpr int kDue = 40;
constexpr int kDefaultHoldMs = 30'000;
// Past the hold: a pass or an intent that never ends is reported, not waited for.
constexpr int kDeadlineAfterHoldMs = 120'000;

// The other process: takes the lock, says so, keeps it for ms, then ends (the kernel lets go).
int holdLock(const char* lockPath, int ms)
{
    const int fd = ::open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        std::perror("kvs_lock_held: holder");
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    QThread::msleep(static_cast<unsigned long>(ms));
    return 0;
}

// One intent through the socket, from a thread of its own as Shortcuts would ask; answers its time.
struct IntentRun {
    std::atomic<bool> done{false};
    double ms = 0;
    QString error;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--hold-lock") == 0)
        return holdLock(argv[2], std::atoi(argv[3]));
    const int holdMs = argc >= 2 ? std::atoi(argv[1]) : kDefaultHoldMs;
    if (holdMs <= 0) {
        std::fprintf(stderr, "usage: %s [hold-ms]\n", argv[0]);
        return 2;
    }

    BenchHome home;
    QCoreApplication app(argc, argv);

    const QDate today(2026, 3, 5);
    BenchStore bench(home.path(), QDateTime(today, QTime(12, 0), QTimeZone::utc()));
    bench.consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    MessagesDatabase database(home.path() + "/Messages/chat.db", bench.clock);
    MessagesScriptHost messages(database, bench.consents);
    if (const auto failure = database.ensureCreated()) {
        std::fprintf(stderr, "%s\n", qPrintable(*failure));
        return 1;
    }
    WakeObserver wake;

    QList<RawContact>& contacts = bench.fetched.contacts;
    for (int i = 0; i < kCards; ++i) {
        RawContact contact;
        contact.id = QStringLiteral("person-%1").arg(i);
        contact.fullName = QStringLiteral("Person %1 Example").arg(i);
        contact.givenName = QStringLiteral("Person");
        const QDate day = i < kDue ? today : today.addDays(1 + i % 360);
        contact.birthday = DateComponents{1950 + i % 50, day.month(), day.day()};
        contact.phones = {{QStringLiteral("mobile"), QStringLiteral("+1 (555) %1").arg(1000000 + i)}};
        contact.containerID = QStringLiteral("local");
        contacts.append(contact);
    }
    AppStore store(bench.dependencies());
    finishSetup(store);
    BenchStore::refresh(store);

    MacScheduler::Dependencies schedulerDeps = sendingThrough(store, bench.clock, wake, messages, database);
    schedulerDeps.notify = [](const NotificationRequest&) {};
    MacScheduler scheduler(std::move(schedulerDeps));
    bool passEnded = false;
    QObject::connect(&scheduler, &MacScheduler::passFinished, [&] { passEnded = true; });

    // Away Mode on the same shared file, on for today, its Focus off until Shortcuts turns it on.
    UserDefaults defaults(home.path() + "/defaults.json");
    AwayMode::Dependencies awayDeps;
    awayDeps.userDefaults = &defaults;
    awayDeps.keyValueStore = &bench.kvs;
    awayDeps.clock = &bench.clock;
    awayDeps.calendar = [&bench] { return bench.calendar; };
    awayDeps.groups = []() -> GroupMembership* { return nullptr; }; // nobody is family or a friend
    awayDeps.rawContacts = [&store] { return store.rawContacts(); };
    AwayMode away(awayDeps);
    AwaySettings awaySettings = away.settings();
    awaySettings.enabled = true;
    awaySettings.start = QDateTime(today, QTime(0, 0), QTimeZone::utc());
    awaySettings.end = QDateTime(today.addDays(3), QTime(0, 0), QTimeZone::utc());
    away.setSettings(awaySettings);

    IntentServer intents;
    AwayIntents::registerAll(intents, [&away]() -> AwayMode& { return away; }, bench.clock);
    const QString socketPath = home.path() + "/intents";
    if (const auto error = intents.listen(socketPath)) {
        std::fprintf(stderr, "kvs_lock_held: %s\n", qPrintable(*error));
        return 1;
    }
    // Everything above has reached the shared file before the holder takes its lock.
    {
        QFuture<bool> settled = bench.kvs.synchronizeAsync();
        while (!settled.isFinished())
            QCoreApplication::processEvents();
    }

    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--hold-lock"), bench.kvs.filePath() + QStringLiteral(".lock"), QString::number(holdMs)});
    if (!holder.waitForReadyRead(30'000) || !holder.readLine().startsWith("held")) {
        std::fprintf(stderr, "kvs_lock_held: the holder did not take the lock\n");
        return 1;
    }
    bool holderEnded = false;
    QObject::connect(&holder, &QProcess::finished, [&] { holderEnded = true; });

    IntentRun focus;
    IntentRun reply;
    const auto ask = [&socketPath](IntentRun& run, const QString& title, const QJsonObject& parameters) {
        QElapsedTimer timer;
        timer.start();
        const IntentClient::Response response = IntentClient(socketPath).run(title, parameters, kDefaultHoldMs * 4);
        run.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        run.error = response.error.value_or(QString());
        run.done = true;
    };

    StallMeter meter;
    meter.start();
    QElapsedTimer pass;
    pass.start();
    QTimer::singleShot(0, &scheduler, [&] { scheduler.sendDue(); });
    std::thread shortcuts([&] {
        ask(focus, AwayIntents::focusFilterTitle, {{QStringLiteral("awayReplies"), true}});
        ask(reply, AwayIntents::replyTitle,
            {{QStringLiteral("sender"), QStringLiteral("+15550100999")}, {QStringLiteral("message"), QStringLiteral("Hi!")}});
    });
    const QDeadlineTimer deadline(holdMs + kDeadlineAfterHoldMs);
    double passMs = -1;
    const double stallMs = meter.until([&] {
        if (passEnded && passMs < 0)
            passMs = static_cast<double>(pass.nsecsElapsed()) / 1e6;
        return (passEnded && focus.done && reply.done && holderEnded) || deadline.hasExpired();
    });
    shortcuts.join();

    const qsizetype sent = database.outbox().value_or(QList<MessagesDatabase::Row>{}).size();
    // Beside it, the most the GUI thread itself worked between two turns: on a loaded machine the rest of a
    // stall is time spent waiting for a core.
    std::printf("kvs_lock_held_max_stall_ms: %.1f (most work between two turns %.1f ms)\n", stallMs,
                meter.longestBusyMs());
    std::fflush(stdout);
    std::fprintf(stderr,
                 "lock held %d ms; pass %s in %.0f ms, %lld of %d texts sent; Focus filter answered in %.0f ms%s%s; "
                 "Vacation Reply in %.0f ms%s%s\n",
                 holdMs, passEnded ? "ended" : "DID NOT END", passMs, static_cast<long long>(sent), kDue, focus.ms,
                 focus.error.isEmpty() ? "" : ": ", qPrintable(focus.error), reply.ms,
                 reply.error.isEmpty() ? "" : ": ", qPrintable(reply.error));
    holder.waitForFinished(holdMs + 5000);
    return passEnded && focus.done && reply.done && focus.error.isEmpty() && reply.error.isEmpty() && sent == kDue ? 0 : 1;
}
