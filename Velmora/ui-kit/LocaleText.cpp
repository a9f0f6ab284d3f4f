#include "ui-kit/LocaleText.h"

#include "model/Calendar.h"

#include <map>
#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/plurrule.h>

namespace {

icu::Locale icuLocale(const QLocale& locale)
{
    return icu::Locale(Calendar::icuLocaleId(LocaleText::effective(locale)).constData());
}

} // namespace

QLocale LocaleText::ofTheTexts(const QLocale& system)
{
    if (system.language() == QLocale::C || system.language() == QLocale::English)
        return effective(system);
    // A region English has no data for gives English of the United States.
    return QLocale(QLocale::English, system.territory());
}

QLocale LocaleText::effective(const QLocale& locale)
{
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString LocaleText::number(qint64 value, const QLocale& locale)
{
    QLocale shown = effective(locale);
    shown.setNumberOptions(shown.numberOptions() & ~QLocale::OmitGroupSeparator);
    return shown.toString(value);
}

bool LocaleText::isOne(qint64 value, const QLocale& locale)
{
    // Rules are costly to load and counts are written per row: one per locale, main thread only.
    static std::map<QByteArray, std::unique_ptr<icu::PluralRules>> rules;
    const QByteArray id = Calendar::icuLocaleId(effective(locale));
    std::unique_ptr<icu::PluralRules>& rule = rules[id];
    if (!rule) {
        UErrorCode status = U_ZERO_ERROR;
        rule.reset(icu::PluralRules::forLocale(icuLocale(locale), status));
        if (U_FAILURE(status))
            rule.reset();
    }
    if (!rule)
        return value == 1;
    return rule->select(double(value)) == UNICODE_STRING_SIMPLE("one");
}

QString LocaleText::count(qint64 value, const QString& one, const QString& other, const QLocale& locale)
{
    return number(value, locale) + u' ' + (isOne(value, locale) ? one : other);
}

QString LocaleText::time(const QDateTime& instant, const Calendar& calendar)
{
    // Newer ICU data puts a narrow no-break space before "AM"; the time fields (Qt) write a plain one.
    QString text = calendar.formatted(instant, QStringLiteral("jmm"));
    text.replace(QChar(0x202F), u' ');
    return text;
}

QString LocaleText::timeFieldFormat(const QLocale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale(locale), status));
    if (U_FAILURE(status) || !generator)
        return QStringLiteral("HH:mm");
    const icu::UnicodeString pattern = generator->getBestPattern(UNICODE_STRING_SIMPLE("jmm"), status);
    if (U_FAILURE(status))
        return QStringLiteral("HH:mm");
    // ICU's pattern letters in Qt's: "h:mm a" becomes "h:mm AP"; quoted literals stay as they are.
    const QString icu(reinterpret_cast<const QChar*>(pattern.getBuffer()), pattern.length());
    QString qt;
    bool quoted = false;
    for (int i = 0; i < icu.size(); ++i) {
        const QChar c = icu.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            qt += c;
        } else if (quoted) {
            qt += c;
        } else if (c == u'a' || c == u'b' || c == u'B') {
            if (!qt.endsWith(QStringLiteral("AP")))
                qt += QStringLiteral("AP");
            while (i + 1 < icu.size() && icu.at(i + 1) == c)
                ++i;
        } else if (c == u'K' || c == u'k') {
            qt += c == u'K' ? u'h' : u'H';
        } else {
            qt += c;
        }
    }
    return qt.trimmed();
}
