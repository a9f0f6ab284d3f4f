#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// One record of the record server. Field values are QString or qint64; others are not stored.
struct ServerRecord {
    QString type;
    QString name;
    QString parent;    // record name of the parent in the same zone; empty for none
    QString changeTag; // the server's tag of the copy this was read from; empty for a new record
    QString modifiedBy; // identifier of the last writer; set by the server
    QMap<QString, QVariant> fields;

    friend bool operator==(const ServerRecord&, const ServerRecord&) = default;
};
