#pragma once

#include "model/PersonGroup.h"
#include "model/RawContact.h"

#include <QList>
#include <QString>
#include <optional>

class AppStore;
class Circles;

// The groups review: who is in Family, Friends and Work now, and moving a person or taking them out.
class GroupsReviewPresenter {
public:
    GroupsReviewPresenter(Circles& circles, AppStore& store);

    // The store's contacts in the group (manual choice, else Contacts group), with or without a phone, by
    // name with case ignored; equal names keep the store's order.
    QList<RawContact> members(PersonGroup group) const;
    // "Family (3)"
    QString header(PersonGroup group) const;
    // A group moves the person there; none takes them out of the groups (and out of the sorting queue).
    // False when the choice could not be stored.
    bool move(std::optional<PersonGroup> group, const RawContact& contact);

private:
    Circles& m_circles;
    AppStore& m_store;
};
