/*
 * Path-based wrappers over FolderHandle. Reads go to FolderHandle::readPath and log any reported
 * problem unless the quiet variant is used. readJsonObject adds parsing to an object. setAside and
 * writeAtomically split the path into its folder and file name, open or create that folder, and
 * let its handle act on the name.
 */
#include "platform/PrivateFile.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtDebug>

namespace {
struct Place {
    FolderHandle folder;
    QString name;
};

// For example, "/a/b/c.json" gives the folder "/a/b" and the name "c.json". A relative path is
// first made absolute against the current directory.
Place placeOf(const QString& path)
{
    const QFileInfo info(path);
    return {FolderHandle::open(info.absolutePath()), info.fileName()};
}
}

void PrivateFile::logRefusal(const QString& path, const QString& problem)
{
    qWarning("Quellory: not reading %s: %s", qPrintable(path), qPrintable(problem));
}

PrivateFile::Read PrivateFile::readRegularFile(const QString& path, qint64 maxBytes, Links links)
{
    Read read = readRegularFileQuietly(path, maxBytes, links);
    if (!read.problem.isEmpty())
        logRefusal(path, read.problem);
    return read;
}

PrivateFile::Read PrivateFile::readRegularFileQuietly(const QString& path, qint64 maxBytes, Links links)
{
    return FolderHandle::readPath(path, maxBytes, links);
}

std::optional<QJsonObject> PrivateFile::parseJsonObject(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON whose top level is not an object, such as "[1]", is refused like a parse error.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

PrivateFile::JsonRead PrivateFile::readJsonObject(const QString& path, qint64 maxBytes)
{
    const Read read = readRegularFile(path, maxBytes);
    // status, tooLarge and identity come from the read, so a caller can still set aside a file
    // that was refused.
    JsonRead json{read.status, {}, read.tooLarge, read.identity};
    if (read.status != Status::ok)
        return json;
    if (auto object = parseJsonObject(read.bytes))
        json.object = std::move(*object);
    else
        json.status = Status::unreadable;
    return json;
}

bool PrivateFile::setAside(const QString& path, const Identity& checked)
{
    const Place place = placeOf(path);
    QString problem;
    if (place.folder.setAside(place.name, checked, &problem))
        return true;
    qWarning("Quellory: %s", qPrintable(problem));
    return false;
}

bool PrivateFile::makeFolder(const QString& folder)
{
    return FolderHandle::make(folder, FolderHandle::Access::ownerOnly).isOpen();
}

bool PrivateFile::writeAtomically(const QString& path, const QByteArray& bytes, QString* error,
                                  FolderHandle::Access access)
{
    const QFileInfo info(path);
    // The folder is made owner-only whatever access the file itself gets.
    const FolderHandle folder = FolderHandle::make(info.absolutePath(), FolderHandle::Access::ownerOnly);
    if (!folder.isOpen()) {
        if (error)
            *error = folder.problem();
        return false;
    }
    return folder.write(info.fileName(), bytes, access, error);
}
