#pragma once

#include <QString>

#include <utility>

// A failure of the record server, with a fixed description the user may see.
struct RecordError {
    enum class Code {
        none,
        noAccount,           // no account file for this user
        networkUnavailable,  // the server folder is missing, not mounted or not answering
        unknownItem,         // the record (or share) does not exist
        zoneNotFound,        // the zone does not exist or is not shared with this user
        serverRecordChanged, // "save only if unchanged" met a newer copy
        permissionFailure,   // a read-only participant tried to write, or a non-owner to manage the share
        invalidArguments,    // a name that cannot be stored, or a link that is not an invitation
        internalError,       // a file of the server that cannot be read or written
        zoneFull,            // a new record would be past what a query of the zone reads
    };

    RecordError() = default;
    RecordError(Code code, QString folder = {}) : code(code), folder(std::move(folder)) {}

    Code code = Code::none;
    // The server folder, for networkUnavailable: the user is told which folder to mount or choose.
    QString folder;

    bool ok() const { return code == Code::none; }
    explicit operator bool() const { return !ok(); }
    QString description() const;
};
