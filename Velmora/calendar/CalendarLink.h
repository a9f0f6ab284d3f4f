#pragma once

#include "calendar/CalendarPass.h"
#include "model/BirthdayContact.h"
#include "model/Calendar.h"
#include "model/ContactOverride.h"
#include "model/LocalBirthday.h"
#include "model/SendTime.h"
#include "model/RawContact.h"
#include "platform/EventCalendar.h"
#include "store/BirthdayMirror.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class AppStore;
class Calendar;
struct CalendarEvent;
class EventStore;
class UserDefaults;

// The birthday calendar mirror: one yearly all-day event per person of the store, in the app's own calendar
// "Quellory Birthdays" or one the user picked, with an optional reminder the day before. It only ever
// touches events it made itself and still knows by identifier (its record); every other event is left
// alone. The store restarts it 2 seconds after the last of a burst of schedule changes; a change of its
// own settings runs a pass at once. A pass works out here what every event should be and writes the
// calendar folders on a thread of its own (CalendarPass), so the window never waits for the files; a pass
// asked for while one runs follows it.
class CalendarLink : public QObject, public BirthdayMirror {
    Q_OBJECT

public:
    enum class Mode { off, quellory, existing };

    struct Settings {
        Mode mode = Mode::off;
        std::optional<QString> calendarID;
        bool remindDayBefore = true;

        QByteArray encoded() const;
        // Absent when the data is not a complete record (a missing key, a wrong type, an unknown mode).
        static std::optional<Settings> decode(const QByteArray& data);
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    static constexpr const char* key = "calendarLink.v1";
    // The record of the mirror's events: in a defaults file of its own (CalendarPass::recordFileBeside).
    static constexpr const char* mapKey = CalendarPass::mapKey;
    // The calendar the events of the map are in, so a copy of one elsewhere (an import keeps the UID) is
    // never taken for it.
    static constexpr const char* mapCalendarKey = CalendarPass::mapCalendarKey;
    // Events of the mirror still to remove, such as those left in a calendar it no longer writes to.
    static constexpr const char* oldEventsKey = CalendarPass::oldEventsKey;
    static constexpr const char* ownCalendarTitle = CalendarPass::ownCalendarTitle;
    // 15 hours before the all-day event's local midnight: 09:00 on the day before.
    static constexpr int dayBeforeAlarmOffset = -54000;

    struct Dependencies {
        EventStore* events = nullptr;       // no calendars at all without one
        std::function<AppStore*()> store;   // the people to mirror, their times, the user's calendar and now
        // Asked between two people, on the pass's thread: true stops the pass there with its record saved
        // (the app is quitting).
        std::function<bool()> stopRequested;
        // How long one slice of working out the people's events may hold the window.
        qint64 sliceBudgetMs = 5;
    };

    static QString eventIdentifierFor(const QString& contactID) { return CalendarPass::eventIdentifierFor(contactID); }

    // Loads its settings from the user defaults; the defaults apply when nothing readable is stored.
    CalendarLink(UserDefaults& defaults, Dependencies dependencies, QObject* parent = nullptr);
    // Without calendars: a mirror whose passes find no access.
    explicit CalendarLink(UserDefaults& defaults, QObject* parent = nullptr);
    // Stops a running pass at its next safe point and waits for it.
    ~CalendarLink() override;
    static CalendarLink& shared();

    const Settings& settings() const { return m_settings; }
    // While on, and while off with events of the mirror still recorded (an Off cut short by a kill or
    // refused by a read-only calendar is finished by the store's next pass).
    bool mirrorsBirthdays() const override;
    // Saves the settings and, when they changed, runs a pass at once.
    void setSettings(const Settings& settings);

    const QList<EventCalendar>& calendars() const { return m_calendars; }
    bool hasAccess() const { return m_hasAccess; }
    // Reads the access again (it can be withdrawn at any time); whether it is granted.
    bool checkAccess();
    const std::optional<QString>& lastError() const { return m_lastError; }

