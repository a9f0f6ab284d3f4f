#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

class Calendar;
class Clock;

// A time of day. No range is enforced: values come from stored and synced data as they are.
struct SendTime {
    qint64 hour = 0;
    qint64 minute = 0;

    // Today (by the clock, in the calendar) at hour:minute:00. A time skipped by a clock change gives the
    // next time that exists, one that occurs twice the first; now when no instant can be formed.
    QDateTime date(const Clock& clock, const Calendar& calendar) const;
    // The hour and minute of the date in the calendar.
    static SendTime fromDate(const QDateTime& date, const Calendar& calendar);

    QJsonObject toJson() const;
    static std::optional<SendTime> fromJson(const QJsonValue& value, QString* error = nullptr);

    friend bool operator==(const SendTime&, const SendTime&) = default;
};

inline size_t qHash(const SendTime& time, size_t seed = 0) { return qHashMulti(seed, time.hour, time.minute); }
