#pragma once

#include "platform/PrivateFile.h"

#include <QByteArray>
#include <QString>

// One JSON file that other programs may change at any moment, parsed only when its bytes differ from what
// was last parsed or written: reading it again costs one bounded read, not a parse. Files beyond maxBytes
// are refused (PrivateFile::readRegularFile). Not thread-safe: the owner guards it.
class JsonFileCache {
public:
    JsonFileCache(QString path, qint64 maxBytes);

    QString path() const { return m_path; }

    // The file as it is now; changed (when given) says whether what it holds differs from the last read.
    const PrivateFile::JsonRead& read(bool* changed = nullptr);

    // The owner has just written these bytes, holding this object: the next read takes them as known.
    void wrote(const QByteArray& bytes, const QJsonObject& object);

private:
    QString m_path;
    qint64 m_maxBytes;
    bool m_known = false;
    PrivateFile::Status m_fileStatus = PrivateFile::Status::missing;
    QByteArray m_bytes;
    QString m_problem;
    PrivateFile::JsonRead m_read;
};
