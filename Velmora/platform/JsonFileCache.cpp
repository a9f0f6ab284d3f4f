#include "platform/JsonFileCache.h"

JsonFileCache::JsonFileCache(QString path, qint64 maxBytes)
    : m_path(std::move(path))
    , m_maxBytes(maxBytes)
{
}

const PrivateFile::JsonRead& JsonFileCache::read(bool* changed)
{
    PrivateFile::Read file = PrivateFile::readRegularFileQuietly(m_path, m_maxBytes);
    // A refused file has no bytes to compare; the reason for the refusal (its size, its kind) stands in.
    const bool same = m_known && file.status == m_fileStatus && file.problem == m_problem && file.bytes == m_bytes;
    if (changed)
        *changed = !same;
    // The same bytes may be in another file (written anew): what may be set aside is the file read now.
    m_read.identity = file.identity;
    if (same)
        return m_read;
    if (!file.problem.isEmpty())
        PrivateFile::logRefusal(m_path, file.problem);
    m_known = true;
    m_fileStatus = file.status;
    m_problem = file.problem;
    m_bytes = std::move(file.bytes);
    m_read = {file.status, {}, file.tooLarge, file.identity};
    if (file.status == PrivateFile::Status::ok) {
        if (auto object = PrivateFile::parseJsonObject(m_bytes))
            m_read.object = std::move(*object);
        else
            m_read.status = PrivateFile::Status::unreadable;
    }
    return m_read;
}

void JsonFileCache::wrote(const QByteArray& bytes, const QJsonObject& object)
{
    m_known = true;
    m_fileStatus = PrivateFile::Status::ok;
    m_problem.clear();
    m_bytes = bytes;
    m_read = {PrivateFile::Status::ok, object, false, {}};
}
