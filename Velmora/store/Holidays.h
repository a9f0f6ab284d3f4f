#pragma once

#include "model/Holiday.h"
#include "model/HolidaySetting.h"
#include "model/PersonGroup.h"
#include "model/RawContact.h"
#include "store/HolidaySettingsSource.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class AppStore;
class Clock;
class GroupMembership;
class KeyValueStore;
class UserDefaults;

// The user's choices per holiday (and for anniversaries), kept as one payload with one time stamp in the
// user defaults and in the key-value store shared by the user's devices; the payload changed last wins.
// Also answers who receives a holiday's texts. Main thread only.
class Holidays : public QObject, public HolidaySettingsSource {
    Q_OBJECT

public:
    // The stored and shared record. Entries of identifiers no holiday has are carried along unchanged.
    struct Payload {
        QMap<QString, HolidaySetting> settings;
        QDateTime updatedAt;

        QJsonObject toJson() const;
        static std::optional<Payload> fromJson(const QJsonValue& value, QString* error = nullptr);

        friend bool operator==(const Payload&, const Payload&) = default;
    };

    // Empty members fall back to the app's shared services. Providers are asked on use, so the store and
    // the groups may be created after this service.
    struct Dependencies {
        UserDefaults* userDefaults = nullptr;       // UserDefaults::standard()
        KeyValueStore* keyValueStore = nullptr;     // the shared key-value store
        const Clock* clock = nullptr;               // Clock::system()
        std::function<AppStore*()> store;           // AppStore::shared(); none: nobody is told of changes
        std::function<GroupMembership*()> groups;   // the groups service; none: nobody is in a group
    };

    static constexpr const char* key = "holidays.v1";

    explicit Holidays(Dependencies dependencies, QObject* parent = nullptr);

    // The app's instance; loads the payload from the user defaults when first used.
    static Holidays& shared();

    // The settings stored by this device or another; holidays without an entry use their default.
    const QMap<QString, HolidaySetting>& settings() const { return m_settings; }
    // When the held settings were last changed on any device; the distant past until then.
    QDateTime updatedAt() const { return m_updatedAt; }
    static QDateTime distantPast();

    // The stored setting for the holiday, else its default (off, its message, 10:00, its groups).
    HolidaySetting setting(const Holiday& holiday) const;
    static HolidaySetting defaultSetting(const Holiday& holiday);
    std::optional<HolidaySetting> storedSetting(const QString& holidayID) const override;

    // Who receives the holiday's texts among the contacts, by name: anniversaries go to everyone with an
    // anniversary and a phone; other holidays to the contacts with a phone whose group is one of the
    // setting's (whether the holiday is on is not looked at).
    QList<RawContact> recipients(const Holiday& holiday, const QList<RawContact>& contacts) const;

    // Pulls on every change other devices make to the key-value store, and once the store has read the
    // shared file.
    void startSync();
    // Takes the shared payload when it is strictly newer than the held settings.
    void pull();

    // Setters: change the holiday's whole setting (stored or default), stamp it now, store and share it,
    // then tell the central store and let it reschedule.
    void setEnabled(bool enabled, const Holiday& holiday);
    void toggleGroup(PersonGroup group, const Holiday& holiday);
    void setMessage(const QString& message, const Holiday& holiday);
    void resetMessage(const Holiday& holiday);
    void update(const Holiday& holiday, const std::function<void(HolidaySetting&)>& change);

signals:
    // settings (and updatedAt) changed, here or by a pull.
    void changed();

private:
    void load();
    void announce();
    UserDefaults& userDefaults() const;
    KeyValueStore& kvs() const;
    QDateTime now() const;

    Dependencies m_deps;
    QMap<QString, HolidaySetting> m_settings;
    QDateTime m_updatedAt;
    bool m_observing = false;
};
