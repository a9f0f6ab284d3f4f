#pragma once

#include "platform/KeyValueFile.h"
#include "platform/KeyValueStore.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QFuture>

#include <optional>

// Waits, serving events, until the store has written what was pending when asked and read the shared file
// again (its first read included), and the answers queued behind that have run.
inline bool settle(KeyValueStore& store, int timeoutMs = 30000)
{
    const QFuture<bool> done = store.synchronizeAsync();
    const bool finished = serveEventsUntil([&done] { return done.isFinished(); }, timeoutMs);
    QCoreApplication::processEvents();
    return finished;
}

// The shared file as it is on disk now, read at once without a store or an event loop, for asserting on it.
class StoredFile {
public:
    explicit StoredFile(const QString& path) : m_entries(KeyValueFile(path, QString()).read().entries) {}

    bool contains(const QString& key) const { return m_entries.contains(key); }
    std::optional<double> number(const QString& key) const { return valueOf<double>(key); }
    std::optional<QString> string(const QString& key) const { return valueOf<QString>(key); }
    std::optional<QByteArray> data(const QString& key) const { return valueOf<QByteArray>(key); }
    std::optional<bool> boolean(const QString& key) const { return valueOf<bool>(key); }
    QStringList keys() const { return m_entries.keys(); }

private:
    template <typename T>
    std::optional<T> valueOf(const QString& key) const
    {
        const auto it = m_entries.constFind(key);
        if (it == m_entries.constEnd() || !std::holds_alternative<T>(*it))
            return std::nullopt;
        return std::get<T>(*it);
    }

    KeyValueFile::Entries m_entries;
};
