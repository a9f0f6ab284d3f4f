#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The keys that identify a phone number across devices. A "character" here is a user-perceived character; it
// counts as a number when its first code point has a Unicode numeric type (decimal digits of any script and
// other numeric characters). Numbers are kept as written: Arabic-Indic digits are not turned into ASCII ones.
class PhoneNumber {
public:
    // The numeric characters of the text, in order; plus signs, spaces, brackets, dashes and letters drop out.
    static QString numericCharacters(const QString& phone);
    // How many numeric characters the text holds.
    static qsizetype numericCharacterCount(const QString& phone);
    // The last 10 numeric characters (all of them when there are fewer; possibly empty): the number part of
    // a send marker.
    static QString lastTen(const QString& phone);
    // The last 10 numeric characters, only when there are at least 7 of them: the key under which a person's
    // own choices are synced.
    static std::optional<QString> phoneKey(const QString& phone);

    static constexpr qsizetype keyLength = 10;
    static constexpr qsizetype minimumKeyLength = 7;

private:
    static QStringList numericClusters(const QString& phone);
};
