#include "platform/PrivateFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

PrivateFile::JsonRead PrivateFile::readJsonObject(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {Status::missing, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {Status::unreadable, {}};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {Status::unreadable, {}};
    return {Status::ok, document.object()};
}

bool PrivateFile::setAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + QStringLiteral(".bad-") + stamp;
    QString target = base;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, target);
}

bool PrivateFile::writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        // Set on the temporary file before anything is written, so the data is never readable by others.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(bytes);
        written = file.commit();
    }
    if (!written && error)
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return written;
}
