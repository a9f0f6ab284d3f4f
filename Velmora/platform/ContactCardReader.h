#pragma once

#include "model/DateComponents.h"
#include "platform/PlatformContact.h"
#include "platform/PlatformGroup.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class VCard;
class VCardProperty;

// Turns the vCards of one file into the address book's records: contacts and groups.
class ContactCardReader {
public:
    struct FileContent {
        QList<PlatformContact> contacts;
        QList<PlatformGroup> groups;
        QStringList errors; // cards of the file that could not be read
        // The CATEGORIES of each contact card that has some (khard, Evolution, Nextcloud and Google mark
        // groups this way), in card order: the card's identifier and its category names.
        QList<QPair<QString, QStringList>> categories;
    };

    // Every card of the file. The container and the file's name make identifiers for cards without a UID.
    static FileContent read(QByteArrayView data, const QString& containerIdentifier, const QString& fileName);

    // The card's UID without a leading "urn:uuid:"; for a card without one, "<container>/<file name>" and
    // "#<n>" for the n-th further card of the file.
    static QString identifier(const VCard& card, const QString& containerIdentifier, const QString& fileName,
                              qsizetype indexInFile);
    static bool isGroup(const VCard& card);
    // The identifier a MEMBER value names ("urn:uuid:" removed).
    static QString memberIdentifier(const QString& value);

    // A date value: YYYYMMDD, YYYY-MM-DD (a time part after T is ignored), --MMDD, --MM-DD, ---DD,
    // YYYY-MM, YYYY; the year 1604 given with X-APPLE-OMIT-YEAR means no year. Absent when it is not a date
    // or a month or day is out of range.
    static std::optional<DateComponents> date(const VCardProperty& property);
    // How many days the date's month has in its year (29 for a February without one); 0 without a month.
    // A day past it is no date: the reader drops it, so the writer refuses it.
    static int daysInMonth(const DateComponents& date);

    // The address book's label of a phone number or e-mail address: the X-ABLabel of its item group, else
    // one derived from its TYPE values; absent when neither gives one.
    static std::optional<QString> label(const VCard& card, const VCardProperty& property);
};
