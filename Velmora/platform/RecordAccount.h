#pragma once

#include <QString>

// The user of this computer as the record server knows them.
struct RecordAccount {
    QString identifier;
    QString displayName;
};
