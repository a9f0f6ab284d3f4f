#pragma once

#include <QDateTime>
#include <QString>

class Calendar;

// "YYYY-MM-DD" of the date's day in the calendar (year padded to at least four digits); keys the sent log,
// the hand-off list and the send markers.
QString dayKey(const QDateTime& date, const Calendar& calendar);
