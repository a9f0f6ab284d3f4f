#pragma once

#include "platform/FolderHandle.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The file routines of the app's own files, by path: the folder named is opened (links in it followed: it
// is the user's own place) and the rest is FolderHandle's one rule for each: read without blocking, telling
// "not there" from "there but unusable"; set an unusable file aside rather than overwrite it; replace it
// atomically with a file only the owner can read.
class PrivateFile {
public:
    using Status = FolderHandle::Status;
    using Links = FolderHandle::Links;
    using Read = FolderHandle::Read;
    using Identity = FolderHandle::Identity;

    // Big enough for any settings or state file the app writes itself.
    static constexpr qint64 defaultMaxBytes = 64 * 1024 * 1024;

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
        Identity identity;  // of the file read (or refused): what setAside may move
    };

    // The file's top-level JSON object, read as readRegularFile does. A file that cannot be read or does
    // not hold a JSON object is unreadable.
    static JsonRead readJsonObject(const QString& path, qint64 maxBytes = defaultMaxBytes);

    // Renames the file that was read (identity) to "<path>.bad-<UTC stamp>", so what it held can still be
    // looked at; a file put at the path since is left alone. False when nothing was renamed.
    static bool setAside(const QString& path, const Identity& checked);

    // Creates the folder and the missing folders above it, each new one open to the owner only (0700);
    // folders that exist keep their mode. False when it could not be made.
    static bool makeFolder(const QString& folder);

    // Creates the folder when needed (as makeFolder does) and replaces the file with bytes in one step, mode
    // 0600 (or as access says). On failure the old file is left as it was and error (when given) says why.
    static bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                                FolderHandle::Access access = FolderHandle::Access::ownerOnly);
};
