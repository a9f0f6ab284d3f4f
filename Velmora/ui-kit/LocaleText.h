#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

class Calendar;

// Numbers, counts and times as every screen writes them, so that the screens agree: the locale's digits
// and grouping ("10,000"), the noun's form chosen by the language's plural rules ("1 friend", "2 friends"),
// and times of day without seconds in the locale's style ("9:00 AM", "21:00"). Where the system names no
// locale (C/POSIX) the texts are written as in US English, never as "09:00:00" or "10000".
class LocaleText {
public:
    // The locale the texts are written in: the one given, or US English in place of C/POSIX.
    static QLocale effective(const QLocale& locale = QLocale());
    // The locale of the app's texts: the language they are written in (English: there are no translations)
    // with the system's region, so dates and times in a sentence are in the sentence's language yet keep the
    // region's order and clock ("Tue, 14 Mar", "21:00" in Germany). The app makes it the default at start.
    static QLocale ofTheTexts(const QLocale& system = QLocale::system());

    static QString number(qint64 value, const QLocale& locale = QLocale());
    // The number and the noun: `one` where the locale's plural rules call the number "one", `other` else.
    static QString count(qint64 value, const QString& one, const QString& other, const QLocale& locale = QLocale());
    // Whether the locale's plural rules call the number "one".
    static bool isOne(qint64 value, const QLocale& locale = QLocale());

    // The instant's time of day in the calendar's zone and locale, hours and minutes.
    static QString time(const QDateTime& instant, const Calendar& calendar);
    // The display format of a time field (QTimeEdit) in the locale: hours and minutes, no seconds.
    static QString timeFieldFormat(const QLocale& locale = QLocale());
};
