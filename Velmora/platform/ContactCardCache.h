#pragma once

#include "platform/ContactCardReader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>

// The parsed cards of account folders, shared by every store of the process.
//
// A file's parsed content is kept while the file's identity (device, inode, size, modification and change
// times) stays the same. On top of that a folder's whole listing is kept while the kernel reports no
// change in it (inotify), so reading an unchanged address book costs no file system calls at all. Where
// the kernel cannot be trusted to report every change (network and FUSE file systems, linked files, no
// inotify), every look lists the folder and checks each file again.
class ContactCardCache {
public:
    using Content = std::shared_ptr<const ContactCardReader::FileContent>;
    struct File {
        QString name; // the file's name in the folder
        Content content;
    };

    ContactCardCache();
    ~ContactCardCache();
    ContactCardCache(const ContactCardCache&) = delete;
    ContactCardCache& operator=(const ContactCardCache&) = delete;

    static ContactCardCache& shared();

    // The folder's .vcf files (regular files, not hidden), ordered by name, each parsed or taken from the
    // cache. Absent when the folder cannot be listed, with error set.
    std::optional<QList<File>> folder(const QString& folderPath, const QString& containerIdentifier,
                                      QString* error = nullptr);

private:
    struct Stamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    struct Entry {
        Stamp stamp;
        QString name;
        Content content;
    };
    struct Folder {
        QHash<QByteArray, Entry> entries; // by file name (bytes)
        int watch = -1;                   // inotify watch, -1 without one
        quint64 changes = 0;              // changes reported since the watch began
        std::optional<quint64> listedAt;  // the value of changes when listing was made
        QList<File> listing;
    };

    void takeEvents(); // with m_mutex held
    void forgetWatch(Folder& folder);

    QMutex m_mutex;
    int m_inotify = -1;
    QHash<QString, Folder> m_folders; // by folder path
    QHash<int, QString> m_watched;    // watch -> folder path
};
