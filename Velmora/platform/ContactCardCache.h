#pragma once

#include "platform/ContactCardReader.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <memory>

// Parsed contact files, shared by every store of the process. An entry is keyed by the file's path and
// kept only while the file's identity (device, inode, size, modification and change times) stays the
// same, so an edit made by anyone is read again on the next look.
class ContactCardCache {
public:
    struct Stamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    using Content = std::shared_ptr<const ContactCardReader::FileContent>;

    static ContactCardCache& shared();

    // The cached content when the stamp still matches; null otherwise.
    Content find(const QString& path, const Stamp& stamp) const;
    void insert(const QString& path, const Stamp& stamp, Content content);
    // Forgets the files of the folder that are not in present.
    void prune(const QString& folderPath, const QSet<QString>& present);

private:
    struct Entry {
        Stamp stamp;
        Content content;
    };
    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};
