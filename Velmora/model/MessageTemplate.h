#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

class Calendar;
struct BirthdayContact;

// Fills "{first}", "{name}" and "{age}" for the person. The age is the one reached on the next birthday at or
// after the date; without a usable birth year "{age}" is removed with one neighbouring space. The result is
// trimmed of white space and line breaks. The ordinal is written in the calendar's locale.
QString renderMessageTemplate(const QString& messageTemplate, const BirthdayContact& contact,
                              const QDateTime& date, const Calendar& calendar);

// The number in ordinal style in the locale ("1st", "22nd"); plain digits when no ordinal text is available.
QString ordinalString(qint64 number, const QLocale& locale);
