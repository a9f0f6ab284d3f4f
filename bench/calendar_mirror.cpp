// Time of the birthday calendar mirror over 10,000 people with birthdays, written to a calendar folder:
//   calendar_first_pass_10000_ms  the first pass into the app's own calendar (every event is made)
//   calendar_noop_pass_10000_ms   a pass with nothing changed (median of repeated runs)
//   calendar_recheck_pass_10000_ms a pass after another program changed another calendar: every person is
//                                  checked, nothing is written (median)

#include "BenchStore.h"

#include "calendar/CalendarLink.h"
#include "platform/EventStore.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    BenchStore bench(home.path(), QDateTime(QDate(2026, 3, 5), QTime(12, 0), QTimeZone::utc()));
    bench.consents.setCalendarsStatus(CalendarAuthorization::fullAccess);
    UserDefaults defaults(home.path() + "/defaults.json");
    EventStore events(home.path() + "/calendars", bench.consents, QTimeZone::utc());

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

    CalendarLink::Dependencies linkDeps;
    linkDeps.events = &events;
    linkDeps.store = [&store] { return &store; };
    CalendarLink link(defaults, linkDeps);

    QElapsedTimer timer;
    timer.start();
    link.setSettings(CalendarLink::Settings{CalendarLink::Mode::quellory, std::nullopt, true});
    const double first = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    QList<double> noops;
    for (int i = 0; i < 7; ++i) {
        timer.restart();
        link.sync();
        noops.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(noops.begin(), noops.end());

    // Another program (khal, vdirsyncer) writes into another calendar before each pass.
    const QString other = home.path() + "/calendars/other";
    QDir().mkpath(other);
    QList<double> rechecks;
    for (int i = 0; i < 7; ++i) {
        QFile file(other + QStringLiteral("/e%1.ics").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:other-" + QByteArray::number(i)
                       + "\r\nSUMMARY:Lunch\r\nDTSTART;VALUE=DATE:20260310\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        file.close();
        timer.restart();
        link.sync();
        rechecks.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(rechecks.begin(), rechecks.end());

    std::printf("calendar_first_pass_10000_ms: %.1f\n", first);
    std::printf("calendar_noop_pass_10000_ms: %.1f\n", noops.at(noops.size() / 2));
    std::printf("calendar_recheck_pass_10000_ms: %.1f\n", rechecks.at(rechecks.size() / 2));
    std::fflush(stdout);
    const QString own = home.path() + "/calendars/" + link.settings().calendarID.value_or(QString());
    std::fprintf(stderr, "people: %lld, event files: %lld, error: %s\n", static_cast<long long>(store.contacts().size()),
                 static_cast<long long>(QDir(own).entryList({QStringLiteral("*.ics")}, QDir::Files).size()),
                 qPrintable(link.lastError().value_or(QStringLiteral("none"))));
    return 0;
}
