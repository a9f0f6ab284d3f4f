#pragma once

#include "platform/RecordAccount.h"
#include "platform/RecordError.h"
#include "platform/RecordShare.h"
#include "platform/RecordZoneId.h"
#include "platform/ServerRecord.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// A record server kept in a folder, so that family members can share records through a synced or network
// folder: each computer runs its own RecordServer on the same folder, as the user named in its account file.
//
// Layout: <folder>/users/u-<hex>/zones/z-<hex>/ holds "zone.json", "share.json" when the zone's root record
// is shared, and records/r-<hex>.json, one file per record. <hex> is the UTF-8 of the user, zone or record
// name in lowercase hexadecimal, so no name ever picks its own path, and case-insensitive network folders
// keep names apart. Every change is made under the zone's lock (an flock on "zone.lock") and each file is
// replaced atomically, so a sync tool or a reader never sees half a record.
//
// Relatives write in the same folder, so nothing in it is trusted: every call walks from the folder down
// level by level (FolderHandle), and works through the descriptors it opened, never the paths again. A
// link anywhere below the folder is never followed, read through or written through; a level that is
// covered (a link, a file, a FIFO in place of users/, a zone's folder, records/) or missing where it must
// be is "unreachable" (networkUnavailable), never an empty list, and nothing is saved into it. No file is
// opened in a way that can block, and nothing is written that the server would not read back as its own.
//
// "quellory-records.json" at the top marks a folder the server has used. This computer remembers, beside
// the account file, the folders in which the account has held or joined zones, and the zones it held: such
// a folder without its marker (an unmounted share shows as an empty mount point), or without the user's own
// folder or a zone it held, is unreachable, not empty.
//
// Every user has a private database (their own zones) and a shared database (the zones of others whose
// share they accepted, each recorded under the user's own folder as users/u-<hex>/joined/j-<owner hex>-<zone
// hex>.json, so that no one else's share file can enroll them). That record is rebuilt from the owner's share
// (which must list the user as accepted) when it is damaged or when this computer saw the user join that list;
// otherwise a record that can't be rebuilt makes the list unreachable, never gone. An account with no records
// that a share lists as accepted (it joined with an earlier version, which kept none) is told to open the
// invitation link again: unreachable, never an empty list. Calls are synchronous and
// may block on a hung mount: callers run them off the GUI thread with a time bound.
class FileLock;
class FolderHandle;

class RecordServer {
public:
    enum class Database { privateDatabase, sharedDatabase };
    enum class SavePolicy { ifServerRecordUnchanged, overwrite };

    // Longest user, zone, record, type or field name, in UTF-8 bytes: its hex form must stay a file name.
    static constexpr int maxNameBytes = 120;
    // Largest record file read or written; a bigger one in the folder is treated as damaged.
    static constexpr qint64 maxRecordBytes = 1024 * 1024;
    // Most records of one type a zone holds: a query reads at most this many, so a save that would add one
    // past it is refused (zoneFull) rather than made and never seen.
    static constexpr int maxRecordsPerType = 500;
    // The file that marks a folder the server has used.
    static constexpr const char* markerFileName = "quellory-records.json";

    RecordServer(QString folder, QString accountFile);

    // The user-defaults key (a string, kept on this computer only) of the folder the family shares.
    static constexpr const char* folderSettingKey = "family.recordsFolder";

    // $QUELLORY_RECORDS_DIR when set, else the folder setting when not empty, else defaultFolder().
    static QString standardFolder();
    // $DATA/Velmora/cloudkit
    static QString defaultFolder();
    // $DATA/Velmora/records-account.json
    static QString standardAccountFile();
    // The server on the standard folder and account file. The default folder is created when missing; one
    // named by the environment or the setting is not, as its absence means the shared folder is not reachable.
    static RecordServer standard();

    QString folder() const { return m_folder; }
    QString accountFile() const { return m_accountFile; }

    // The account of this computer's user; noAccount when there is no usable account file.
    RecordError account(RecordAccount* out = nullptr) const;
    // Writes the account file (for setting up a user); false when the identifier is not a valid name.
    bool setAccount(const RecordAccount& account, QString* error = nullptr) const;

