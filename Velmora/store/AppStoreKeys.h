#pragma once

#include <QLatin1Char>
#include <QString>

// How the store keys a text in its sent log and its failure counts: one text per key base and day.
inline QString sendKey(const QString& keyBase, const QString& day)
{
    return keyBase + QLatin1Char('|') + day;
}

// A person gets no more tries at a text on a day than this.
inline constexpr int maxFailuresPerDay = 3;
