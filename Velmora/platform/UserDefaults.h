#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The user's local preferences: one JSON file of typed values ($CONFIG/Velmora/defaults.json for the app).
// Every change is written at once, atomically. Each entry records its type; a read of another type answers
// nothing, so a value written by one feature is never misread by another. Safe to use from any thread.
//
// File layout: {"<key>": {"<type>": <value>}, ...} with the types
//   "data" (base64 text), "string", "stringList" (array of text), "integer" (64-bit, decimal text),
//   "bool", "stringMap" (object of text).
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);

    // The app's instance, on $CONFIG/Velmora/defaults.json; created on first use.
    static UserDefaults& standard();
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

    // Whether anything is stored under the key, whatever its type.
    bool contains(const QString& key) const;
    QStringList keys() const;

    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<QMap<QString, QString>> stringMap(const QString& key) const;

    // Each setter replaces whatever the key held (of any type). The answer is false when the file could not
    // be written; the value is then held in memory and written with the next change.
    bool setData(const QString& key, const QByteArray& value);
    bool setString(const QString& key, const QString& value);
    bool setStringList(const QString& key, const QStringList& value);
    bool setInteger(const QString& key, qint64 value);
    bool setBool(const QString& key, bool value);
    bool setStringMap(const QString& key, const QMap<QString, QString>& value);
    bool remove(const QString& key);

    // While one is alive, changes are kept in memory (setters answer true) and reach the file together, in
    // one write, when the last one ends: for related keys that must land at once, and to save a synced
    // write per key.
    class WriteBatch {
    public:
        explicit WriteBatch(UserDefaults& defaults);
        ~WriteBatch();
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;

    private:
        UserDefaults& m_defaults;
    };

signals:
    // After a setter or remove changed what the key holds.
    void changed(const QString& key);

private:
    bool put(const QString& key, const QJsonObject& entry);
    bool writeLocked();
    std::optional<QJsonValue> typed(const QString& key, const QString& type) const;

    QString m_filePath;
    mutable QMutex m_mutex;
    QJsonObject m_entries;
    bool m_unreadableOnDisk = false; // the file exists but is not ours to overwrite before setting it aside
    int m_batches = 0;               // WriteBatch objects alive
    bool m_unwritten = false;        // a change made under a batch and not written yet
};
