#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class EventStore;
class PrivacyConsents;
class UserDefaults;

// One pass of the birthday calendar mirror, run away from the window on a thread of its own: it reads and
// writes the calendar folders through an event store of its own and keeps the mirror's record, saving it as
// it goes so that a pass cut short (a stop, a kill, a power cut) is taken up by the next one without doubles.
//
// The record: the event map (person -> event UID), all of whose events are in one calendar (the map's
// calendar), and the old events ("<calendar>/<UID>" -> person): events of the mirror that are to go, such as
// those left in the calendar it wrote to before. A person's old event goes once their event in the target
// calendar exists, so a stop at any point leaves everyone's event known somewhere, and never two for good.
//
// The record is a user-defaults file of its own beside the app's defaults ("calendar-events.json", the
// same keys): at 10,000 people it is a megabyte, which every change of any other setting would otherwise
// write again, and the pass writes it often without holding up the readers of the other settings. A record
// an earlier version kept in the app's defaults moves over at the first pass.
class CalendarPass {
public:
    static constexpr const char* mapKey = "calendarLink.events.v1";
    static constexpr const char* mapCalendarKey = "calendarLink.events.calendar.v1";
    static constexpr const char* oldEventsKey = "calendarLink.oldEvents.v1";
    // The form an earlier version kept old events in (person -> "<calendar>/<UID>"); read once and dropped.
    static constexpr const char* leftoversKey = "calendarLink.leftovers.v1";
    // The record is saved after this many changes within a pass, and at its end.
    static constexpr int progressBatch = 200;

    // A person's event as it should be.
    struct Person {
        QString id;
        QString name;
        QString title;
        QString notes;
        QDateTime start;
        std::optional<QString> url;
    };

    static constexpr const char* ownCalendarTitle = "Quellory Birthdays";

    struct Job {
        // The calendar to write to. With own, the app's own calendar: this one while it exists, else the
        // first titled as the own calendar, else a new one. Empty and not own (or a calendar that does not
        // exist): remove every event of the mirror.
        QString target;
        bool own = false;
        QList<Person> people; // in the store's order
        QList<int> alarms;
        QTimeZone zone;       // all-day events are read and written in it
        // Equal numbers: the people's events should be as for the last job, and the target's folder is
        // all that can have changed since.
        quint64 inputs = 0;
    };

    struct Result {
        std::optional<QString> ownCalendar;      // the own calendar, when it was found or made
        std::optional<QString> ownCalendarError; // "Couldn't make the calendar: …"
        bool removal = false;         // a pass without a target
        bool stopped = false;         // cut short by a stop request; the record holds what was done
        std::optional<QString> error; // the last failure of a pass with a target; absent when it had none
    };

    static constexpr const char* eventIdentifierPrefix = "quellory-birthday-";
    // The UID of the person's event: a pass that finds the person unmapped finds an event it made before
    // the map could be written.
    static QString eventIdentifierFor(const QString& contactID);

    // The record's file beside the app's defaults file.
    static QString recordFileBeside(const UserDefaults& defaults);

    // defaults: the app's defaults, where an earlier version kept the record. stopRequested is asked
    // between two people, on the pass's thread.
    CalendarPass(UserDefaults& defaults, QString recordFile, QString calendarsRoot, PrivacyConsents& consents,
                 std::function<bool()> stopRequested);
    ~CalendarPass();
    CalendarPass(const CalendarPass&) = delete;
    CalendarPass& operator=(const CalendarPass&) = delete;

    // One pass; passes run one at a time, on any one thread at a time.
    Result run(const Job& job);
    // Makes a running pass stop at its next safe point, and every later one at once. Any thread.
    void stop();

    // Whether the record may name events of the mirror (to be removed while the mirror is off): true until
    // a pass has read it. Any thread.
    bool mayHaveRecordedEvents() const { return m_mayHaveEvents.load(); }
    // The UIDs of every event the record names, for the finder to leave out. Any thread.
    QSet<QString> recordedEventIdentifiers() const;

private:
    struct Record {
        QMap<QString, QString> map;
        QString mapCalendar;
        QMap<QString, QString> oldEvents;
        friend bool operator==(const Record&, const Record&) = default;
    };
    enum class Removal { removed, gone, failed };
    struct Old;

    EventStore& events();
    UserDefaults& recordStore();
    static Record readRecord(const UserDefaults& store);
    void loadRecord();
    void saveRecord();
    bool stopNow() const;
    Removal remove(const QString& identifier, const QString& calendar, QString* failure = nullptr);
    Result removeAll();
    Result mirror(const Job& job, const QString& here);
    // The calendar a job writes to, as its rules say; making the own one when there is none.
    std::optional<QString> targetOf(const Job& job, Result& result);

    UserDefaults& m_defaults;
    QString m_recordFile;
    QString m_root;
    PrivacyConsents& m_consents;
    std::function<bool()> m_stopRequested;
    std::atomic_bool m_stop = false;
    std::atomic_bool m_mayHaveEvents = true;
    QTimeZone m_zone;
    std::unique_ptr<EventStore> m_events;
    std::unique_ptr<UserDefaults> m_recordStore;
    // The record as last read or saved.
    std::optional<Record> m_record;
    Record m_saved;
    mutable QMutex m_savedMutex; // m_saved is also read by the finder, on other threads
    // Calendars whose unfinished writes of an earlier run were cleared.
    QSet<QString> m_cleaned;
    // What the last complete pass without a failure worked from: a job with the same inputs and target,
    // whose folder is unchanged, has nothing to do.
    struct Quiet {
        QString target;
        quint64 inputs = 0;
        quint64 changes = 0;
    };
    std::optional<Quiet> m_quiet;
};
