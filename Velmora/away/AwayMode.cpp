#include "away/AwayMode.h"

#include "platform/KeyValueStore.h"

AwayMode::AwayMode(KeyValueStore& keyValueStore, QObject* parent) : QObject(parent), m_kvs(keyValueStore) {}

AwayMode& AwayMode::shared()
{
    static AwayMode* away = new AwayMode(KeyValueStore::shared());
    return *away;
}

void AwayMode::start()
{
    if (m_started)
        return;
    m_started = true;
    // Queued, so the reload runs as its own step after the store has finished announcing the change.
    connect(&m_kvs, &KeyValueStore::changedExternally, this, [this] { loadSyncedState(); }, Qt::QueuedConnection);
    m_kvs.synchronize();
    loadSyncedState();
}

void AwayMode::loadSyncedState()
{
    // Away Mode keeps no synced settings of its own yet; its observers still hear of every read.
    emit changed();
}
