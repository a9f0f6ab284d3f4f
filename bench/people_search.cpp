// Time of a search keystroke on the two screens that list people to pick, over 10,000 people, with the
// screen shown (offscreen) and drawn. Prints the median of repeated runs:
//   add_birthdays_search_10000_ms  Add Birthdays, 10,000 contacts with a phone and no birthday
//   add_to_family_search_10000_ms  the add-to-family sheet, 10,000 contacts with a birthday and a phone
//   add_to_family_open_10000_ms    opening that sheet (its list built and drawn)
//   *_clear_10000_ms               the keystroke that empties the search, so everyone is listed again

#include "BenchStore.h"
#include "calendar/CalendarLink.h"
#include "platform/UserDefaults.h"
#include "screens/birthdays/AddBirthdaysView.h"
#include "screens/family/AddToFamilyView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Returns only the median that measure reports over the given number of runs. Each call site's
// before puts the search field back at a known text, so every measured keystroke makes the same
// change.
double medianMs(int runs, const std::function<void()>& before, const std::function<void()>& work)
{
    return measure(runs, before, work).median;
}

// Types into a search field and lets the screen draw what the keystroke changed.
void typeAndDraw(QLineEdit* search, QListView* list, const QString& text)
{
    // setText filters at once through the field's signals. processEvents then runs whatever the
    // view queued in response. repaint draws the viewport synchronously rather than scheduling an
    // update, so drawing counts in the time. Painting comes last so it shows the list as the
    // keystroke left it.
    search->setText(text);
    QCoreApplication::processEvents();
    list->viewport()->repaint();
}

// Builds 10,000 contacts, each with one mobile number, for example i = 5 gives "+1 (556) 1000005".
// With withBirthdays false no contact has a birthday, which is what Add Birthdays lists. With it
// true every contact has one.
ContactsService::Fetched people(bool withBirthdays)
{
    ContactsService::Fetched fetched;
    for (int i = 0; i < 10000; ++i) {
        RawContact contact;
        contact.id = QStringLiteral("person-%1").arg(i);
        contact.fullName = QStringLiteral("Përson %1 Example").arg(i);
        contact.givenName = QStringLiteral("Përson");
        if (withBirthdays) {
            // 2024 is a leap year, so i % 366 reaches every day from January 1 to December 31. For
            // example, i = 400 gives 34, which is February 4, with year 1950 + 400 % 50 = 1950.
            const QDate day = QDate(2024, 1, 1).addDays(i % 366);
            contact.birthday = DateComponents{1950 + i % 50, day.month(), day.day()};
        }
        contact.phones = {{QStringLiteral("mobile"), QStringLiteral("+1 (556) %1").arg(1000000 + i)}};
        contact.containerID = QStringLiteral("local");
        fetched.contacts.append(contact);
    }
    return fetched;
}

} // namespace

int main(int argc, char** argv)
{
    // Made before the application object, like the other benches.
    BenchHome home;
    // Must be set before QApplication is constructed, because the platform plugin is chosen then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A fixed noon-UTC time for the bench store.
    const QDateTime now(QDate(2026, 3, 5), QTime(12, 0), QTimeZone::utc());
    constexpr int runs = 21;

    double addBirthdays = 0;
    double addBirthdaysClear = 0;
    {
        // Each screen gets its own subfolder and scope, so one screen's store and files are gone
        // before the next screen is built.
        BenchStore bench(home.path() + "/birthdays", now);
        bench.fetched = people(false);
        AppStore store(bench.dependencies());
        // Loads the fetched contacts into the store before the view exists, so the view starts
        // with all 10,000.
        BenchStore::refresh(store);
        UserDefaults defaults(home.path() + "/birthdays/defaults.json");
        CalendarLink link(defaults);
        AddBirthdaysView view(store, link, bench.consents);
        view.resize(900, 680);
        view.show();
        // Lets the first layout and paint finish so they are not counted in the first keystroke.
        QCoreApplication::processEvents();
        auto* search = view.findChild<QLineEdit*>(QStringLiteral("search"));
        // Measures the keystroke that goes from "përson 12" to "person 123".
        addBirthdays = medianMs(
            runs, [&] { typeAndDraw(search, view.list(), QStringLiteral("përson 12")); },
            [&] { typeAndDraw(search, view.list(), QStringLiteral("person 123")); });
        // Measures the keystroke that goes from "p" to empty, after which everyone is listed
        // again.
        addBirthdaysClear = medianMs(
            runs, [&] { typeAndDraw(search, view.list(), QStringLiteral("p")); },
            [&] { typeAndDraw(search, view.list(), QString()); });
        // Not timed. It only feeds the stderr line, which compares the people the store holds with
        // the rows shown.
        typeAndDraw(search, view.list(), QStringLiteral("person 123"));
        std::fprintf(stderr, "Add Birthdays: %lld people, %d listed after the keystroke\n",
                     static_cast<long long>(store.missingBirthdays().size()), view.list()->model()->rowCount());
    }

    double family = 0;
    double familyClear = 0;
    double open = 0;
    {
        BenchStore bench(home.path() + "/family", now);
        bench.fetched = people(true);
        AppStore store(bench.dependencies());
        BenchStore::refresh(store);
        UserDefaults defaults(home.path() + "/family/defaults.json");
        // The sheet is a local of the lambda, so each run builds, shows and draws a new one. It is
        // destroyed as the lambda returns, which puts its teardown inside the work as well.
        open = medianMs(5, [] {}, [&] {
            AddToFamilyView sheet(bench.family, store, defaults);
            sheet.resize(420, 560);
            sheet.show();
            QCoreApplication::processEvents();
            sheet.list()->viewport()->repaint();
        });
        // A separate sheet, kept open for the keystroke measurements.
        AddToFamilyView sheet(bench.family, store, defaults);
        sheet.resize(420, 560);
        sheet.show();
        QCoreApplication::processEvents();
        family = medianMs(
            runs, [&] { typeAndDraw(sheet.searchField(), sheet.list(), QStringLiteral("përson 12")); },
            [&] { typeAndDraw(sheet.searchField(), sheet.list(), QStringLiteral("person 123")); });
        familyClear = medianMs(
            runs, [&] { typeAndDraw(sheet.searchField(), sheet.list(), QStringLiteral("p")); },
            [&] { typeAndDraw(sheet.searchField(), sheet.list(), QString()); });
        typeAndDraw(sheet.searchField(), sheet.list(), QStringLiteral("person 123"));
        std::fprintf(stderr, "add to family: %lld people, %d listed after the keystroke\n",
                     static_cast<long long>(store.contacts().size()), sheet.list()->model()->rowCount());
    }

    // Results go to stdout only after both screens are done. Diagnostics go to stderr, so stdout
    // holds just the metric lines.
    std::printf("add_birthdays_search_10000_ms: %.3f\n", addBirthdays);
    std::printf("add_to_family_search_10000_ms: %.3f\n", family);
    std::printf("add_to_family_open_10000_ms: %.3f\n", open);
    std::printf("add_birthdays_clear_10000_ms: %.3f\n", addBirthdaysClear);
    std::printf("add_to_family_clear_10000_ms: %.3f\n", familyClear);
    std::fflush(stdout);
    return 0;
}
