/*
 * Wraps ICU so the application can ask date questions in one time zone and locale. Construction
 * builds an Engine holding a configured proleptic Gregorian prototype, which each query clones and
 * positions, because ICU calendars change state while computing; copies of a Calendar share one
 * Engine. Each entry point checks its inputs against kMaxYear, kMaxMillis and the month lengths
 * first, so anything outside gives an empty QDateTime, nullopt, 0 or an empty string instead of a
 * value ICU rolled over. The month-and-day formatter is built lazily once per Engine; the other
 * texts build their ICU objects on each call.
 */
#include "Calendar.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>

#include <cfloat>
#include <mutex>

namespace {

// Years and instants are kept well inside what ICU's calendar can hold, so nothing it computes is clamped.
constexpr qint64 kMaxYear = 5'000'000;
constexpr double kMaxMillis = 1.8e17;

QString toQString(const icu::UnicodeString& text)
{
    // Copies the UTF-16 code units across directly; QChar and ICU's units are both 16 bits, so the
    // length carries over unchanged.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

std::unique_ptr<icu::TimeZone> makeZone(const QTimeZone& zone)
{
    // An invalid QTimeZone is treated as UTC.
    const QByteArray id = zone.isValid() ? zone.id() : QByteArrayLiteral("UTC");
    const icu::UnicodeString icuId = icu::UnicodeString::fromUTF8(id.constData());
    std::unique_ptr<icu::TimeZone> result(icu::TimeZone::createTimeZone(icuId));
    icu::UnicodeString resolved;
    if (result)
        result->getID(resolved);
    // createTimeZone does not return null for an unknown ID but a zone whose ID is ICU's
    // unknown-zone marker, so that ID is checked as well.
    if (!result || resolved == UNICODE_STRING_SIMPLE(UCAL_UNKNOWN_ZONE_ID)) {
        // A zone ICU does not know by name (a fixed offset Qt made up, say): keep its standard offset.
        const int offsetSeconds = zone.isValid() ? zone.standardTimeOffset(QDateTime::currentDateTimeUtc()) : 0;
        // The offset is in milliseconds and read at the current time; a SimpleTimeZone built this
        // way has no daylight rule, so it keeps that one offset for every instant. The original ID
        // is kept.
        result = std::make_unique<icu::SimpleTimeZone>(offsetSeconds * 1000, icuId);
    }
    return result;
}

bool inRange(const QDateTime& instant)
{
    if (!instant.isValid())
        return false;
    const double ms = double(instant.toMSecsSinceEpoch());
    // Both bounds are exclusive, and an invalid QDateTime also counts as out of range, so every
    // caller returns its empty result for either.
    return ms > -kMaxMillis && ms < kMaxMillis;
}

QDateTime fromUDate(UDate ms)
{
    // The cast drops any fraction of a millisecond; the result is in UTC whatever time spec the
    // input had.
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

} // namespace

// ICU state for one Calendar and all its copies. It is reached through a pointer to const, so
// after construction only the mutable formatter fields change, and call_once guards them.
struct Calendar::Engine {
    icu::Locale locale;
    std::unique_ptr<icu::Calendar> prototype; // null when ICU could not build one

    mutable std::once_flag formatterOnce;
    mutable std::unique_ptr<icu::SimpleDateFormat> monthDayFormatter;

    // A fresh calendar to work on; ICU calendars are not shared between callers.
    std::unique_ptr<icu::Calendar> make() const
    {
        // Each clone carries the zone, locale and wall-time options set in the constructor; with
        // no prototype this is null and callers return their empty result.
        return std::unique_ptr<icu::Calendar>(prototype ? prototype->clone() : nullptr);
    }

    // The calendar positioned at the instant, or null when the instant is out of range.
    std::unique_ptr<icu::Calendar> at(const QDateTime& instant) const
    {
        if (!inRange(instant))
            return nullptr;
        auto calendar = make();
        if (!calendar)
            return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(UDate(instant.toMSecsSinceEpoch()), status);
        // setTime can fail even within range; the caller then gets null as for an out-of-range
        // instant.
        return U_SUCCESS(status) ? std::move(calendar) : nullptr;
    }

    const icu::SimpleDateFormat* formatter() const
    {
        // If any ICU step fails, the lambda returns without storing a formatter; call_once still
        // counts that as done, so it is never retried and monthDayText stays empty for this
        // Engine's life.
        std::call_once(formatterOnce, [this] {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::DateTimePatternGenerator> generator(
                icu::DateTimePatternGenerator::createInstance(locale, status));
            if (U_FAILURE(status) || !generator)
                return;
            // The skeleton asks for the full month name and the day; the generator returns the
            // locale's own pattern for those fields, with its order and punctuation.
            const icu::UnicodeString pattern = generator->getBestPattern(UNICODE_STRING_SIMPLE("MMMMd"), status);
            if (U_FAILURE(status))
                return;
            auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
            if (U_FAILURE(status))
                return;
            // Giving the formatter the prototype's calendar makes it write the day in this
            // Calendar's time zone.
            if (prototype)
                format->setCalendar(*prototype);
            monthDayFormatter = std::move(format);
        });
        return monthDayFormatter.get();
    }
};

Calendar::Calendar(QTimeZone zone, QLocale locale)
    : m_zone(std::move(zone))
    , m_locale(std::move(locale))
{
    auto engine = std::make_shared<Engine>();
    engine->locale = icu::Locale(icuLocaleId(m_locale).constData());
    UErrorCode status = U_ZERO_ERROR;
    // The GregorianCalendar constructor takes ownership of the zone passed by pointer, hence
    // release().
    auto calendar = std::make_unique<icu::GregorianCalendar>(makeZone(m_zone).release(), engine->locale, status);
    if (U_SUCCESS(status)) {
        // Proleptic Gregorian: the leap-year rule holds for every year, as the birthday rules assume.
        calendar->setGregorianChange(-DBL_MAX, status);
        calendar->setLenient(true); // ranges are checked here; lenient is needed for the wall-time options
        calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    }
    // If construction or setGregorianChange failed, no prototype is stored; the Engine is still
    // kept, so every query returns its empty result.
    if (U_SUCCESS(status))
        engine->prototype = std::move(calendar);
    m_engine = std::move(engine);
}

Calendar Calendar::current()
{
    return Calendar(QTimeZone::systemTimeZone(), QLocale());
}

QByteArray Calendar::icuLocaleId(const QLocale& locale)
{
    // The C locale has no language code for ICU, so it maps to ICU's POSIX English locale.
    if (locale.language() == QLocale::C)
        return QByteArrayLiteral("en_US_POSIX");
    // Example: German in Germany gives "de_DE"; Chinese in Traditional script in Taiwan gives
    // "zh_Hant_TW".
    QString id = QLocale::languageToCode(locale.language());
    if (locale.script() != QLocale::AnyScript)
        id += u'_' + QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory)
        id += u'_' + QLocale::territoryToCode(locale.territory());
    return id.toLatin1();
}

bool Calendar::isGregorianLeapYear(qint64 year)
{
    // Holds for negative years as well, since only zero remainders are tested: 2000 and -4 are
    // leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int Calendar::daysInMonth(qint64 year, qint64 month)
{
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The 0 for a bad month lets dateTime refuse the month through its day check, as no day is at
    // most 0.
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && isGregorianLeapYear(year))
        return 29;
    return lengths[month - 1];
}

QDateTime Calendar::startOfDay(const QDateTime& instant) const
{
    auto calendar = m_engine->at(instant);
    if (!calendar)
        return QDateTime();
    // Fields are set in this zone; if midnight is skipped by a clock change that day, the
    // skipped-wall-time option moves the result to the first time that exists.
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate result = calendar->getTime(status);
    return U_SUCCESS(status) ? fromUDate(result) : QDateTime();
}

DateComponents Calendar::components(const QDateTime& instant) const
{
    auto calendar = m_engine->at(instant);
    if (!calendar)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // EXTENDED_YEAR counts through 0 into negatives, so years before 1 come back without an era;
    // ICU numbers months from 0, hence the + 1.
    const qint64 year = calendar->get(UCAL_EXTENDED_YEAR, status);
    const qint64 month = calendar->get(UCAL_MONTH, status) + 1;
    const qint64 day = calendar->get(UCAL_DATE, status);
    // All three reads share one status, so a failure in any of them gives empty components.
    if (U_FAILURE(status))
        return {};
    return DateComponents{year, month, day};
}

int Calendar::hour(const QDateTime& instant) const
{
    auto calendar = m_engine->at(instant);
    // 0 on failure cannot be told apart from midnight; the same holds for minute.
    if (!calendar)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    const int value = calendar->get(UCAL_HOUR_OF_DAY, status);
    return U_SUCCESS(status) ? value : 0;
}

int Calendar::minute(const QDateTime& instant) const
{
    auto calendar = m_engine->at(instant);
    if (!calendar)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    const int value = calendar->get(UCAL_MINUTE, status);
    return U_SUCCESS(status) ? value : 0;
}

std::optional<QDateTime> Calendar::date(qint64 year, qint64 month, qint64 day) const
{
    return dateTime(year, month, day, 0, 0);
}

std::optional<QDateTime> Calendar::dateTime(qint64 year, qint64 month, qint64 day, qint64 hour,
                                            qint64 minute) const
{
    // Checked here rather than left to the calendar, which would roll 31 April over into May.
    if (year < -kMaxYear || year > kMaxYear)
        return std::nullopt;
    // Example: 31 April is refused because April has 30 days.
    if (day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    auto calendar = m_engine->make();
    if (!calendar)
        return std::nullopt;
    // clear() drops the fields of the prototype's current time so that only the values set below
    // decide the result; the casts to int32_t cannot overflow because every value was
    // range-checked above.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, int32_t(year));
    calendar->set(UCAL_MONTH, int32_t(month - 1));
    calendar->set(UCAL_DATE, int32_t(day));
    calendar->set(UCAL_HOUR_OF_DAY, int32_t(hour));
    calendar->set(UCAL_MINUTE, int32_t(minute));
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate result = calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(result);
}

std::optional<QDateTime> Calendar::timeOnDay(const QDateTime& dayInstant, qint64 hour, qint64 minute) const
{
    const DateComponents day = components(dayInstant);
    if (!day.year || !day.month || !day.day)
        return std::nullopt;
    return dateTime(*day.year, *day.month, *day.day, hour, minute);
}

qint64 Calendar::daysBetween(const QDateTime& from, const QDateTime& to) const
{
    auto fromCalendar = m_engine->at(from);
    auto toCalendar = m_engine->at(to);
    if (!fromCalendar || !toCalendar)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // JULIAN_DAY is the number of the local day in this zone, so the difference ignores time of
    // day and clock changes: 23:00 one evening to 01:00 the next morning is 1 day.
    const qint64 fromDay = fromCalendar->get(UCAL_JULIAN_DAY, status);
    const qint64 toDay = toCalendar->get(UCAL_JULIAN_DAY, status);
    // The shared status makes a failure in either read give 0, the same as an out-of-range
    // instant.
    return U_SUCCESS(status) ? toDay - fromDay : 0;
}

QDateTime Calendar::addDays(const QDateTime& instant, qint64 days) const
{
    // Beyond this the result leaves the range anyway.
    constexpr qint64 kMaxDays = kMaxYear * 366;
    // kMaxDays is 1,830,000,000, below the int32_t limit, so the cast below cannot overflow.
    if (days < -kMaxDays || days > kMaxDays)
        return QDateTime();
    auto calendar = m_engine->at(instant);
    if (!calendar)
        return QDateTime();
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(UCAL_DATE, int32_t(days), status);
    const UDate result = calendar->getTime(status);
    // Adding many days can carry a valid start past the instant range, so the result is checked
    // again.
    if (U_FAILURE(status) || result <= -kMaxMillis || result >= kMaxMillis)
        return QDateTime();
    return fromUDate(result);
}

QString Calendar::monthDayText(qint64 month, qint64 day) const
{
    // 2000 is a leap year, so 29 February can be written.
    const auto instant = date(2000, month, day);
    // A month outside 1-12 or a day the month lacks gives an empty text.
    return instant ? monthDayText(*instant) : QString();
}

QString Calendar::monthDayText(const QDateTime& instant) const
{
    const icu::SimpleDateFormat* formatter = m_engine->formatter();
    // Empty when the formatter could not be built or the instant is out of range.
    if (!formatter || !inRange(instant))
        return QString();
    icu::UnicodeString text;
    formatter->format(UDate(instant.toMSecsSinceEpoch()), text);
    return toQString(text);
}

QString Calendar::formatted(const QDateTime& instant, const QString& skeleton) const
{
    if (!inRange(instant))
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    // Unlike monthDayText's cached formatter, a generator and a format are built on every call.
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(m_engine->locale, status));
    if (U_FAILURE(status) || !generator)
        return QString();
    const icu::UnicodeString pattern = generator->getBestPattern(
        icu::UnicodeString(reinterpret_cast<const char16_t*>(skeleton.utf16()), int32_t(skeleton.size())), status);
    icu::SimpleDateFormat format(pattern, m_engine->locale, status);
    if (U_FAILURE(status))
        return QString();
    // Without this the format would write the time in ICU's default zone rather than this
    // Calendar's.
    if (m_engine->prototype)
        format.setCalendar(*m_engine->prototype);
    icu::UnicodeString text;
    format.format(UDate(instant.toMSecsSinceEpoch()), text);
    return toQString(text);
}

QString Calendar::monthName(qint64 month) const
{
    if (month < 1 || month > 12)
        return QString();
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(m_engine->locale, status);
    if (U_FAILURE(status))
        return QString();
    int32_t count = 0;
    // STANDALONE with WIDE asks for the full name in the form used on its own, which in some
    // languages differs from the form inside a date.
    const icu::UnicodeString* names =
        symbols.getMonths(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE);
    // Names are indexed only within the count ICU reports for the locale.
    if (!names || month > count)
        return QString();
    return toQString(names[month - 1]);
}
