#pragma once

#include "model/BirthdayContact.h"
#include "model/RawContact.h"

#include <QList>
#include <QSet>
#include <QString>

// People a feature built on the store adds to its birthday list (the shared family list). The store asks
// at each rebuild, passing every contact it read and the identifiers it already listed with a birthday.
class FamilyPeopleSource {
public:
    virtual ~FamilyPeopleSource() = default;
    virtual QList<BirthdayContact> birthdayContacts(const QList<RawContact>& contacts,
                                                    const QSet<QString>& existingIDs) const = 0;
};
