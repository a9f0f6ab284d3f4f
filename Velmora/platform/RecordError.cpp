/*
 * Turns a RecordError code into a translated sentence for the user. none gives an empty string,
 * and networkUnavailable names the server folder when the error carries one.
 */
#include "platform/RecordError.h"

#include <QCoreApplication>

QString RecordError::description() const
{
    switch (code) {
    case Code::none:
        return {};
    case Code::noAccount:
        return QCoreApplication::translate("RecordError", "No account is set up on this computer.");
    case Code::networkUnavailable:
        // Without a folder there is nothing to tell the user to mount, so the short form is used.
        if (folder.isEmpty())
            return QCoreApplication::translate("RecordError", "The shared folder can't be reached.");
        return QCoreApplication::translate("RecordError",
                                           "The shared folder %1 can't be reached. Check that it is mounted, or "
                                           "choose another under Settings ▸ Family list.")
            .arg(folder);
    case Code::unknownItem:
        return QCoreApplication::translate("RecordError", "The item does not exist.");
    case Code::zoneNotFound:
        return QCoreApplication::translate("RecordError", "The record zone was not found.");
    case Code::serverRecordChanged:
        return QCoreApplication::translate("RecordError", "The record was changed on the server.");
    case Code::permissionFailure:
        return QCoreApplication::translate("RecordError", "You don't have permission to make this change.");
    case Code::invalidArguments:
        return QCoreApplication::translate("RecordError", "The request was not valid.");
    case Code::zoneFull:
        return QCoreApplication::translate("RecordError", "The list is full: it holds the 500 entries a list can show.");
    case Code::internalError:
        return QCoreApplication::translate("RecordError", "The server could not complete the request.");
    }
    // Reached only when code holds a value outside the listed enumerators; that value gets an
    // empty text, like none.
    return {};
}
