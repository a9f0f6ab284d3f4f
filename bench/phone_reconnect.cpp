// The chosen phone comes back in reach holding news in 3,000 conversations (two texts each, received while
// it was away): the mirror asks for every thread and writes every text into the Messages database. Prints
//   phone_reconnect_3000_threads_max_stall_ms  the longest the event loop waits between two of its turns
//                                              from the phone's return until every text is a row; the time
//                                              until then is printed beside it, and the most processor time
//                                              the GUI thread spent between two turns (a stall far longer than
//                                              that was the thread waiting for a core)
// The phone is KDE Connect's stand-in on a private bus, as in the tests.

#include "BenchStore.h"
#include "StallMeter.h"

#include "away/MacAwayReplier.h"
#include "platform/MessagesDatabase.h"
#include "platform/PhoneLink.h"
#include "platform/PhoneTextMirror.h"
#include "platform/UserDefaults.h"
#include "support/PrivateSessionBus.h"
#include "support/StandInPhoneDaemon.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <utility>
#include <cstdio>

namespace {

constexpr int threads = 3000;
constexpr int textsPerThread = 2;
const QString phone = QStringLiteral("bench_pixel");

} // namespace

int main(int argc, char** argv)
{
    const BenchHome home; // before the application object, so nothing reaches the real home
    QCoreApplication app(argc, argv);
    const PrivateSessionBus bus;
    if (bus.address().isEmpty()) {
        std::fprintf(stderr, "phone_reconnect: no dbus-daemon to run a private bus\n");
        return 1;
    }
    StandInPhoneDaemon daemon(bus.address());
    UserDefaults defaults(home.path() + "/defaults.json");
    PhoneLink link(defaults, [&bus] { return QDBusConnection::connectToBus(bus.address(), QStringLiteral("bench")); });
    daemon.addDevice(phone, QStringLiteral("Pixel 7"));
    daemon.setReachable(phone, true);
    link.choose({phone, QStringLiteral("Pixel 7")}, QDateTime::currentDateTimeUtc().addSecs(-60));
    const QString path = home.path() + "/chat.db";
    PhoneTextMirror mirror(link, MessagesDatabase(path));
    mirror.start();

    daemon.setReachable(phone, false);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int thread = 0; thread < threads; ++thread) {
        for (int text = 0; text < textsPerThread; ++text)
            daemon.receive(phone, QStringLiteral("+1555%1").arg(thread, 6, 10, QLatin1Char('0')),
                           QStringLiteral("Text %1").arg(text), now.addMSecs(thread * 10 + text));
    }

    MacAwayReplier::Dependencies deps;
    deps.databasePath = path;
    deps.userDefaults = &defaults;
    const MacAwayReplier reader(deps);
    const auto rows = [&reader] { return reader.maxRowID().value_or(0); };

    StallMeter stall;
    QElapsedTimer whole;
    whole.start();
    stall.start();
    daemon.setReachable(phone, true);
    // The rows are counted each time the mirror has written what it had.
    bool written = false;
    QObject::connect(&mirror, &PhoneTextMirror::written, [&written] { written = true; });
    QDeadlineTimer deadline(600'000);
    qint64 seen = 0;
    const double longest = stall.until([&] {
        if (std::exchange(written, false))
            seen = rows();
        return (seen >= threads * textsPerThread && mirror.isIdle()) || deadline.hasExpired();
    });
    const double total = static_cast<double>(whole.nsecsElapsed()) / 1e6;
    if (seen != threads * textsPerThread) {
        std::fprintf(stderr, "phone_reconnect: %lld of %d texts mirrored\n", static_cast<long long>(seen),
                     threads * textsPerThread);
        return 1;
    }
    std::printf("phone_reconnect_3000_threads_max_stall_ms: %.3f (every text a row after %.0f ms; the GUI thread's "
                "most work between two turns %.3f ms)\n",
                longest, total, stall.longestBusyMs());
    return 0;
}
