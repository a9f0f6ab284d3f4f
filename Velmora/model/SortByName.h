#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <algorithm>

// Orders two names the way the locale sorts words, ignoring letter case but not accents: true when a goes
// before b.
bool localizedCaseInsensitiveLess(const QString& a, const QString& b, const QLocale& locale = QLocale());

// Sorts records that have a text field `name` in place, ascending by that name in the locale's order, case
// ignored. Records whose names compare equal keep their order.
template <typename Record>
void sortByName(QList<Record>& records, const QLocale& locale = QLocale())
{
    std::stable_sort(records.begin(), records.end(), [&locale](const Record& a, const Record& b) {
        return localizedCaseInsensitiveLess(a.name, b.name, locale);
    });
}
