#include "platform/ContactCardCache.h"

#include "platform/InotifyEvents.h"

#include <QFile>
#include <QMutexLocker>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <linux/magic.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Bigger files are not address book cards; reading them would only cost memory.
constexpr qint64 maximumCardFileSize = 32 * 1024 * 1024;

constexpr uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
                                   | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

ContactCardCache::Content readCardFile(const QString& path, const QString& fileName, const QString& containerIdentifier)
{
    auto content = std::make_shared<ContactCardReader::FileContent>();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        content->errors.append(fileName + QStringLiteral(": ") + file.errorString());
        return content;
    }
    if (file.size() > maximumCardFileSize) {
        content->errors.append(fileName + QStringLiteral(": the file is too large for a vCard."));
        return content;
    }
    *content = ContactCardReader::read(file.readAll(), containerIdentifier, fileName);
    return content;
}

// File systems whose changes may come from elsewhere without the kernel here hearing of them.
bool changesAreReportedLocally(int directory)
{
    struct statfs info;
    if (fstatfs(directory, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
        return false;
    default:
        return true;
    }
}

} // namespace

ContactCardCache::ContactCardCache()
    : m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

ContactCardCache::~ContactCardCache()
{
    if (m_inotify >= 0)
        ::close(m_inotify);
}

ContactCardCache& ContactCardCache::shared()
{
    static ContactCardCache cache;
    return cache;
}

void ContactCardCache::forgetWatch(Folder& folder)
{
    if (folder.watch < 0)
        return;
    m_watched.remove(folder.watch);
    inotify_rm_watch(m_inotify, folder.watch);
    folder.watch = -1;
    folder.listedAt.reset();
    folder.listing.clear();
}

void ContactCardCache::takeEvents()
{
    if (m_inotify < 0)
        return;
    readInotifyEvents(m_inotify, [this](const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost: nothing listed can be trusted.
            for (Folder& folder : m_folders)
                ++folder.changes;
            return;
        }
        const auto watched = m_watched.constFind(event.wd);
        if (watched == m_watched.constEnd())
            return;
        Folder& folder = m_folders[*watched];
        ++folder.changes;
        if (event.mask & IN_IGNORED) {
            // The kernel dropped the watch (the folder is gone).
            m_watched.remove(event.wd);
            folder.watch = -1;
            folder.listedAt.reset();
            folder.listing.clear();
        } else if (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF)) {
            // The watch would follow the folder to wherever it went.
            forgetWatch(folder);
        }
    });
}

