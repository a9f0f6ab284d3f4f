#pragma once

#include <QObject>

class KeyValueStore;

// Away Mode: automatic replies while the user is away. For now it only takes part in the start-up: it
// follows the changes other devices make to the shared key-value store, where its synced state will live.
class AwayMode : public QObject {
    Q_OBJECT

public:
    explicit AwayMode(KeyValueStore& keyValueStore, QObject* parent = nullptr);

    // The app's instance, on the shared key-value store; created on first use.
    static AwayMode& shared();

    // Observes other devices' changes, synchronizes the store and reads the synced state. Runs once; later
    // calls return at once.
    void start();
    bool isStarted() const { return m_started; }

signals:
    // After each read of the synced state (at start and after every change another device made).
    void changed();

private:
    void loadSyncedState();

    KeyValueStore& m_kvs;
    bool m_started = false;
};
