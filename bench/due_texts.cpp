// Time of one send pass's dueTexts over 10,000 people whose birthdays are spread over the year, with every
// holiday and anniversaries turned on. Prints the median of repeated runs:
//   due_texts_10000_ms          on an ordinary day (a few birthdays, holidays checked but not today)
//   due_texts_10000_holiday_ms  on Christmas, with everyone in a group that gets the Christmas text

#include "BenchStore.h"
#include "model/Holiday.h"
#include "store/AppStore.h"
#include "store/GroupMembership.h"
#include "store/HolidaySettingsSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>

namespace {

// Every id placed in ids is a family member, and every other group is empty. The refresh does
// nothing, so the set filled in main stays as it is.
class EveryoneInFamily : public GroupMembership {
public:
    QSet<QString> ids;
    QSet<QString> members(PersonGroup group) const override
    {
        return group == PersonGroup::family ? ids : QSet<QString>();
    }
    void refreshFromGroups() override {}
};

// The id is matched against the anniversary and then every holiday, with a later match winning. An
// unknown id gets no setting. A known one is on, with its default message, sent at 10:00 to family
// and friends.
class EveryHolidayOn : public HolidaySettingsSource {
public:
    std::optional<HolidaySetting> storedSetting(const QString& holidayID) const override
    {
        const Holiday* holiday = holidayID == Holiday::anniversary().id ? &Holiday::anniversary() : nullptr;
        for (const Holiday& candidate : Holiday::all()) {
            if (candidate.id == holidayID)
                holiday = &candidate;
        }
        if (!holiday)
            return std::nullopt;
        return HolidaySetting{true, holiday->defaultMessage, SendTime{10, 0},
                              QSet<PersonGroup>{PersonGroup::family, PersonGroup::friends}};
    }
};

// Only dueTexts is timed. count keeps the size from the last run, and the middle of the sorted
// times is returned.
double medianMs(AppStore& store, const QDateTime& at, int runs, qsizetype* count)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QList<AppStore::DueText> texts = store.dueTexts(at);
        times.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        *count = texts.size();
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QCoreApplication app(argc, argv);
    BenchStore bench(home.path(), QDateTime(QDate(2026, 3, 5), QTime(12, 0), QTimeZone::utc()));
    EveryoneInFamily groups;
    EveryHolidayOn holidays;

    // Birthdays are spread with i % 365 over 2025, which has no 29 February. 10,000 = 27 × 365 +
    // 145, so the first 145 days of the year get 28 people and the rest 27.
    for (int i = 0; i < 10000; ++i) {
        RawContact contact;
        contact.id = QStringLiteral("person-%1").arg(i);
        contact.fullName = QStringLiteral("Person %1 Example").arg(i);
        contact.givenName = QStringLiteral("Person");
        const QDate day = QDate(2025, 1, 1).addDays(i % 365);
        contact.birthday = DateComponents{1950 + i % 50, day.month(), day.day()};
        contact.phones = {{QStringLiteral("home"), QStringLiteral("+1 (555) %1").arg(1000000 + i)},
                          {QStringLiteral("mobile"), QStringLiteral("+1 (556) %1").arg(1000000 + i)}};
        contact.containerID = QStringLiteral("local");
        // Every tenth person has a yearless anniversary in the birthday's month, on day (d % 28) +
        // 1. Day 28 gives 1 and day 31 gives 4, so the day stays within 1–28.
        if (i % 10 == 0)
            contact.anniversary = DateComponents{std::nullopt, day.month(), (day.day() % 28) + 1};
        bench.fetched.contacts.append(contact);
        // Everyone is in family, which the Christmas setting sends to.
        groups.ids.insert(contact.id);
    }

    // The bench defaults are kept except for groups and holiday settings, which use the stubs
    // above.
    AppStore::Dependencies deps = bench.dependencies();
    deps.groups = [&groups]() -> GroupMembership* { return &groups; };
    deps.holidaySettings = [&holidays]() -> HolidaySettingsSource* { return &holidays; };
    AppStore store(deps);
    BenchStore::refresh(store);

    qsizetype ordinaryCount = 0;
    qsizetype holidayCount = 0;
    // The ordinary day is the clock's fixed now. Christmas gets fewer runs (11).
    const double ordinary = medianMs(store, bench.clock.now(), 51, &ordinaryCount);
    const double christmas =
        medianMs(store, QDateTime(QDate(2026, 12, 25), QTime(12, 0), QTimeZone::utc()), 11, &holidayCount);
    std::printf("due_texts_10000_ms: %.3f\n", ordinary);
    std::printf("due_texts_10000_holiday_ms: %.3f\n", christmas);
    std::fflush(stdout);
    // Counts go to stderr, so stdout holds only the two timing lines.
    std::fprintf(stderr, "people: %lld, texts due: %lld ordinary day, %lld on Christmas\n",
                 static_cast<long long>(store.contacts().size()), static_cast<long long>(ordinaryCount),
                 static_cast<long long>(holidayCount));
    return 0;
}
