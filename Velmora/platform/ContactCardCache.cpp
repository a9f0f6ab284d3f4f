#include "platform/ContactCardCache.h"

#include <QMutexLocker>

ContactCardCache& ContactCardCache::shared()
{
    static ContactCardCache cache;
    return cache;
}

ContactCardCache::Content ContactCardCache::find(const QString& path, const Stamp& stamp) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_entries.constFind(path);
    if (found == m_entries.constEnd() || !(found->stamp == stamp))
        return nullptr;
    return found->content;
}

void ContactCardCache::insert(const QString& path, const Stamp& stamp, Content content)
{
    QMutexLocker lock(&m_mutex);
    m_entries.insert(path, Entry{stamp, std::move(content)});
}

void ContactCardCache::prune(const QString& folderPath, const QSet<QString>& present)
{
    const QString prefix = folderPath + u'/';
    QMutexLocker lock(&m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it.key().startsWith(prefix) && it.key().indexOf(u'/', prefix.size()) < 0 && !present.contains(it.key()))
            it = m_entries.erase(it);
        else
            ++it;
    }
}
