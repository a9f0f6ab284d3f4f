#include "platform/ContactCardCache.h"

#include "platform/InotifyEvents.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <QMutexLocker>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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
    // Opened without blocking and read only when it is a regular file of a card's size: a pipe put in the
    // file's place after the listing cannot hold the read up.
    const PrivateFile::Read read = PrivateFile::readRegularFile(path, maximumCardFileSize);
    if (read.status != PrivateFile::Status::ok) {
        content->errors.append(fileName + QStringLiteral(": ")
                               + (read.status == PrivateFile::Status::missing ? QStringLiteral("the file is gone.")
                                                                              : read.problem));
        return content;
    }
    *content = ContactCardReader::read(read.bytes, containerIdentifier, fileName);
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

bool isCardName(const char* name, size_t length)
{
    return name[0] != '.' && length >= 5 && strcasecmp(name + length - 4, ".vcf") == 0;
}

} // namespace

struct ContactCardCache::Found {
    QByteArray name;
    Stamp stamp;
    bool isCard = false;
    bool isPlain = false; // not reached through a link, and linked from nowhere else
};

void ContactCardCache::statFound(int directory, Found& item)
{
    struct stat info;
    // Follows links; anything but a regular file (a folder, a pipe) is not a card.
    if (fstatat(directory, item.name.constData(), &info, 0) != 0 || !S_ISREG(info.st_mode))
        return;
    item.stamp.device = static_cast<quint64>(info.st_dev);
    item.stamp.inode = static_cast<quint64>(info.st_ino);
    item.stamp.size = static_cast<qint64>(info.st_size);
    item.stamp.modifiedNs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    item.stamp.changedNs = static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    item.isCard = true;
    // A file also linked from elsewhere can change without an event in this folder.
    item.isPlain = item.isPlain && info.st_nlink == 1;
}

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

void ContactCardCache::dropListing(Folder& folder)
{
    folder.listed = false;
    folder.listing.clear();
    folder.listingNames.clear();
    folder.dirty.clear();
}

void ContactCardCache::forgetWatch(Folder& folder)
{
    if (folder.watch < 0)
        return;
    m_watched.remove(folder.watch);
    inotify_rm_watch(m_inotify, folder.watch);
    folder.watch = -1;
    ++folder.resets;
    dropListing(folder);
}

void ContactCardCache::takeEvents()
{
    if (m_inotify < 0)
        return;
    readInotifyEvents(m_inotify, [this](const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost: nothing listed can be trusted.
            for (Folder& folder : m_folders) {
                ++folder.resets;
                dropListing(folder);
            }
            return;
        }
        const auto watched = m_watched.constFind(event.wd);
        if (watched == m_watched.constEnd())
            return;
        Folder& folder = m_folders[*watched];
        if (event.mask & IN_IGNORED) {
            // The kernel dropped the watch (the folder is gone).
            m_watched.remove(event.wd);
            folder.watch = -1;
            ++folder.resets;
            dropListing(folder);
        } else if (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF)) {
            // The watch would follow the folder to wherever it went.
            forgetWatch(folder);
        } else if (event.len > 0) {
            // A file of the folder changed: only that one is looked at again.
            const size_t length = strnlen(event.name, event.len);
            if (isCardName(event.name, length))
                folder.dirty.insert(QByteArray(event.name, qsizetype(length)));
        } else {
            // The folder itself changed (its mode, say).
            ++folder.resets;
            dropListing(folder);
        }
    });
}

