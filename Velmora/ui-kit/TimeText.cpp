/*
 * Turns times of day into the text a time field shows, and reads what a person types back into a
 * time, a validator state and the positions of its parts. The constructor fixes the locale's
 * pattern and the accepted AM and PM words once. `format` writes with `m_format`. `read` scans the
 * text in one pass: hour digits, then an optional ':' or '.' and minute digits, then a day period.
 * It stops with an empty Invalid reading at the first thing that cannot belong to a time.
 */
#include "ui-kit/TimeText.h"

#include "ui-kit/LocaleText.h"

namespace {

bool isGap(QChar c)
{
    // The narrow no-break space (U+202F) and the no-break space (U+00A0) count as gaps, as
    // ordinary spaces do.
    return c.isSpace() || c == QChar(0x202F) || c == QChar(0x00A0);
}

// The day period as written, lower case, without its dots and spaces: "a.m." is "am".
QString bare(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (!isGap(c) && c != u'.')
            out += c.toLower();
    }
    return out;
}

int digitsValue(const QString& digits)
{
    int value = 0;
    for (const QChar c : digits)
        value = value * 10 + c.digitValue();
    return value;
}

} // namespace

TimeText::TimeText(const QLocale& locale)
    : m_locale(LocaleText::effective(locale))
    , m_format(LocaleText::timeFieldFormat(locale))
{
    // The no-break spaces become ordinary ones, so the pattern's literal gaps match what a
    // keyboard types.
    m_format.replace(QChar(0x202F), u' ').replace(QChar(0x00A0), u' ');
    m_am = {QStringLiteral("a"), QStringLiteral("am")};
    m_pm = {QStringLiteral("p"), QStringLiteral("pm")};
    // The locale's own AM and PM words are added after the short forms, once each. An empty word
    // is skipped, so the list never holds "".
    for (const auto& [list, text] : {std::pair{&m_am, m_locale.amText()}, std::pair{&m_pm, m_locale.pmText()}}) {
        const QString written = bare(text);
        if (!written.isEmpty() && !list->contains(written))
            list->append(written);
    }
}

QString TimeText::format(const QTime& time) const
{
    QString text = m_locale.toString(time, m_format);
    // The locale's output can still hold no-break spaces, and `read` must see the same text the
    // field shows.
    text.replace(QChar(0x202F), u' ').replace(QChar(0x00A0), u' ');
    return text;
}

TimeText::Reading TimeText::read(const QString& text) const
{
    Reading reading;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipGaps = [&] {
        while (i < n && isGap(text.at(i)))
            ++i;
    };
    const auto digitsAt = [&](qsizetype& start) {
        start = i;
        QString digits;
        while (i < n && text.at(i).isDigit() && text.at(i).digitValue() >= 0)
            digits += text.at(i++);
        return digits;
    };

    skipGaps();
    qsizetype hourStart = 0;
    const QString hourDigits = digitsAt(hourStart);
    if (hourDigits.isEmpty()) {
        skipGaps();
        // Nothing, or only gaps, is an unfinished time. A text that starts with anything else,
        // such as a letter, is Invalid.
        reading.state = i == n ? QValidator::Intermediate : QValidator::Invalid;
        return reading;
    }
    skipGaps();
    bool separated = false;
    qsizetype minuteStart = 0;
    QString minuteDigits;
    if (i < n && (text.at(i) == u':' || text.at(i) == u'.')) {
        separated = true;
        ++i;
        skipGaps();
        minuteDigits = digitsAt(minuteStart);
        skipGaps();
    }
    // The rest is the day period: letters, dots and spaces only.
    const qsizetype periodStart = i;
    qsizetype periodEnd = i;
    // Dots and letters extend the period, and gaps are passed over. Any other character, such as a
    // digit after the period ("10 a 5"), ends the reading as Invalid.
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isLetter() || c == u'.')
            periodEnd = i + 1;
        else if (!isGap(c))
            return reading;
    }
    const QString period = bare(text.mid(periodStart, periodEnd - periodStart));
    bool periodWhole = true;
    std::optional<bool> afternoon;
    if (!period.isEmpty()) {
        if (m_am.contains(period)) {
            afternoon = false;
        } else if (m_pm.contains(period)) {
            afternoon = true;
        } else {
            // A period that only begins an accepted word, such as "p" on its way to "pm", keeps
            // the text Intermediate. One that begins none is Invalid.
            const auto begins = [&period](const QString& word) { return word.startsWith(period); };
            if (std::none_of(m_am.cbegin(), m_am.cend(), begins) && std::none_of(m_pm.cbegin(), m_pm.cend(), begins))
                return reading;
            periodWhole = false;
        }
    }

    // Hours and minutes, as far as they are typed.
    qsizetype hourLength = hourDigits.size();
    std::optional<int> hour;
    std::optional<int> minute;
    bool whole = true;
    if (separated) {
        if (hourDigits.size() > 2)
            return reading;
        hour = digitsValue(hourDigits);
        // A first minute digit above 5 can never be finished, so "10:7" is Invalid, while "10:3"
        // stays Intermediate.
        if (minuteDigits.size() > 2 || (minuteDigits.size() >= 1 && minuteDigits.at(0).digitValue() > 5))
            return reading;
        if (minuteDigits.size() == 2)
            minute = digitsValue(minuteDigits);
        else
            whole = false;
    } else if (hourDigits.size() <= 2) {
        hour = digitsValue(hourDigits);
        minute = 0;
        // Two digits that are no hour may still be the start of one written without a colon ("93" of "930").
        const int limit = afternoon.has_value() ? 12 : 23;
        // With a period, the limit is 12. For "93" the hour is 9 and the text stays Intermediate,
        // with an hour span one digit long. "13pm" is Invalid, because a period is already there.
        if (hourDigits.size() == 2 && *hour > limit) {
            if (hourDigits.at(1).digitValue() > 5 || !period.isEmpty())
                return reading;
            whole = false;
            hourLength = 1;
            hour = hourDigits.at(0).digitValue();
        }
    } else if (hourDigits.size() <= 4) {
        // For three or four digits the last two are the minutes: "930" is 9:30 and "1030" is
        // 10:30.
        hourLength = hourDigits.size() - 2;
        hour = digitsValue(hourDigits.left(hourLength));
        minute = digitsValue(hourDigits.right(2));
        minuteStart = hourStart + hourLength;
        minuteDigits = hourDigits.right(2);
        if (*minute > 59)
            return reading;
    } else {
        return reading;
    }

    // This also covers the separated and the four-digit forms, so "25:00" and "2530" are Invalid.
    if (afternoon.has_value() ? *hour > 12 : *hour > 23)
        return reading;
    if (minute && *minute > 59)
        return reading;

    reading.spans.append({Part::hour, int(hourStart), int(hourLength)});
    if (!minuteDigits.isEmpty())
        reading.spans.append({Part::minute, int(minuteStart), int(minuteDigits.size())});
    if (periodEnd > periodStart)
        reading.spans.append({Part::dayPeriod, int(periodStart), int(periodEnd - periodStart)});
    if (!whole || !periodWhole) {
        reading.state = QValidator::Intermediate;
        return reading;
    }
    int h = *hour;
    if (afternoon.has_value())
        h = h % 12 + (*afternoon ? 12 : 0);
    reading.state = QValidator::Acceptable;
    reading.time = QTime(h, minute.value_or(0));
    return reading;
}
