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
        return QCoreApplication::translate("RecordError", "The network is unavailable.");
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
    case Code::internalError:
        return QCoreApplication::translate("RecordError", "The server could not complete the request.");
    }
    return {};
}