    // The user chose this folder afresh (in the settings): an empty one is then a new folder for them, no
    // longer taken for a share that is not mounted.
    void forgetFolder() const;

    // Creates a zone in the private database; saving one that exists changes nothing.
    RecordError saveZone(const QString& zoneName);
    RecordError fetchZones(Database database, QList<RecordZoneId>* out);

    // In the private database a zone's owner may be left empty (the current user).
    RecordError fetchRecord(Database database, const RecordZoneId& zone, const QString& recordName,
                            ServerRecord* out);
    // Saves the records together: with ifServerRecordUnchanged every record's changeTag must match the
    // server's copy (empty for a record that must not exist yet), else nothing is written and the error is
    // serverRecordChanged. On success each record holds its new change tag.
    RecordError saveRecords(Database database, const RecordZoneId& zone, QList<ServerRecord>* records,
                            SavePolicy policy);
    RecordError deleteRecord(Database database, const RecordZoneId& zone, const QString& recordName);
    // At most limit records of the type, in the order their files were written into the folder (which no
    // writer can backdate), oldest first. Files that cannot be read are left out.
    RecordError query(Database database, const RecordZoneId& zone, const QString& recordType, int limit,
                      QList<ServerRecord>* out);

    // Shares the root record of a private zone: saves the root (under the policy) and a new share together.
    // A zone has at most one share; sharing again keeps its link and participants and changes the title.
    RecordError saveShare(const QString& zoneName, ServerRecord* root, const QString& title,
                          RecordShare::Permission linkPermission, SavePolicy policy, RecordShare* out = nullptr);
    // The share of a zone; the invitation link is only given to the owner.
    RecordError fetchShare(Database database, const RecordZoneId& zone, RecordShare* out);
    // The owner adds a participant or changes one's permission.
    RecordError setParticipant(const QString& zoneName, const QString& identifier,
                               RecordShare::Permission permission);
    // Joins the share an invitation link names; the zone then shows in this user's shared database.
    RecordError acceptShare(const QUrl& link, RecordShare* out = nullptr);

private:
    struct Zone;

    RecordError open(Database database, const RecordZoneId& zone, bool write, Zone* out) const;
    RecordError openShared(const FolderHandle& root, Zone* zone, bool write) const;
    RecordError ownFolder(const FolderHandle& root, const RecordAccount& me, RecordError::Code whenMissing,
                          FolderHandle* out) const;
    RecordError recordsOf(const Zone& zone, FolderHandle* out) const;
    RecordError levelError(const FolderHandle& level, RecordError::Code whenMissing) const;
    RecordError lockZone(const Zone& zone, std::optional<FileLock>& lock) const;
    RecordError recordJoin(const FolderHandle& root, const RecordAccount& me, const RecordZoneId& zone) const;
    RecordError unrecordedJoins(const FolderHandle& root, const RecordAccount& me) const;
    QList<RecordShare::Participant> membersWhoJoined(const FolderHandle& root, const RecordZoneId& zone) const;
    // The folder "users/u-<hex>" (relative to the server folder) of a user.
    static QString userFolder(const QString& identifier);
    static QString zoneFolder(const RecordZoneId& zone);
    // The file in the user's "joined" folder that records they joined the zone.
    static QString joinedFile(const RecordZoneId& zone);
    // The server folder exists and, once this account used it, still holds its marker.
    RecordError reachable(const FolderHandle& root, const RecordAccount& me) const;
    RecordError unreachable() const;
    bool markFolder(const FolderHandle& root) const;
    QString rememberedFile(const QString& what) const;
    // What this computer remembers of the account's use of the folder: that it used it, and (zoneName)
    // that it owned that zone in it.
    void remember(const RecordAccount& me, const QString& zoneName = {}) const;
    bool remembers(const RecordAccount& me, const QString& zoneName = {}) const;
    // The lists this computer saw the account join in the folder; nullopt when it never looked for them.
    std::optional<QList<RecordZoneId>> rememberedJoins(const RecordAccount& me) const;
    void rememberJoin(const RecordAccount& me, const RecordZoneId& zone, bool joined) const;
    void rememberJoinsLookedAt(const RecordAccount& me) const;

    QString m_folder;
    QString m_accountFile;
};
