#pragma once

#include "model/DateComponents.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

class Calendar;
class Clock;

// One person as the rest of the application sees them, built in memory from a contact card (or a family
// list entry); never stored.
struct BirthdayContact {
    struct LabeledPhone {
        QString label;  // as the user sees it, already localized
        QString number; // as stored on the card

        friend bool operator==(const LabeledPhone&, const LabeledPhone&) = default;
    };

    QString id;
    QString fullName;
    QString givenName;
    QString nickname;
    DateComponents birthday;
    QList<LabeledPhone> phones;
    QString containerID;
    bool isLocalBirthday = false;

    // The first phone labelled mobile, iPhone or cell (any case), else the first phone; absent without phones.
    std::optional<QString> preferredPhone() const;
    // The start of the birthday's day in the given year (29 February becomes 28 February outside leap years);
    // absent without month and day or when the calendar forms no such day.
    std::optional<QDateTime> dateInYear(qint64 year, const Calendar& calendar) const;
    // The first birthday at or after the start of the date's day, looking up to four years ahead; the start
    // of the date's day when there is none.
    QDateTime nextBirthday(const QDateTime& date, const Calendar& calendar) const;
    // Whole days from the start of the date's day to the next birthday; 0 on the birthday itself.
    qint64 daysUntilBirthday(const QDateTime& date, const Calendar& calendar) const;
    // Month name and day in the calendar's locale ("March 5"); empty without month and day. When the day
    // cannot be formed, the clock's today is shown.
    QString birthdayText(const Calendar& calendar) const;
    QString birthdayText(const Calendar& calendar, const Clock& clock) const;
    // The nickname, else the given name, else the full name.
    QString firstName() const;

    friend bool operator==(const BirthdayContact&, const BirthdayContact&) = default;
};

size_t qHash(const BirthdayContact::LabeledPhone& phone, size_t seed = 0);
size_t qHash(const BirthdayContact& contact, size_t seed = 0);
