#pragma once

#include "model/DateComponents.h"

#include <QList>
#include <QString>
#include <optional>

// One contact card as the address book holds it.
struct PlatformContact {
    // Labels are kept in the address book's own form: the standard ones as "_$!<Mobile>!$_", "iPhone" and
    // the like, custom ones as the user wrote them. localizedLabel turns a label into the text a user sees.
    struct LabeledValue {
        std::optional<QString> label;
        QString value;
        friend bool operator==(const LabeledValue&, const LabeledValue&) = default;
    };
    struct LabeledDate {
        std::optional<QString> label;
        DateComponents value;
        friend bool operator==(const LabeledDate&, const LabeledDate&) = default;
    };

    // The card's UID (a leading "urn:uuid:" removed). A card without a UID gets "<container>/<file name>",
    // with "#<n>" for the n-th further card of a file holding several.
    QString identifier;
    QString containerIdentifier;
    QString givenName;
    QString middleName;
    QString familyName;
    QString nickname;
    QString organizationName;
    // Whatever the card gives: a yearless birthday has no year, a partial date may lack the day or month.
    std::optional<DateComponents> birthday;
    QList<LabeledValue> phoneNumbers;
    QList<LabeledValue> emailAddresses;
    QList<LabeledDate> dates;

    friend bool operator==(const PlatformContact&, const PlatformContact&) = default;

    static QString anniversaryLabel() { return QStringLiteral("_$!<Anniversary>!$_"); }
    // The person as linked cards in several accounts show them together: first is the card of the account
    // listed first, whose identifier and account the person keeps. A name, nickname, organization or birthday
    // (one with a month and a day) that first lacks comes from the first linked card, in order, that has it;
    // phone numbers, e-mail addresses and dates of the linked cards that first does not hold follow its own.
    static PlatformContact unified(const PlatformContact& first, const QList<const PlatformContact*>& linked);
    // "mobile" for "_$!<Mobile>!$_", "home fax" for "_$!<HomeFAX>!$_", custom labels unchanged.
    static QString localizedLabel(const QString& label);
};
