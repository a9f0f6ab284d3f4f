#pragma once

#include "platform/ContactCardReader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The parsed cards of account folders, shared by every store of the process.
//
// A file's parsed content is kept while the file's identity (device, inode, size, modification and change
// times) stays the same. On top of that a folder's whole listing is kept while the kernel (inotify)
// reports no change in it, so reading an unchanged address book costs no file system calls at all, and a
// reported change of some files looks at those files only. Where the kernel cannot be trusted to report
// every change (network and FUSE file systems, linked files, no inotify), every look lists the folder and
// checks each file again. A first read parses the files on every core.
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
        // The listing stands for the folder, apart from the files named in dirty; it is dropped whenever
        // the kernel reports a change it cannot name (and then resets grows).
        bool listed = false;
        quint64 resets = 0;
        QSet<QByteArray> dirty;
        QList<File> listing;
        QList<QByteArray> listingNames; // the listing's file names as bytes, in the same order
    };
    struct Found;

    void takeEvents(); // with m_mutex held
    void forgetWatch(Folder& folder);
    void dropListing(Folder& folder);
    // Looks again at the files named in dirty only; false when the folder itself cannot be read.
    bool updateListing(const QString& folderPath, const QString& containerIdentifier, const QSet<QByteArray>& dirty,
                       QList<File>& files, QList<QByteArray>& names, bool& trustEvents, QString* error);
    // Lists the whole folder; trustEvents tells whether its events can stand for looking again.
    std::optional<QList<File>> listFolder(const QString& folderPath, const QString& containerIdentifier,
                                          QList<QByteArray>& names, bool& trustEvents, QString* error);
    static void statFound(int directory, Found& item);
    // Parses every found file that the cache does not hold as it is now.
    QList<File> contentOf(const QString& folderPath, const QString& containerIdentifier,
                          const std::vector<Found>& found);

    QMutex m_mutex;        // guards everything below
    QMutex m_updateMutex;  // one thread at a time brings a listing up to date
    int m_inotify = -1;
    QHash<QString, Folder> m_folders; // by folder path
    QHash<int, QString> m_watched;    // watch -> folder path
};
