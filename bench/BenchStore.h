#pragma once

// What the store benchmarks share: a temporary home for HOME and the XDG folders (made before the
// application object, so nothing reaches the real home), and the pieces of a store in it on a fixed clock
// and a UTC calendar, with Contacts access granted and contacts read from `fetched`.

#include "family/FamilyShare.h"
#include "model/Calendar.h"
#include "model/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/PrivacyConsents.h"
#include "store/AppStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <functional>

class BenchHome {
public:
    BenchHome()
    {
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            qputenv(variable, m_dir.path().toUtf8());
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

struct BenchStore {
    BenchStore(const QString& home, const QDateTime& now)
        : home(home), clock(now), kvs(home + "/cloud/kvs.json"), consents(home + "/privacy.json")
    {
        consents.setContactsStatus(ContactsAuthorization::authorized);
    }

    AppStore::Dependencies dependencies()
    {
        AppStore::Dependencies deps;
        deps.clock = &clock;
        deps.calendar = [this] { return calendar; };
        deps.stateFilePath = home + "/state.json";
        deps.keyValueStore = &kvs;
        deps.consents = &consents;
        deps.contactsService = []() -> ContactsService* { return nullptr; };
        deps.calendarLink = []() -> BirthdayMirror* { return nullptr; };
        deps.familyShare = [this] { return &family; };
        deps.readContacts = [this](std::optional<QSet<QString>>) { return QtFuture::makeReadyFuture(fetched); };
        return deps;
    }

    // Reads `fetched` into the store and waits until the lists are built.
    static void refresh(AppStore& store)
    {
        QFuture<void> refreshed = store.refresh();
        while (!refreshed.isFinished())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QString home;
    FixedClock clock;
    Calendar calendar{QTimeZone::utc(), QLocale(QLocale::English, QLocale::UnitedStates)};
    KeyValueStore kvs;
    PrivacyConsents consents;
    FamilyShare family;
    ContactsService::Fetched fetched;
};

// `count` people with a mobile number each: the first `dueToday` have their birthday today, the others on
// the other days of the year.
inline QList<RawContact> birthdayPeople(int count, int dueToday, const QDate& today)
{
    QList<RawContact> people;
    people.reserve(count);
    for (int i = 0; i < count; ++i) {
        RawContact contact;
        contact.id = QStringLiteral("person-%1").arg(i);
        contact.fullName = QStringLiteral("Person %1 Example").arg(i);
        contact.givenName = QStringLiteral("Person");
        QDate day = i < dueToday ? today : QDate(2025, 1, 1).addDays(i % 365);
        if (i >= dueToday && day.month() == today.month() && day.day() == today.day())
            day = day.addDays(1);
        contact.birthday = DateComponents{1950 + i % 50, day.month(), day.day()};
        contact.phones = {{QStringLiteral("mobile"), QStringLiteral("+1 (555) %1").arg(1000000 + i)}};
        contact.containerID = QStringLiteral("local");
        people.append(contact);
    }
    return people;
}

// The median and the fastest of the runs: the synced writes of a pass take either a fraction of a
// millisecond or several, depending on what else the disk is doing, so the fastest shows the floor.
struct Times {
    double median = 0;
    double fastest = 0;
};

inline Times measure(int runs, const std::function<void()>& before, const std::function<void()>& work)
{
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        before();
        QElapsedTimer timer;
        timer.start();
        work();
        times.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times.at(times.size() / 2), times.first()};
}
