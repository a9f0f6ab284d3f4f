// The birthday calendar mirror over 10,000 people with birthdays, written to a calendar folder:
//   calendar_first_pass_10000_ms           the first pass into the app's own calendar (every event is made),
//                                          median of three
//   calendar_first_pass_10000_max_stall_ms the longest the event loop waited meanwhile (the window's stall),
//                                          median of the three
//   calendar_noop_pass_10000_ms            a pass with nothing changed (median of repeated runs)
//   calendar_recheck_pass_10000_ms         a pass after another program changed another calendar: every
//                                          person is checked, nothing is written (median)
//   calendar_restart_pass_10000_max_stall_ms the first pass after a restart, which reads every event file
//                                          again, and its longest stall

#include "BenchStore.h"
#include "StallMeter.h"

#include "calendar/CalendarLink.h"
#include "platform/EventStore.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

double elapsedMs(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// One pass from its start to its end, as the window sees it.
struct Pass {
    double ms = 0;
    double longestStallMs = 0;
    double longestBusyMs = 0; // of that, the most the GUI thread worked between two turns
};

template <class Start>
Pass measurePass(CalendarLink& link, Start start)
{
    StallMeter stalls;
    QElapsedTimer timer;
    stalls.start();
    timer.start();
    start();
    Pass pass;
    pass.longestStallMs = stalls.until([&] { return !link.isSyncing(); });
    pass.longestBusyMs = stalls.longestBusyMs();
    pass.ms = elapsedMs(timer);
    return pass;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    BenchStore bench(home.path(), QDateTime(QDate(2026, 3, 5), QTime(12, 0), QTimeZone::utc()));
    bench.consents.setCalendarsStatus(CalendarAuthorization::fullAccess);

    for (int i = 0; i < 10000; ++i) {
        RawContact contact;
        contact.id = QStringLiteral("person-%1").arg(i);
        contact.fullName = QStringLiteral("Person %1 Example").arg(i);
        contact.givenName = QStringLiteral("Person");
        const QDate day = QDate(2025, 1, 1).addDays(i % 365);
        contact.birthday = DateComponents{1950 + i % 50, day.month(), day.day()};
        contact.phones = {{QStringLiteral("mobile"), QStringLiteral("+1 (556) %1").arg(1000000 + i)}};
        contact.containerID = QStringLiteral("local");
        bench.fetched.contacts.append(contact);
    }
    AppStore store(bench.dependencies());
    BenchStore::refresh(store);

    // The first pass, three times over in a fresh calendar tree and record each: on a busy machine a
    // stall of the event loop is partly the scheduler's, so the median of the three is given.
    QList<double> firstTimes;
    QList<double> firstStalls;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<EventStore> events;
    CalendarLink::Dependencies linkDeps;
    std::unique_ptr<CalendarLink> link;
    for (int run = 0; run < 3; ++run) {
        link.reset();
        defaults = std::make_unique<UserDefaults>(home.path() + QStringLiteral("/run%1/defaults.json").arg(run));
        events = std::make_unique<EventStore>(home.path() + QStringLiteral("/run%1/calendars").arg(run), bench.consents,
                                              QTimeZone::utc());
        linkDeps.events = events.get();
        linkDeps.store = [&store] { return &store; };
        link = std::make_unique<CalendarLink>(*defaults, linkDeps);
        const Pass first = measurePass(*link, [&] {
            link->setSettings(CalendarLink::Settings{CalendarLink::Mode::quellory, std::nullopt, true});
        });
        firstTimes.append(first.ms);
        firstStalls.append(first.longestStallMs);
        std::fprintf(stderr, "first pass %d: %.1f ms, longest stall %.1f ms (most work between two turns %.1f ms)\n",
                     run + 1, first.ms, first.longestStallMs, first.longestBusyMs);
    }

    QList<double> noops;
    for (int i = 0; i < 7; ++i)
        noops.append(measurePass(*link, [&] { link->sync(); }).ms);

    // Another program (khal, vdirsyncer) writes into another calendar before each pass.
    const QString other = events->rootFolder() + "/other";
    QDir().mkpath(other);
    QList<double> rechecks;
    for (int i = 0; i < 7; ++i) {
        QFile file(other + QStringLiteral("/e%1.ics").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:other-" + QByteArray::number(i)
                       + "\r\nSUMMARY:Lunch\r\nDTSTART;VALUE=DATE:20260310\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        file.close();
        rechecks.append(measurePass(*link, [&] { link->sync(); }).ms);
    }

    // The app starts again: its first pass reads every event file before it finds nothing to write.
    link = std::make_unique<CalendarLink>(*defaults, linkDeps);
    const Pass restart = measurePass(*link, [&] { link->sync(); });

    std::printf("calendar_first_pass_10000_ms: %.1f\n", median(firstTimes));
    std::printf("calendar_first_pass_10000_max_stall_ms: %.1f\n", median(firstStalls));
    std::printf("calendar_noop_pass_10000_ms: %.1f\n", median(noops));
    std::printf("calendar_recheck_pass_10000_ms: %.1f\n", median(rechecks));
    std::printf("calendar_restart_pass_10000_ms: %.1f\n", restart.ms);
    std::printf("calendar_restart_pass_10000_max_stall_ms: %.1f\n", restart.longestStallMs);
    std::fflush(stdout);
    const QString own = events->rootFolder() + "/" + link->settings().calendarID.value_or(QString());
    std::fprintf(stderr, "people: %lld, event files: %lld, error: %s\n", static_cast<long long>(store.contacts().size()),
                 static_cast<long long>(QDir(own).entryList({QStringLiteral("*.ics")}, QDir::Files).size()),
                 qPrintable(link->lastError().value_or(QStringLiteral("none"))));
    return 0;
}
