#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The small file routines shared by the stores that keep one private JSON file: read it telling "not there"
// from "there but unusable", set an unusable one aside rather than overwrite it, and replace it atomically
// with a file only the owner can read.
class PrivateFile {
public:
    enum class Status { ok, missing, unreadable };

    struct JsonRead {
        Status status = Status::missing;
        QJsonObject object; // empty unless status is ok
    };

    // The file's top-level JSON object. A file that cannot be opened or does not hold a JSON object is
    // unreadable.
    static JsonRead readJsonObject(const QString& path);

    // Renames the file to "<path>.bad-<UTC stamp>" (with "-<n>" added when that name is taken), so what it
    // held can still be looked at. False when it could not be renamed.
    static bool setAside(const QString& path);

    // Creates the folder when needed and replaces the file with bytes in one step, mode 0600. On failure the
    // old file is left as it was and error (when given) says why.
    static bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
};
