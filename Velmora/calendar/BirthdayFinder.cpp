#include "calendar/BirthdayFinder.h"

#include "calendar/CalendarPass.h"
#include "model/Calendar.h"
#include "model/NameSearch.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// What other apps write in a birthday event's title, in the search's form (accents dropped, case folded):
// "🎂 Hana Kim (1990)", "Geburtstag Jürgen Groß", "Anniversaire de Léa", "Cumpleaños de Ana".
const QString birthdayWords = QStringLiteral(
    "birthday|b-?day|geburtstag|anniversaire|cumpleanos|compleanno|verjaardag|aniversario|fodelsedag|fødselsdag|"
    "syntymapaiva|urodziny|narozeniny|день рождения|🎂");

// Public holidays named after someone's birthday, also with a region or note after them ("King's Birthday
// (NSW)", "Queen's Birthday - observed"): a contact named King or Queen is not meant.
const QRegularExpression holiday(
    QStringLiteral("^\\s*(?:the\\s+)?(?:queen|king|emperor|buddha|washington|lincoln)(?:['’]s?)?\\s+(?:official\\s+)?"
                   "birthday(?![\\p{L}\\p{N}])(?:\\s*\\([^)]*\\)|\\s+(?:holiday|observed|weekend)|\\s*[-–—:,].*)*\\s*$"),
    QRegularExpression::UseUnicodePropertiesOption);

// A name says whose birthday a title is when it stands right beside the birthday word, as a whole word:
// "Ann's birthday", "Ann Lee birthday", "Birthday of Ann", "Geburtstag Ann", "🎂 Ann (1990)", "Ann's 40th
// birthday". A name elsewhere in the title ("… Birthday in Puerto Rico") names something else, and so does
// one that owns the next word ("Birthday of Ann's daughter").
QRegularExpression namePattern(const QString& nameKey)
{
    const QString name = QRegularExpression::escape(nameKey);
    const QString words = QStringLiteral("(?:") + birthdayWords + QLatin1Char(')');
    const QString pattern =
        QStringLiteral("(?<![\\p{L}\\p{N}])") + name
        + QStringLiteral("(?:['’]s?)?\\s*(?:\\(\\d{4}\\)\\s*)?(?:\\d+(?:st|nd|rd|th|\\.)?\\s+)?[-:,]?\\s*") + words
        + QStringLiteral("|") + words + QStringLiteral("\\s*(?:(?:of|von|de|di|van|for|:|-|–|,)\\s*)?") + name
        + QStringLiteral("(?![\\p{L}\\p{N}])(?!\\s*['’]s?(?![\\p{L}\\p{N}]))");
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

struct Candidate {
    QString title; // in the search's form
    int month = 0;
    int day = 0;
};

} // namespace

QMap<QString, LocalBirthday> BirthdayFinder::find(const QList<CalendarEvent>& events, const Calendar& calendar,
                                                  const QSet<QString>& ownEvents, const QSet<QString>& skippedCalendars,
                                                  const QList<RawContact>& contacts)
{
    QMap<QString, LocalBirthday> result;
    const QRegularExpression birthday(birthdayWords, QRegularExpression::UseUnicodePropertiesOption);
    const QString ownPrefix = QString::fromLatin1(CalendarPass::eventIdentifierPrefix);
    QList<Candidate> candidates;
    for (const CalendarEvent& event : events) {
        if (event.title.isEmpty() || event.identifier.isEmpty() || event.calendarIdentifier.isEmpty()
            || ownEvents.contains(event.identifier) || event.identifier.startsWith(ownPrefix)
            || skippedCalendars.contains(event.calendarIdentifier))
            continue;
        const QString title = NameSearch::key(event.title);
        if (!title.contains(birthday) || holiday.match(title).hasMatch())
            continue;
        const DateComponents date = calendar.components(event.start);
        if (date.month && date.day)
            candidates.append({title, static_cast<int>(*date.month), static_cast<int>(*date.day)});
    }

    for (const RawContact& contact : contacts) {
        const QString given = NameSearch::key(contact.givenName.trimmed()).trimmed();
        if (given.isEmpty())
            continue;
        const QString full = NameSearch::key(contact.fullName.trimmed()).trimmed();
        const QRegularExpression byFull = full.isEmpty() ? QRegularExpression() : namePattern(full);
        const QRegularExpression byGiven = namePattern(given);
        // The given name alone is taken only when one candidate holds it at all (as a word, anywhere).
        const QRegularExpression givenWord(QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(given)
                                               + QStringLiteral("(?![\\p{L}\\p{N}])"),
                                           QRegularExpression::UseUnicodePropertiesOption);
        const auto holdsGiven = [&givenWord](const Candidate& each) { return givenWord.match(each.title).hasMatch(); };
        const bool givenIsUnique = std::count_if(candidates.cbegin(), candidates.cend(), holdsGiven) == 1;
        for (const Candidate& candidate : candidates) {
            if ((!full.isEmpty() && byFull.match(candidate.title).hasMatch())
                || (givenIsUnique && byGiven.match(candidate.title).hasMatch())) {
                result.insert(contact.id, LocalBirthday{candidate.month, candidate.day, std::nullopt});
                break;
            }
        }
    }
    return result;
}