std::optional<QList<ContactCardCache::File>> ContactCardCache::folder(const QString& folderPath,
                                                                      const QString& containerIdentifier,
                                                                      QString* error)
{
    const QByteArray encodedPath = QFile::encodeName(folderPath);
    quint64 changesBefore = 0;
    {
        QMutexLocker lock(&m_mutex);
        takeEvents();
        Folder& folder = m_folders[folderPath];
        if (folder.watch >= 0 && folder.listedAt == folder.changes)
            return folder.listing;
        // Watch before listing, so that whatever changes from here on makes this listing stale.
        if (folder.watch < 0 && m_inotify >= 0) {
            const int watch = inotify_add_watch(m_inotify, encodedPath.constData(), watchedEvents);
            if (watch >= 0) {
                // The same folder under another path shares the watch; keep one owner of it.
                if (const auto other = m_watched.constFind(watch); other != m_watched.constEnd() && *other != folderPath)
                    m_folders[*other].watch = -1, m_folders[*other].listedAt.reset();
                folder.watch = watch;
                m_watched.insert(watch, folderPath);
            }
        }
        changesBefore = folder.changes;
    }

    DIR* dir = opendir(encodedPath.constData());
    if (!dir) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    struct Found {
        QByteArray name;
        Stamp stamp;
        bool isCard = false;
        bool isPlain = false; // not reached through a link
    };
    std::vector<Found> found;
    const int descriptor = dirfd(dir);
    bool trustEvents = changesAreReportedLocally(descriptor);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        const size_t length = std::strlen(name);
        if (name[0] == '.' || length < 5 || strcasecmp(name + length - 4, ".vcf") != 0)
            continue;
        found.push_back({QByteArray(name, static_cast<qsizetype>(length)), {}, false, entry->d_type == DT_REG});
    }
    // One stat per file is most of the cost of checking an address book; large folders spread the stats
    // over the thread pool.
    auto statRange = [&found, descriptor](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            struct stat info;
            // Follows links; anything but a regular file (a folder, a pipe) is not a card.
            if (fstatat(descriptor, found[i].name.constData(), &info, 0) != 0 || !S_ISREG(info.st_mode))
                continue;
            Stamp& stamp = found[i].stamp;
            stamp.device = static_cast<quint64>(info.st_dev);
            stamp.inode = static_cast<quint64>(info.st_ino);
            stamp.size = static_cast<qint64>(info.st_size);
            stamp.modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
            stamp.changedNs = static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
            found[i].isCard = true;
            // A file also linked from elsewhere can change without an event in this folder.
            found[i].isPlain = found[i].isPlain && info.st_nlink == 1;
        }
    };
    constexpr size_t chunk = 512;
    if (found.size() <= chunk) {
        statRange(0, found.size());
    } else {
        std::vector<size_t> starts;
        for (size_t start = 0; start < found.size(); start += chunk)
            starts.push_back(start);
        QtConcurrent::blockingMap(starts, [&](size_t start) { statRange(start, std::min(found.size(), start + chunk)); });
    }
    closedir(dir);
    found.erase(std::remove_if(found.begin(), found.end(), [](const Found& item) { return !item.isCard; }), found.end());
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
    trustEvents = trustEvents && std::all_of(found.begin(), found.end(), [](const Found& item) { return item.isPlain; });

    QList<File> files(static_cast<qsizetype>(found.size()));
    std::vector<size_t> misses;
    {
        QMutexLocker lock(&m_mutex);
        const QHash<QByteArray, Entry>& cached = m_folders[folderPath].entries;
        for (size_t i = 0; i < found.size(); ++i) {
            const auto hit = cached.constFind(found[i].name);
            if (hit != cached.constEnd() && hit->stamp == found[i].stamp)
                files[qsizetype(i)] = File{hit->name, hit->content};
            else
                misses.push_back(i);
        }
    }
    // Parsing happens outside the lock so that other readers are not held up by a first read, and is spread
    // over the thread pool when there is much of it.
    auto parse = [&](size_t i) {
        const QString name = QFile::decodeName(found[i].name);
        files[qsizetype(i)] = File{name, readCardFile(folderPath + u'/' + name, name, containerIdentifier)};
    };
    if (misses.size() <= 64)
        std::for_each(misses.begin(), misses.end(), parse);
    else
        QtConcurrent::blockingMap(misses, parse);

    QMutexLocker lock(&m_mutex);
    takeEvents();
    Folder& folder = m_folders[folderPath];
    for (size_t i : misses)
        folder.entries.insert(found[i].name, Entry{found[i].stamp, files.at(qsizetype(i)).name, files.at(qsizetype(i)).content});
    // Every listed file is in the map now, so a bigger map holds files that are gone.
    if (folder.entries.size() != qsizetype(found.size())) {
        QSet<QByteArray> present;
        for (const Found& item : found)
            present.insert(item.name);
        folder.entries.removeIf([&present](const QHash<QByteArray, Entry>::iterator& it) { return !present.contains(it.key()); });
    }
    // The listing stands for the folder until the next change, unless something changed while it was made.
    if (folder.watch >= 0 && trustEvents && folder.changes == changesBefore) {
        folder.listedAt = changesBefore;
        folder.listing = files;
    } else {
        folder.listedAt.reset();
        folder.listing.clear();
    }
    return files;
}
