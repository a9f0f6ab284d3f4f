#include "screens/birthdays/DateTexts.h"
#include "ui-kit/LocaleText.h"

#include "model/Calendar.h"

#include <QByteArray>
#include <map>
#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace {

// The day of the date (in the calendar's zone) written with a date skeleton in the calendar's locale.
// Formatters are costly to make and the list writes a few dates per row it draws, so each (locale,
// skeleton) pair is made once. Main thread only.
QString formatDay(const QDateTime& date, const Calendar& calendar, const char* skeleton)
{
    const DateComponents day = calendar.components(date);
    if (!day.year || !day.month || !day.day)
        return QString();
    static std::map<std::pair<QByteArray, QByteArray>, std::unique_ptr<icu::SimpleDateFormat>> formats;
    const QByteArray localeID = Calendar::icuLocaleId(calendar.locale());
    std::unique_ptr<icu::SimpleDateFormat>& format = formats[{localeID, QByteArray(skeleton)}];
    if (!format) {
        const icu::Locale locale(localeID.constData());
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status) || !generator)
            return calendar.monthDayText(date);
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        auto made = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        if (U_FAILURE(status))
            return calendar.monthDayText(date);
        made->adoptTimeZone(icu::TimeZone::createTimeZone(UNICODE_STRING_SIMPLE("UTC")));
        format = std::move(made);
    }
    // The day is already taken in the user's zone: write it as that day at noon in UTC.
    const QDateTime noon(QDate(int(*day.year), int(*day.month), int(*day.day)), QTime(12, 0), QTimeZone::utc());
    if (!noon.isValid())
        return calendar.monthDayText(date);
    icu::UnicodeString text;
    format->format(UDate(noon.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString DateTexts::weekdayMonthDay(const QDateTime& date, const Calendar& calendar)
{
    return formatDay(date, calendar, "EEEEMMMd");
}

QString DateTexts::shortWeekdayMonthDay(const QDateTime& date, const Calendar& calendar)
{
    return formatDay(date, calendar, "EEEMMMd");
}

QString DateTexts::abbreviatedDate(const QDateTime& date, const Calendar& calendar)
{
    return formatDay(date, calendar, "yMMMd");
}

QString DateTexts::shortTime(const QDateTime& date, const Calendar& calendar)
{
    return LocaleText::time(date, calendar);
}
