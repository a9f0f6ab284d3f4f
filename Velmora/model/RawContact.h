#pragma once

#include "model/BirthdayContact.h"
#include "model/DateComponents.h"

#include <QList>
#include <QString>
#include <optional>

// One contact as read from Contacts; never stored in a file.
struct RawContact {
    QString id;
    // Given, middle and family names that are not empty, joined by spaces; else the organization; never empty.
    QString fullName;
    QString givenName;
    QString nickname;
    // Month and day (and the year when the card has one); absent without a month or a day.
    std::optional<DateComponents> birthday;
    QList<BirthdayContact::LabeledPhone> phones;
    QString containerID;
    // Same form as birthday, from the first date labelled as an anniversary.
    std::optional<DateComponents> anniversary;

    // The person as the rest of the app sees them: the card's birthday (empty components when it has none),
    // not a birthday kept in the app.
    BirthdayContact birthdayContact() const;
    // The number texts go to, chosen as for the person.
    std::optional<QString> preferredPhone() const { return birthdayContact().preferredPhone(); }

    friend bool operator==(const RawContact&, const RawContact&) = default;
};

size_t qHash(const RawContact& contact, size_t seed = 0);
