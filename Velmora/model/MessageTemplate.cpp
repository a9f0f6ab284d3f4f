#include "MessageTemplate.h"

#include "model/BirthdayContact.h"
#include "model/Calendar.h"
#include "model/TextTrim.h"

#include <QHash>
#include <QtNumeric>

#include <unicode/rbnf.h>

#include <memory>

namespace {

const QString kAge = QStringLiteral("{age}");

// The age reached on the next birthday at or after the date; absent without a usable birth year, and when
// the birth year lies on or after that birthday's year (no age to speak of).
std::optional<qint64> comingAge(const BirthdayContact& contact, const QDateTime& date, const Calendar& calendar)
{
    // Contact cards use year 1 for "no year".
    const std::optional<qint64> birthYear = contact.birthday.year;
    if (!birthYear || *birthYear < 2)
        return std::nullopt;
    const std::optional<qint64> year = calendar.components(contact.nextBirthday(date, calendar)).year;
    if (!year)
        return std::nullopt;
    qint64 age = 0;
    if (qSubOverflow(*year, *birthYear, &age) || age <= 0)
        return std::nullopt;
    return age;
}

} // namespace

QString renderMessageTemplate(const QString& messageTemplate, const BirthdayContact& contact,
                              const QDateTime& date, const Calendar& calendar)
{
    QString text = messageTemplate;
    text.replace(QStringLiteral("{first}"), contact.firstName());
    text.replace(QStringLiteral("{name}"), contact.fullName);
    if (const auto age = comingAge(contact, date, calendar)) {
        text.replace(kAge, ordinalString(*age, calendar.locale()));
    } else {
        text.replace(u' ' + kAge, QString());
        text.replace(kAge + u' ', QString());
        text.replace(kAge, QString());
    }
    return trimWhitespaceAndNewlines(text);
}

QString ordinalString(qint64 number, const QLocale& locale)
{
    // Building a rule-based formatter parses the locale's rules; keep one per locale and thread.
    thread_local QHash<QByteArray, std::shared_ptr<icu::RuleBasedNumberFormat>> formatters;
    const QByteArray id = Calendar::icuLocaleId(locale);
    auto& formatter = formatters[id];
    if (!formatter) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_shared<icu::RuleBasedNumberFormat>(icu::URBNF_ORDINAL, icu::Locale(id.constData()), status);
        if (U_SUCCESS(status))
            formatter = std::move(made);
    }
    if (formatter) {
        icu::UnicodeString text;
        formatter->format(static_cast<int64_t>(number), text);
        if (!text.isEmpty() && !text.isBogus())
            return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
    }
    return QString::number(number);
}
