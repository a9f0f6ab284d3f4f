#pragma once

#include "model/BirthdayContact.h"
#include "model/ContactOverride.h"
#include "model/LocalBirthday.h"
#include "model/SendTime.h"
#include "model/RawContact.h"
#include "platform/EventCalendar.h"
#include "store/BirthdayMirror.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class AppStore;
class Calendar;
struct CalendarEvent;
class EventStore;
class UserDefaults;

// The birthday calendar mirror: one yearly all-day event per person of the store, in the app's own calendar
// "Quellory Birthdays" or one the user picked, with an optional reminder the day before. It only ever
// touches events it made itself and still knows by identifier (the event map); every other event is left
// alone. The store restarts it 2 seconds after the last of a burst of schedule changes; a change of its
// own settings runs a pass at once.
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
    static constexpr const char* mapKey = "calendarLink.events.v1";
    // The calendar the events of the map are in, so a copy of one elsewhere (an import keeps the UID) is
    // never taken for it.
    static constexpr const char* mapCalendarKey = "calendarLink.events.calendar.v1";
    // Events left in a calendar the mirror no longer writes to (it turned read-only), removed as soon as
    // it can: contact identifier to "<calendar>/<event identifier>".
    static constexpr const char* leftoversKey = "calendarLink.leftovers.v1";
    static constexpr const char* ownCalendarTitle = "Quellory Birthdays";
    // 15 hours before the all-day event's local midnight: 09:00 on the day before.
    static constexpr int dayBeforeAlarmOffset = -54000;

    struct Dependencies {
        EventStore* events = nullptr;       // no calendars at all without one
        std::function<AppStore*()> store;   // the people to mirror, their times, the user's calendar and now
        // Asked between two people: true stops the pass there with the map saved (the app is quitting).
        std::function<bool()> stopRequested;
    };

    // The UID of the person's event: a pass that finds the person unmapped finds an event it made before
    // the map could be written.
    static QString eventIdentifierFor(const QString& contactID);
    // The map is saved after this many changes within a pass, and at its end.
    static constexpr int progressBatch = 200;

    // Loads its settings from the user defaults; the defaults apply when nothing readable is stored.
    CalendarLink(UserDefaults& defaults, Dependencies dependencies, QObject* parent = nullptr);
    // Without calendars: a mirror whose passes find no access.
    explicit CalendarLink(UserDefaults& defaults, QObject* parent = nullptr);
    static CalendarLink& shared();

    const Settings& settings() const { return m_settings; }
    bool mirrorsBirthdays() const override { return m_settings.mode != Mode::off; }
    // Saves the settings and, when they changed, runs a pass at once.
    void setSettings(const Settings& settings);

    const QList<EventCalendar>& calendars() const { return m_calendars; }
    bool hasAccess() const { return m_hasAccess; }
    // Reads the access again (it can be withdrawn at any time); whether it is granted.
    bool checkAccess();
    const std::optional<QString>& lastError() const { return m_lastError; }

    // One mirror pass over the store's people.
    void sync() override;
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

private:
    std::optional<EventCalendar> targetCalendar();
    // Removes every mapped event; entries whose event could not be removed stay, so a later pass retries.
    void removeMappedEvents(QMap<QString, QString>& map);
    enum class Removal { removed, gone, failed };
    Removal removeOwnEvent(const QString& identifier, const QString& calendar);
    std::optional<QString> mapCalendar() const;
    void writeMap(const QMap<QString, QString>& map, const std::optional<QString>& calendar);
    QMap<QString, QString> readLeftovers() const;
    void writeLeftovers(const QMap<QString, QString>& leftovers);
    bool stopRequested() const;
    QSet<QString> ownEventIdentifiers() const;
    QSet<QString> calendarsNotSearched() const;
    static QMap<QString, LocalBirthday> search(const QList<CalendarEvent>& events, const Calendar& calendar,
                                               const QSet<QString>& ownEvents, const QSet<QString>& skippedCalendars,
                                               const QList<RawContact>& contacts);
    void saveSettings();
    void storeSettingsQuietly(const Settings& settings);
    QMap<QString, QString> readMap() const;
    void writeMap(const QMap<QString, QString>& map);
    void setLastError(std::optional<QString> error);
    bool fullAccess() const;

    UserDefaults& m_defaults;
    Dependencies m_deps;
    Settings m_settings;
    QList<EventCalendar> m_calendars;
    bool m_hasAccess = false;
    std::optional<QString> m_lastError;
    mutable std::optional<QMap<QString, QString>> m_mapCache;
    // What the last complete pass without a failure worked from. A pass that finds all of it unchanged,
    // and the calendar folders unchanged, has nothing to do.
    struct PassInputs {
        QList<BirthdayContact> contacts; // held, so the store's list is compared by identity
        QMap<QString, ContactOverride> overrides;
        QSet<QString> familyIDs;
        SendTime defaultTime;
        bool includeNewContacts = true;
        QByteArray zone;
        QString locale;
        std::optional<qint64> year;
        Settings settings;
        QString target;
        quint64 calendarChanges = 0;
        bool same(const PassInputs& other) const;
    };
    std::optional<PassInputs> m_lastQuietPass;
};

QString rawValue(CalendarLink::Mode mode);
std::optional<CalendarLink::Mode> calendarLinkModeFromRaw(const QString& raw);