QList<ContactCardCache::File> ContactCardCache::contentOf(const QString& folderPath, const QString& containerIdentifier,
                                                          const std::vector<Found>& found)
{
    QList<File> files(static_cast<qsizetype>(found.size()));
    std::vector<size_t> misses;
    {
        QMutexLocker lock(&m_mutex);
        const QHash<QByteArray, Entry>& cached = m_folders[folderPath].entries;
        for (size_t i = 0; i < found.size(); ++i) {
            if (!found[i].isCard)
                continue;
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
    Folder& folder = m_folders[folderPath];
    folder.entries.reserve(folder.entries.size() + qsizetype(misses.size()));
    for (size_t i : misses)
        folder.entries.insert(found[i].name, Entry{found[i].stamp, files.at(qsizetype(i)).name, files.at(qsizetype(i)).content});
    return files;
}

bool ContactCardCache::updateListing(const QString& folderPath, const QString& containerIdentifier,
                                     const QSet<QByteArray>& dirty, QList<File>& files, QList<QByteArray>& names,
                                     bool& trustEvents, QString* error)
{
    const int directory = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    std::vector<Found> found;
    found.reserve(size_t(dirty.size()));
    for (const QByteArray& name : dirty) {
        Found item{name, {}, false, false};
        struct stat link;
        // A link can change without an event in this folder.
        item.isPlain = fstatat(directory, name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(link.st_mode);
        statFound(directory, item);
        found.push_back(std::move(item));
    }
    ::close(directory);

    const QList<File> parsed = contentOf(folderPath, containerIdentifier, found);
    for (size_t i = 0; i < found.size(); ++i) {
        const Found& item = found[i];
        const auto at = std::lower_bound(names.begin(), names.end(), item.name);
        const qsizetype index = at - names.begin();
        const bool listed = at != names.end() && *at == item.name;
        if (!item.isCard) {
            if (listed) {
                names.removeAt(index);
                files.removeAt(index);
            }
            continue;
        }
        if (listed) {
            files[index] = parsed.at(qsizetype(i));
        } else {
            names.insert(index, item.name);
            files.insert(index, parsed.at(qsizetype(i)));
        }
        trustEvents = trustEvents && item.isPlain;
    }

    QMutexLocker lock(&m_mutex);
    Folder& folder = m_folders[folderPath];
    for (const Found& item : found) {
        if (!item.isCard)
            folder.entries.remove(item.name);
    }
    return true;
}

std::optional<QList<ContactCardCache::File>> ContactCardCache::folder(const QString& folderPath,
                                                                      const QString& containerIdentifier,
                                                                      QString* error)
{
    {
        QMutexLocker lock(&m_mutex);
        takeEvents();
        const Folder& folder = m_folders[folderPath];
        if (folder.watch >= 0 && folder.listed && folder.dirty.isEmpty())
            return folder.listing;
    }

    // One thread brings a folder up to date; the others wait for it rather than doing the same work.
    QMutexLocker update(&m_updateMutex);
    const QByteArray encodedPath = QFile::encodeName(folderPath);
    QSet<QByteArray> dirty;
    QList<File> files;
    QList<QByteArray> names;
    quint64 resetsBefore = 0;
    bool incremental = false;
    {
        QMutexLocker lock(&m_mutex);
        takeEvents();
        Folder& folder = m_folders[folderPath];
        if (folder.watch >= 0 && folder.listed && folder.dirty.isEmpty())
            return folder.listing;
        incremental = folder.watch >= 0 && folder.listed;
        if (incremental) {
            files = folder.listing;
            names = folder.listingNames;
        } else if (folder.watch < 0 && m_inotify >= 0) {
            // Watch before listing, so that whatever changes from here on is reported.
            const int watch = inotify_add_watch(m_inotify, encodedPath.constData(), watchedEvents);
            if (watch >= 0) {
                // The same folder under another path shares the watch; keep one owner of it.
                if (const auto other = m_watched.constFind(watch); other != m_watched.constEnd() && *other != folderPath) {
                    Folder& previous = m_folders[*other];
                    previous.watch = -1;
                    ++previous.resets;
                    dropListing(previous);
                }
                folder.watch = watch;
                m_watched.insert(watch, folderPath);
            }
        }
        // Changes reported from here on are looked at by the next read.
        dirty.swap(folder.dirty);
        resetsBefore = folder.resets;
    }

    bool trustEvents = true;
    if (!incremental || !updateListing(folderPath, containerIdentifier, dirty, files, names, trustEvents, error)) {
        auto listed = listFolder(folderPath, containerIdentifier, names, trustEvents, error);
        if (!listed)
            return std::nullopt;
        files = std::move(*listed);
    }

    QMutexLocker lock(&m_mutex);
    takeEvents();
    Folder& folder = m_folders[folderPath];
    // The listing stands for the folder until the next change, unless a change it cannot account for came
    // while it was made.
    if (folder.watch >= 0 && trustEvents && folder.resets == resetsBefore) {
        folder.listed = true;
        folder.listing = files;
        folder.listingNames = names;
    } else {
        dropListing(folder);
    }
    return files;
}

std::optional<QList<ContactCardCache::File>> ContactCardCache::listFolder(const QString& folderPath,
                                                                          const QString& containerIdentifier,
                                                                          QList<QByteArray>& names, bool& trustEvents,
                                                                          QString* error)
{
    DIR* dir = opendir(QFile::encodeName(folderPath).constData());
    if (!dir) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    std::vector<Found> found;
    const int descriptor = dirfd(dir);
    trustEvents = changesAreReportedLocally(descriptor);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        const size_t length = std::strlen(name);
        if (!isCardName(name, length))
            continue;
        found.push_back({QByteArray(name, static_cast<qsizetype>(length)), {}, false, entry->d_type == DT_REG});
    }
    // One stat per file is most of the cost of checking an address book; large folders spread the stats
    // over the thread pool.
    constexpr size_t chunk = 512;
    auto statRange = [&found, descriptor](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            statFound(descriptor, found[i]);
    };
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

    QList<File> files = contentOf(folderPath, containerIdentifier, found);
    names.clear();
    names.reserve(qsizetype(found.size()));
    for (const Found& item : found)
        names.append(item.name);

    QMutexLocker lock(&m_mutex);
    Folder& folder = m_folders[folderPath];
    // Every listed file is in the map now, so a bigger map holds files that are gone.
    if (folder.entries.size() != qsizetype(found.size())) {
        QSet<QByteArray> present(names.cbegin(), names.cend());
        folder.entries.removeIf([&present](const QHash<QByteArray, Entry>::iterator& it) { return !present.contains(it.key()); });
    }
    return files;
}
