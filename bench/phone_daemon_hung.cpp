// 40 birthday texts are due and the phone's daemon has stopped (KDE Connect's stand-in on a private bus, hung:
// it takes calls and never answers). Two send passes run as the app runs them, through Messages and the phone,
// with the real key-value store, state file and claims. Prints:
//   phone_daemon_hung_max_stall_ms  the longest the event loop went without a turn, from the scheduler's start
//                                   until the second pass has given up waiting for the phone (the time beside)

#include "BenchSending.h"
#include "BenchStore.h"
#include "StallMeter.h"

#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "platform/PhoneLink.h"
#include "platform/UserDefaults.h"
#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "sending/MessageSender.h"
#include "support/PrivateSessionBus.h"
#include "support/StandInPhoneDaemon.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimeZone>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kPeople = 2000;
constexpr int kDue = 40;
constexpr int kPasses = 2;
constexpr int kDeadlineMs = 300'000;
const QString kPhone = QStringLiteral("bench_pixel");

} // namespace

int main(int argc, char** argv)
{
    const BenchHome home;
    QCoreApplication app(argc, argv);
    const PrivateSessionBus bus;
    if (bus.address().isEmpty()) {
        std::fprintf(stderr, "phone_daemon_hung: no dbus-daemon to run a private bus\n");
        return 1;
    }
    StandInPhoneDaemon daemon(bus.address());
    daemon.addDevice(kPhone, QStringLiteral("Pixel 7"));
    daemon.setReachable(kPhone, true);
    UserDefaults defaults(home.path() + "/defaults.json");
    PhoneLink link(defaults, [&bus] { return QDBusConnection::connectToBus(bus.address(), QStringLiteral("bench")); });
    link.choose({kPhone, QStringLiteral("Pixel 7")}, QDateTime::currentDateTimeUtc().addSecs(-60));

    const QDate today(2026, 3, 5);
    BenchStore bench(home.path(), QDateTime(today, QTime(12, 0), QTimeZone::utc()));
    bench.consents.setMessagesAutomationStatus(AutomationAuthorization::authorized);
    MessagesDatabase database(home.path() + "/Messages/chat.db", bench.clock);
    if (const auto failure = database.ensureCreated()) {
        std::fprintf(stderr, "%s\n", qPrintable(*failure));
        return 1;
    }
    MessagesScriptHost messages(database, bench.consents, &link);

    // 40 people have their birthday today; the others are spread over the rest of the year.
    bench.fetched.contacts = birthdayPeople(kPeople, kDue, today);
    AppStore store(bench.dependencies());
    finishSetup(store);
    BenchStore::refresh(store);
    const qsizetype due = store.dueTexts(bench.clock.now(), false).size();

    WakeObserver wake;
    MacScheduler::Dependencies deps = sendingThrough(store, bench.clock, wake, messages, database);
    deps.phone = &link;
    MacScheduler scheduler(std::move(deps));
    int passes = 0;
    QObject::connect(&scheduler, &MacScheduler::passFinished, [&] {
        // The next pass, as the scheduler's timer would start it.
        if (++passes < kPasses)
            QTimer::singleShot(0, &scheduler, &MacScheduler::sendDue);
    });

    daemon.hang();
    StallMeter stalls;
    QElapsedTimer whole;
    stalls.start();
    whole.start();
    scheduler.start();
    // A pass that never ends is a failure to report, not a bench that hangs.
    const QDeadlineTimer deadline(kDeadlineMs);
    const double longest = stalls.until([&] { return passes >= kPasses || deadline.hasExpired(); });
    const double totalMs = static_cast<double>(whole.nsecsElapsed()) / 1e6;
    daemon.resume();
    if (passes < kPasses) {
        std::fprintf(stderr, "phone_daemon_hung: %d of %d passes ended within %d s\n", passes, kPasses,
                     kDeadlineMs / 1000);
        return 1;
    }
    std::printf("phone_daemon_hung_max_stall_ms: %.1f (%d passes in %.0f ms; most work between two turns %.1f ms)\n",
                longest, kPasses, totalMs, stalls.longestBusyMs());
    std::fflush(stdout);
    std::fprintf(stderr, "texts due: %lld, sent: %lld, waiting for the phone: %s\n", static_cast<long long>(due),
                 static_cast<long long>(daemon.sent().size()), qPrintable(store.waitingForPhone().value_or("no")));
    return due == kDue && daemon.sent().isEmpty() && store.waitingForPhone() ? 0 : 1;
}
