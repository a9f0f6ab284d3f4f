#pragma once

#include "model/LocalBirthday.h"
#include "model/RawContact.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <optional>

class UserDefaults;

// The birthday calendar mirror. The store reads its mode and restarts it after changes.
class CalendarLink : public QObject {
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

    // Loads its settings from the user defaults; the defaults apply when nothing readable is stored.
    explicit CalendarLink(UserDefaults& defaults, QObject* parent = nullptr);
    static CalendarLink& shared();

    const Settings& settings() const { return m_settings; }
    // Mirrors the store's people into the target calendar.
    virtual void sync();
    // Asks for full access to calendar events; answers whether it was granted.
    virtual QFuture<bool> requestAccess();
    // Birthdays found in the calendars' events for these contacts, by contact identifier; never a year.
    virtual QMap<QString, LocalBirthday> findBirthdays(const QList<RawContact>& contacts) const;

signals:
    void settingsChanged();

private:
    UserDefaults& m_defaults;
    Settings m_settings;
};

QString rawValue(CalendarLink::Mode mode);
std::optional<CalendarLink::Mode> calendarLinkModeFromRaw(const QString& raw);
