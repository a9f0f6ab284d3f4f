#pragma once

#include "platform/KeyValueFile.h"
#include "platform/KeyValueStore.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>

// Waits, serving events, until the store has written what was pending when asked and read the shared file
// again (its first read included), and the answers queued behind that have run.
inline bool settle(KeyValueStore& store, int timeoutMs = 60000)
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

// The shared file's lock held by another program: flock on "<file>.lock" through a descriptor of its own, as
// a second process would hold it. Nothing the store does gets it until release().
class HeldLock {
public:
    explicit HeldLock(const QString& sharedFilePath)
        : m_fd(::open(QFile::encodeName(sharedFilePath + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool isHeld() const { return m_fd >= 0; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// What the lock's holder writes meanwhile: the shared file replaced whole with these entries, at a version
// above any a test reaches.
inline bool writeAsTheLockHolder(const QString& sharedFilePath, const KeyValueFile::Entries& entries)
{
    QJsonObject stored;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const KeyValueFile::Value& value = it.value();
        if (const double* number = std::get_if<double>(&value))
            stored.insert(it.key(), QJsonObject{{QStringLiteral("number"), *number}});
        else if (const QByteArray* data = std::get_if<QByteArray>(&value))
            stored.insert(it.key(), QJsonObject{{QStringLiteral("data"), QString::fromLatin1(data->toBase64())}});
        else if (const QString* text = std::get_if<QString>(&value))
            stored.insert(it.key(), QJsonObject{{QStringLiteral("string"), *text}});
        else
            stored.insert(it.key(), QJsonObject{{QStringLiteral("bool"), std::get<bool>(value)}});
    }
    const QJsonObject file{
        {QStringLiteral("entries"), stored},
        {QStringLiteral("lastWrite"), QJsonObject{{QStringLiteral("writer"), QStringLiteral("holder")},
                                                  {QStringLiteral("sequence"), 1}}},
        {QStringLiteral("version"), 1000},
    };
    QSaveFile out(sharedFilePath);
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(file).toJson(QJsonDocument::Compact)) > 0
        && out.commit();
}
