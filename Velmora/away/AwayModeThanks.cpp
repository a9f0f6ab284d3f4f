// Thank-yous for birthday wishes on the user's own birthday, once per sender and year.
#include "away/AwayMode.h"

#include "model/TextTrim.h"
#include "platform/UserDefaults.h"

#include <QStringList>

namespace {

const QStringList& birthdayPhrases()
{
    static const QStringList phrases = {
        QStringLiteral("happy birthday"), QStringLiteral("happy bday"),      QStringLiteral("happy b-day"),
        QStringLiteral("hbd"),            QStringLiteral("birthday"),        QStringLiteral("bday"),
        QStringLiteral("b-day"),          QStringLiteral("feliz cumple"),    QStringLiteral("buon compleanno"),
        QStringLiteral("joyeux anniversaire"),
    };
    return phrases;
}

QString yearPrefix(qint64 year)
{
    return QString::number(year) + QLatin1Char('|');
}

} // namespace

bool AwayMode::isMyBirthday(const QDateTime& date) const
{
    if (!m_settings.thanksEnabled() || !m_settings.myBirthMonth || !m_settings.myBirthDay)
        return false;
    // Stored numbers are compared, never turned into a date, so a month of 13 simply matches no day.
    const DateComponents day = calendar().components(date);
    return day.month && day.day && *day.month == *m_settings.myBirthMonth && *day.day == *m_settings.myBirthDay;
}

QSet<QString> AwayMode::thanksLogEntries(const QSet<QString>& log, qint64 year)
{
    const QString prefix = yearPrefix(year);
    QSet<QString> result;
    for (const QString& entry : log) {
        if (entry.startsWith(prefix))
            result.insert(entry);
    }
    return result;
}

std::optional<AwayMode::Decision> AwayMode::birthdayThanks(const QString& sender, const std::optional<QString>& text,
                                                           const QDateTime& now, bool record)
{
    if (!text || !isMyBirthday(now) || sender.isEmpty())
        return std::nullopt;
    const QString lower = text->toLower();
    const QStringList& phrases = birthdayPhrases();
    if (std::none_of(phrases.begin(), phrases.end(), [&lower](const QString& p) { return lower.contains(p); }))
        return std::nullopt;
    // The away rules' code-text and automated-sender tests apply here too: thanking a marketer's "happy
    // birthday" only tells them the number is read.
    if (looksLikeCode(*text))
        return std::nullopt;
    const std::optional<Who> from = who(sender);
    if (!from)
        return std::nullopt;
    const std::optional<qint64> year = calendar().components(now).year;
    if (!year)
        return std::nullopt;
    const QString entry = yearPrefix(*year) + from->key;
    const QString key = QString::fromLatin1(thanksKey);
    const QStringList stored = defaults().stringList(key).value_or(QStringList());
    const QSet<QString> log(stored.begin(), stored.end());
    if (log.contains(entry) || m_thanksPending.contains(entry))
        return Decision::skip(QStringLiteral("Already thanked this year"));
    const QString message = trimWhitespaceAndNewlines(m_settings.thanksMessage());
    if (message.isEmpty())
        return std::nullopt;
    if (record)
        m_thanksPending.append(entry); // written with the batch that decided it
    return Decision::reply(message);
}
