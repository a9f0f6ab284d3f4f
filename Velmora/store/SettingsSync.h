#pragma once

#include "model/BirthdayContact.h"
#include "model/ContactOverride.h"
#include "model/SendTime.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class AppStore;
class Clock;
class KeyValueStore;

// Carries the main birthday settings (default time and message, sending on or off, whether people without
// their own choice get texts) and every person's own choices, keyed by phone key, between the user's
// devices through one entry of the shared key-value store. The newer payload wins as a whole; per person,
// a device takes the payload's choice for everyone whose phone key it knows. Main thread only.
class SettingsSync : public QObject {
    Q_OBJECT

public:
    // The synced record; every key is required when decoding.
    struct Payload {
        QDateTime updatedAt;
        SendTime defaultTime;
        QString defaultMessage;
        bool sendingEnabled = true;
        bool includeNewContactsByDefault = true;
        QMap<QString, ContactOverride> people; // by phone key

        // Everything but updatedAt is equal.
        bool sameContent(const Payload& other) const;

        QJsonObject toJson() const;
        static std::optional<Payload> fromJson(const QJsonValue& value, QString* error = nullptr);

        friend bool operator==(const Payload&, const Payload&) = default;
    };

    // Empty members fall back to the app's shared services; the store is asked for on use, so the sync can
    // be made while the store is still being made.
    struct Dependencies {
        std::function<AppStore*()> store;        // AppStore::shared()
        KeyValueStore* keyValueStore = nullptr;  // the shared key-value store
        const Clock* clock = nullptr;            // Clock::system()
    };

    static constexpr const char* key = "sync.settings.v1";

    explicit SettingsSync(Dependencies dependencies, QObject* parent = nullptr);

    // The app's instance, on the app's store and the shared key-value store.
    static SettingsSync& shared();

    // The last 10 numeric characters of the person's preferred phone, when it has at least 7; absent
    // otherwise (such a person takes no part in the sync).
    static std::optional<QString> phoneKey(const BirthdayContact& contact);

    KeyValueStore& kvs() const;
    // The payload last pushed or applied on this device; absent until the first.
    const std::optional<Payload>& last() const { return m_last; }
    // Pushes and reconciles do nothing until the start-up marks the sync started.
    bool isStarted() const { return m_started; }
    void markStarted();
    bool isApplying() const { return m_applying; }

    // The start-up: observes other devices' changes, and once the key-value store has written what was
    // pending and read the shared file again, marks the sync started and pulls. Returns at once; pushes,
    // pulls and reconciles asked for meanwhile wait for that first pull (then run, as they would have).
    void start();
    // Pulls (queued on the main thread) after every change another device makes to the key-value store.
    void observeChanges();

    // Publishes the current settings and overrides when they differ from the last payload (time aside).
    void pushIfChanged();
    // Makes the payload the last one and writes it to the key-value store.
    void push(const Payload& payload);
    // Applies the stored payload when it is newer than the last one; seeds the store from this device when
    // there is no usable payload and nothing was pushed or applied yet.
    void pull();
    // Brings the store's settings and overrides in line with the payload, through the store's setters.
    // The schedule-changed step runs once, after both are in place.
    void apply(const Payload& payload);
    // After contacts are loaded: adds this device's choices for people the last payload does not name yet,
    // pushes that when anything was added, then applies it.
    void reconcileAfterContactsLoad();

private:
    AppStore& store() const;
    QDateTime now() const;
    void finishStart();
    // The payload the key-value store holds, when it decodes.
    std::optional<Payload> sharedPayload() const;

    Dependencies m_deps;
    std::optional<Payload> m_last;
    bool m_started = false;
    bool m_starting = false;
    bool m_pushHeld = false;
    bool m_reconcileHeld = false;
    bool m_applying = false;
    bool m_observing = false;
};