    // Starts one mirror pass over the store's people (after the running one, if any).
    void sync() override;
    // Whether a pass runs or is to follow the running one.
    bool isSyncing() const { return m_passRunning; }
    // Stops the running pass at its next safe point, waits for it and starts no other (the app quits).
    void stopPasses();
    // Asks for full access to calendar events; whether it was granted.
    virtual QFuture<bool> requestAccess();
    // The calendars the user may pick: writable, not the app's own title, by source title then title.
    void refreshCalendars();
    // A suggested birthday (month and day) per contact that a birthday event of the coming year names:
    // the name must stand beside the birthday word as whole words ("Ann's birthday", "🎂 Ann Lee (1990)",
    // "Geburtstag Ann"); holiday calendars and public holidays ("Queen's Birthday") are not read.
    virtual QMap<QString, LocalBirthday> findBirthdays(const QList<RawContact>& contacts) const;
    // The same, read off the GUI thread: a calendar file can cost a moment. Answers on a worker thread.
    QFuture<QMap<QString, LocalBirthday>> findBirthdaysInBackground(const QList<RawContact>& contacts);

signals:
    // After settings, calendars, hasAccess or lastError changed.
    void changed();
    void settingsChanged();
    // After a pass ended, its result applied; none follows it.
    void syncFinished();

private:
    QSet<QString> ownEventIdentifiers() const;
    QSet<QString> calendarsNotSearched() const;
    void saveSettings();
    void storeSettingsQuietly(const Settings& settings);
    void setLastError(std::optional<QString> error);
    bool fullAccess() const;
    void startPass(CalendarPass::Job job);
    void finishPass(const CalendarPass::Result& result);
    void buildPeople();

    UserDefaults& m_defaults;
    Dependencies m_deps;
    Settings m_settings;
    QList<EventCalendar> m_calendars;
    bool m_hasAccess = false;
    std::optional<QString> m_lastError;
    std::shared_ptr<CalendarPass> m_pass;
    QThreadPool m_pool; // one thread: settings writes and passes run one after another
    bool m_passRunning = false;
    bool m_passAgain = false;
    bool m_stopped = false;
    // What the people's events were last worked out from. The list is held, so the store's list is
    // compared by identity.
    struct PassInputs {
        QList<BirthdayContact> contacts;
        QMap<QString, ContactOverride> overrides;
        QSet<QString> familyIDs;
        SendTime defaultTime;
        bool includeNewContacts = true;
        QByteArray zone;
        QString locale;
        std::optional<qint64> year;
        QList<int> alarms;
        friend bool operator==(const PassInputs& a, const PassInputs& b)
        {
            return a.contacts.constData() == b.contacts.constData() && a.contacts.size() == b.contacts.size()
                   && a.overrides == b.overrides && a.familyIDs == b.familyIDs && a.defaultTime == b.defaultTime
                   && a.includeNewContacts == b.includeNewContacts && a.zone == b.zone && a.locale == b.locale
                   && a.year == b.year && a.alarms == b.alarms;
        }
    };
    PassInputs inputsOf(const AppStore& store) const;
    std::optional<PassInputs> m_lastInputs;
    QList<CalendarPass::Person> m_people;
    quint64 m_inputsVersion = 0;
    // The people's events being worked out, slice by slice, for the job to follow.
    struct Building {
        PassInputs inputs;
        CalendarPass::Job job;
        Calendar calendar;
        QDateTime now;
        QList<CalendarPass::Person> people;
        qsizetype next = 0;
        QHash<qint64, std::optional<QDateTime>> starts; // a start per birthday day
        QHash<SendTime, QString> times;                 // a time text per send time
    };
    std::optional<Building> m_building;
};

QString rawValue(CalendarLink::Mode mode);
std::optional<CalendarLink::Mode> calendarLinkModeFromRaw(const QString& raw);
