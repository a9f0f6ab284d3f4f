// Time of the birthday list's work over 10,000 people whose birthdays are spread over the year, some with
// texts switched off or their own message, and 200 contacts without a birthday. Prints the median of
// repeated runs:
//   birthday_list_10000_ms    every section of the list built from the store (a rebuild after a change)
//   birthday_search_10000_ms  the list built for one more search keystroke

#include "model/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/PrivacyConsents.h"
#include "platform/UserDefaults.h"
#include "screens/birthdays/BirthdayListPresenter.h"
#include "store/AppStore.h"
#include "calendar/CalendarLink.h"
#include "family/FamilyShare.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Runs the work the given number of times, timing each run alone. It stores the count from the
// last run in shown and returns the middle time after sorting. With 51 runs that is the 26th
// fastest, so a few slow runs caused by the machine do not move it. The runs count must be at
// least one, because at() on an empty list has no element.
double medianMs(int runs, const std::function<qsizetype()>& work, qsizetype* shown)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        *shown = work();
        times.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// Counts only the today section and the people under each month, so the number says how many
// people the build placed in those sections.
qsizetype listed(const BirthdayListPresenter::Content& content)
{
    qsizetype count = content.today.size();
    for (const BirthdayListPresenter::Month& month : content.months)
        count += month.people.size();
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    // Every home and data variable points into the temporary directory, so the store and settings
    // files the app writes land there and go away with it.
    QTemporaryDir home;
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        qputenv(variable, home.path().toUtf8());
    // The platform variable is set before QApplication is constructed, so it takes effect without
    // a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // A fixed clock keeps "today" and the order of the months the same on every run.
    FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(12, 0), QTimeZone::utc()));
    const Calendar calendar(QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates));
    KeyValueStore kvs(home.path() + "/kvs.json");
    PrivacyConsents consents(home.path() + "/privacy.json");
    consents.setContactsStatus(ContactsAuthorization::authorized);
    UserDefaults defaults(home.path() + "/defaults.json");
    CalendarLink link(defaults);
    FamilyShare family;

    ContactsService::Fetched fetched;
    // There are 10,200 cards: the first 10,000 get a birthday and the last 200 do not. Dates are
    // spread with i % 366 from the start of 2024, a leap year, so 29 February is included (i = 59)
    // and each day gets 27 or 28 people.
    for (int i = 0; i < 10200; ++i) {
        RawContact contact;
        contact.id = QStringLiteral("person-%1").arg(i);
        contact.fullName = QStringLiteral("Përson %1 Example").arg(i);
        contact.givenName = QStringLiteral("Përson");
        if (i < 10000) {
            const QDate day = QDate(2024, 1, 1).addDays(i % 366);
            contact.birthday = DateComponents{1950 + i % 50, day.month(), day.day()};
        }
        contact.phones = {{QStringLiteral("mobile"), QStringLiteral("+1 (556) %1").arg(1000000 + i)}};
        contact.containerID = QStringLiteral("local");
        fetched.contacts.append(contact);
    }

    AppStore::Dependencies deps;
    deps.clock = &clock;
    deps.calendar = [&calendar] { return calendar; };
    deps.stateFilePath = home.path() + "/state.json";
    deps.keyValueStore = &kvs;
    deps.consents = &consents;
    // No contacts service is given. readContacts answers at once with the prepared list, so the
    // refresh reads these cards and no address book.
    deps.contactsService = []() -> ContactsService* { return nullptr; };
    deps.calendarLink = [&link]() -> CalendarLink* { return &link; };
    deps.familyShare = [&family] { return &family; };
    deps.readContacts = [&fetched](std::optional<QSet<QString>>) { return QtFuture::makeReadyFuture(fetched); };
    AppStore store(deps);
    QMap<QString, ContactOverride> overrides;
    // Every 50th person gets an override, which is 200 in all. Multiples of 100 (0, 100, …) have
    // texts switched off, and the others (50, 150, …) get a custom message.
    for (int i = 0; i < 10000; i += 50) {
        ContactOverride custom;
        if (i % 100 == 0)
            custom.enabled = false;
        else
            custom.customMessage = QStringLiteral("Happy birthday {first}!");
        overrides.insert(QStringLiteral("person-%1").arg(i), custom);
    }
    store.setOverrides(overrides);
    QFuture<void> refreshed = store.refresh();
    // The event loop is pumped until the refresh future finishes. One more turn then lets events
    // posted as it finished run before timing starts.
    while (!refreshed.isFinished())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    BirthdayListPresenter presenter(store, {});
    qsizetype all = 0;
    qsizetype found = 0;
    // An empty search builds every section.
    const double build = medianMs(51, [&] { return listed(presenter.build(QString())); }, &all);
    // This untimed build means the first timed search follows a shorter query, as typing would.
    presenter.build(QStringLiteral("përson 12")); // the keystroke before
    const double search = medianMs(51, [&] { return listed(presenter.build(QStringLiteral("person 123"))); }, &found);
    // Timings go to stdout and counts to stderr, so stdout holds only the named result lines.
    std::printf("birthday_list_10000_ms: %.3f\n", build);
    std::printf("birthday_search_10000_ms: %.3f\n", search);
    std::fflush(stdout);
    std::fprintf(stderr, "people: %lld listed, %lld found by the search\n", static_cast<long long>(all),
                 static_cast<long long>(found));
    return 0;
}
