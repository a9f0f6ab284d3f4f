#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The small file routines shared by everything that reads files it does not control: read one without
// blocking, telling "not there" from "there but unusable"; set an unusable one aside rather than overwrite
// it; and replace it atomically with a file only the owner can read.
class PrivateFile {
public:
    enum class Status { ok, missing, unreadable };

    // A link at the path itself is either followed to its target or refused as not being a regular file.
    enum class Links { follow, refuse };

    // Big enough for any settings or state file the app writes itself.
    static constexpr qint64 defaultMaxBytes = 64 * 1024 * 1024;

    struct Read {
        Status status = Status::missing;
        QByteArray bytes; // empty unless status is ok
        QString problem;  // why the file is unreadable, for a log line
        bool tooLarge = false;
    };

    // The bytes of the regular file at path, at most maxBytes of them. The file is opened without blocking
    // and looked at before anything is read, so a FIFO, a device or a socket at the path cannot hang the
    // caller: anything but a regular file, or a larger one, is unreadable and the refusal is logged. Safe
    // from any thread.
    static Read readRegularFile(const QString& path, qint64 maxBytes, Links links = Links::follow);
    // The same, logging nothing: for callers that log a refusal once per change of the file.
    static Read readRegularFileQuietly(const QString& path, qint64 maxBytes, Links links = Links::follow);
    static void logRefusal(const QString& path, const QString& problem);

    // The top-level object of JSON text; nullopt when it is not one.
    static std::optional<QJsonObject> parseJsonObject(const QByteArray& bytes);

    struct JsonRead {
        Status status = Status::missing;
        QJsonObject object; // empty unless status is ok
        bool tooLarge = false;
    };

    // The file's top-level JSON object, read as readRegularFile does. A file that cannot be read or does
    // not hold a JSON object is unreadable.
    static JsonRead readJsonObject(const QString& path, qint64 maxBytes = defaultMaxBytes);

    // Renames the file to "<path>.bad-<UTC stamp>" (with "-<n>" added when that name is taken), so what it
    // held can still be looked at. False when it could not be renamed.
    static bool setAside(const QString& path);

    // Creates the folder and the missing folders above it, each new one open to the owner only (0700);
    // folders that exist keep their mode. False when it could not be made.
    static bool makeFolder(const QString& folder);

    // Creates the folder when needed (as makeFolder does) and replaces the file with bytes in one step, mode 0600. On failure the
    // old file is left as it was and error (when given) says why.
    static bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
};
