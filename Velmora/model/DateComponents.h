#pragma once

#include <QtGlobal>
#include <optional>

// Calendar fields of a date, any of which may be missing (a birthday without a year, say).
struct DateComponents {
    std::optional<qint64> year;
    std::optional<qint64> month;
    std::optional<qint64> day;

    bool hasMonthAndDay() const { return month.has_value() && day.has_value(); }
    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};
