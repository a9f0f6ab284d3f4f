/*
 * Turns the bytes of one .vcf file into contacts, groups, per-card category lists and parse
 * errors. read parses every card and builds each card's identifier from its UID, or from the
 * container, file name and position. It then hands each card to readGroup or readContact,
 * depending on its KIND. readContact keeps the first N, FN, NICKNAME, ORG and BDAY it meets, but
 * every TEL and EMAIL and each date line that parses; labels come from an item group's X-ABLABEL
 * or from TYPE values. Date text goes through parseDate, then date drops placeholder years and
 * days the month never has.
 */
#include "platform/ContactCardReader.h"

#include <QDate>

#include "platform/VCard.h"
#include "platform/VCardProperty.h"


namespace {

// Trims the value, drops one leading "urn:uuid:" in any letter case, and trims again: " urn:UUID:
// 1234 " gives "1234". A value without the prefix comes back only trimmed.
QString withoutUrnPrefix(const QString& value)
{
    const QString trimmed = value.trimmed();
    static const QString prefix = QStringLiteral("urn:uuid:");
    if (trimmed.startsWith(prefix, Qt::CaseInsensitive))
        return trimmed.mid(prefix.size()).trimmed();
    return trimmed;
}

// True only for a non-empty run of ASCII 0–9, so signs, spaces and digits of other scripts fail.
// The length checks of parseDate rely on this.
bool allDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Reads the date forms address books write; see ContactCardReader::date.
std::optional<DateComponents> parseDate(QString text)
{
    text = text.trimmed();
    // A time part (and a zone after it) says nothing about the day.
    const qsizetype t = text.indexOf(u'T', 0, Qt::CaseInsensitive);
    if (t >= 0)
        text.truncate(t);
    // A space also ends the date, so "1990-04-12 10:00" keeps "1990-04-12".
    const qsizetype space = text.indexOf(u' ');
    if (space >= 0)
        text.truncate(space);
    if (text.isEmpty())
        return std::nullopt;

    // Each field stays unset until a form fills it. The number lambda is only called on text that
    // allDigits has accepted.
    DateComponents date;
    auto number = [](QStringView digits) { return digits.toLongLong(); };

    // The three-dash test must come before the two-dash one, since "---15" also starts with "--".
    // "---15" gives day 15 alone.
    if (text.startsWith(u"---")) {
        const QStringView day = QStringView(text).sliced(3);
        if (day.size() != 2 || !allDigits(day))
            return std::nullopt;
        date.day = number(day);
    } else if (text.startsWith(u"--")) {
        // Inner dashes are dropped, so "--04-12" and "--0412" both become "0412": month 4, day 12.
        // "--04" leaves month 4 without a day.
        QString rest = text.mid(2);
        rest.remove(u'-');
        if (!allDigits(rest) || (rest.size() != 4 && rest.size() != 2))
            return std::nullopt;
        date.month = number(QStringView(rest).first(2));
        if (rest.size() == 4)
            date.day = number(QStringView(rest).sliced(2));
    } else {
        // Without leading dashes the text is a year form. One part is compact digits; two or three
        // parts are YYYY-MM[-DD]; four or more parts are refused.
        const QStringList parts = text.split(u'-');
        if (parts.size() == 1) {
            const QString& digits = parts.front();
            if (!allDigits(digits) || (digits.size() != 8 && digits.size() != 6 && digits.size() != 4))
                return std::nullopt;
            // Eight digits give year, month and day ("19900412"), six give year and month, and
            // four give the year alone.
            date.year = number(QStringView(digits).first(4));
            if (digits.size() >= 6)
                date.month = number(QStringView(digits).sliced(4, 2));
            if (digits.size() == 8)
                date.day = number(QStringView(digits).sliced(6, 2));
        } else if (parts.size() == 2 || parts.size() == 3) {
            if (parts.at(0).size() != 4 || !allDigits(parts.at(0)) || parts.at(1).size() != 2 || !allDigits(parts.at(1)))
                return std::nullopt;
            date.year = number(parts.at(0));
            date.month = number(parts.at(1));
            if (parts.size() == 3) {
                if (parts.at(2).size() != 2 || !allDigits(parts.at(2)))
                    return std::nullopt;
                date.day = number(parts.at(2));
            }
        } else {
            return std::nullopt;
        }
    }
    // Ranges are checked only here, after every form: "--13" and "2001-00-05" are refused. Day 31
    // still passes in any month; date checks the month's real length.
    if (date.month && (*date.month < 1 || *date.month > 12))
        return std::nullopt;
    if (date.day && (*date.day < 1 || *date.day > 31))
        return std::nullopt;
    return date;
}

// Types are checked in a fixed order, so the first match wins. TYPE=CELL,HOME labels a number as
// mobile, and FAX with HOME or WORK takes its own fax label before HOME or WORK alone. Types are
// compared exactly as property.types returns them.
std::optional<QString> labelFromTypes(const QStringList& types)
{
    auto has = [&types](const char16_t* type) { return types.contains(QString::fromUtf16(type)); };
    if (has(u"IPHONE"))
        return QStringLiteral("iPhone");
    if (has(u"CELL") || has(u"MOBILE"))
        return QStringLiteral("_$!<Mobile>!$_");
    if (has(u"MAIN"))
        return QStringLiteral("_$!<Main>!$_");
    if (has(u"PAGER"))
        return QStringLiteral("_$!<Pager>!$_");
    if (has(u"FAX")) {
        if (has(u"HOME"))
            return QStringLiteral("_$!<HomeFAX>!$_");
        if (has(u"WORK"))
            return QStringLiteral("_$!<WorkFAX>!$_");
        return QStringLiteral("_$!<OtherFAX>!$_");
    }
    if (has(u"HOME"))
        return QStringLiteral("_$!<Home>!$_");
    if (has(u"WORK"))
        return QStringLiteral("_$!<Work>!$_");
    if (has(u"OTHER"))
        return QStringLiteral("_$!<Other>!$_");
    return std::nullopt;
}

bool isNonEmpty(const QString& text)
{
    return !text.isEmpty();
}

// Splits a formatted name into given and family name: the last word is the family name.
void namesFromFormattedName(const QString& formatted, PlatformContact& contact)
{
    // simplified collapses runs of white space, so "  Ana   María López " gives the words Ana,
    // María and López. That makes given name "Ana María" and family name "López"; a single word
    // becomes the given name only.
    const QStringList words = formatted.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    if (words.size() == 1) {
        contact.givenName = words.front();
        return;
    }
    contact.familyName = words.back();
    contact.givenName = words.mid(0, words.size() - 1).join(u' ');
}

// Walks the card's lines once. The have flags make the first N, FN, NICKNAME, ORG and BDAY win
// over later ones, while TEL, EMAIL and date lines are gathered every time.
PlatformContact readContact(const VCard& card, const QString& identifier, const QString& containerIdentifier)
{
    PlatformContact contact;
    contact.identifier = identifier;
    contact.containerIdentifier = containerIdentifier;

    bool haveName = false;
    bool haveBirthday = false;
    bool haveNickname = false;
    bool haveOrganization = false;
    QString formattedName;
    bool haveFormattedName = false;

    for (const VCardProperty& property : card.properties()) {
        const QString& name = property.name();
        if (name.isEmpty())
            continue;
        if (name == u"N" && !haveName) {
            haveName = true;
            const QStringList parts = property.components();
            contact.familyName = parts.value(0);
            contact.givenName = parts.value(1);
            contact.middleName = parts.value(2);
        } else if (name == u"FN" && !haveFormattedName) {
            haveFormattedName = true;
            formattedName = property.text();
        } else if (name == u"NICKNAME" && !haveNickname) {
            haveNickname = true;
            contact.nickname = property.listValues().value(0);
        } else if (name == u"ORG" && !haveOrganization) {
            haveOrganization = true;
            contact.organizationName = property.components().value(0);
        } else if (name == u"BDAY" && !haveBirthday) {
            haveBirthday = true;
            // The flag is set even when the value is no date, so a later BDAY line is never tried.
            contact.birthday = ContactCardReader::date(property);
        } else if (name == u"TEL") {
            // A vCard 4.0 URI value such as "tel:+1555" loses its scheme. The label comes from the
            // item group or from TYPE.
            QString number = property.text();
            if (number.startsWith(u"tel:", Qt::CaseInsensitive))
                number = number.mid(4);
            contact.phoneNumbers.append({ContactCardReader::label(card, property), number});
        } else if (name == u"EMAIL") {
            QString address = property.text();
            if (address.startsWith(u"mailto:", Qt::CaseInsensitive))
                address = address.mid(7);
            contact.emailAddresses.append({ContactCardReader::label(card, property), address});
        } else if (name == u"ANNIVERSARY" || name == u"X-ANNIVERSARY" || name == u"X-MS-ANNIVERSARY"
                   || name == u"X-EVOLUTION-ANNIVERSARY") {
            // vCard 4.0's own, and the forms of other address books (Outlook, Evolution).
            if (auto date = ContactCardReader::date(property))
                contact.dates.append({PlatformContact::anniversaryLabel(), *date});
        } else if (name == u"X-ABDATE") {
            // A dated X-ABDATE line is labelled by the X-ABLABEL of its own item group; without
            // one, its label stays absent.
            if (auto date = ContactCardReader::date(property)) {
                std::optional<QString> label;
                if (const VCardProperty* labelProperty = card.inGroup(property.group(), u"X-ABLABEL"))
                    label = labelProperty->text();
                contact.dates.append({label, *date});
            }
        }
    }

    // vCard 4.0 makes N optional: a card with only a formatted name is named by it, unless that name is
    // the organization's (a company card).
    const bool hasStructuredName = isNonEmpty(contact.givenName) || isNonEmpty(contact.middleName)
                                   || isNonEmpty(contact.familyName);
    // A formatted name equal to the organization (both trimmed) names a company card, which keeps
    // its personal names empty.
    if (!hasStructuredName && !formattedName.trimmed().isEmpty()
        && formattedName.trimmed() != contact.organizationName.trimmed()) {
        namesFromFormattedName(formattedName, contact);
    }
    return contact;
}

// A group's name is its first FN. When that is missing or empty, the first component of its first
// N is used.
PlatformGroup readGroup(const VCard& card, const QString& identifier, const QString& containerIdentifier)
{
    PlatformGroup group;
    group.identifier = identifier;
    group.containerIdentifier = containerIdentifier;
    if (const VCardProperty* formatted = card.first(u"FN"))
        group.name = formatted->text();
    if (group.name.isEmpty()) {
        if (const VCardProperty* name = card.first(u"N"))
            group.name = name->components().value(0);
    }
    for (const VCardProperty& property : card.properties()) {
        if (property.name() != u"MEMBER" && property.name() != u"X-ADDRESSBOOKSERVER-MEMBER")
            continue;
        const QString member = ContactCardReader::memberIdentifier(property.text());
        // Member values lose the urn:uuid: prefix. Empty and repeated members are dropped, and the
        // first position is kept.
        if (!member.isEmpty() && !group.memberIdentifiers.contains(member))
            group.memberIdentifiers.append(member);
    }
    return group;
}

} // namespace

// parseAll collects its own errors; each is prefixed with the file name, as in "a.vcf: <message>",
// so the messages can be listed per file.
ContactCardReader::FileContent ContactCardReader::read(QByteArrayView data, const QString& containerIdentifier,
                                                       const QString& fileName)
{
    FileContent content;
    QStringList errors;
    const QList<VCard> cards = VCard::parseAll(data, &errors);
    for (const QString& error : errors)
        content.errors.append(fileName + QStringLiteral(": ") + error);
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const VCard& card = cards.at(i);
        // The card's position i goes into the identifier. A card without a UID therefore keeps its
        // identifier only while the cards before it stay in the file.
        const QString id = identifier(card, containerIdentifier, fileName, i);
        if (isGroup(card)) {
            content.groups.append(readGroup(card, id, containerIdentifier));
            continue;
        }
        content.contacts.append(readContact(card, id, containerIdentifier));
        QStringList categories;
        // The values of every CATEGORIES line of a contact card are trimmed and merged, and empty
        // or repeated names go. Group cards keep no categories.
        for (const qsizetype index : card.indexesOf(u"CATEGORIES")) {
            for (const QString& value : card.properties().at(index).listValues()) {
                const QString name = value.trimmed();
                if (!name.isEmpty() && !categories.contains(name))
                    categories.append(name);
            }
        }
        if (!categories.isEmpty())
            content.categories.append({id, categories});
    }
    return content;
}

QString ContactCardReader::identifier(const VCard& card, const QString& containerIdentifier, const QString& fileName,
                                      qsizetype indexInFile)
{
    // Only the first UID line counts. One that is empty after trimming and prefix removal falls
    // back to the file-based identifier.
    if (const VCardProperty* uid = card.first(u"UID")) {
        const QString value = withoutUrnPrefix(uid->text());
        if (!value.isEmpty())
            return value;
    }
    // Container "work", file "a.vcf": the first card is "work/a.vcf", and the third (index 2) is
    // "work/a.vcf#2".
    QString fallback = containerIdentifier + u'/' + fileName;
    if (indexInFile > 0)
        fallback += u'#' + QString::number(indexInFile);
    return fallback;
}

bool ContactCardReader::isGroup(const VCard& card)
{
    // Only the first line of each name is looked at. Either one being "group", in any letter case,
    // makes a group card.
    for (const char16_t* name : {u"KIND", u"X-ADDRESSBOOKSERVER-KIND"}) {
        if (const VCardProperty* kind = card.first(QStringView(name))) {
            if (kind->text().trimmed().compare(u"group", Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

QString ContactCardReader::memberIdentifier(const QString& value)
{
    return withoutUrnPrefix(value);
}

std::optional<DateComponents> ContactCardReader::date(const VCardProperty& property)
{
    // A VALUE=text parameter marks free text, which is never read as a date.
    for (const QString& valueType : property.parameterValues(u"VALUE")) {
        if (valueType.trimmed().compare(u"text", Qt::CaseInsensitive) == 0)
            return std::nullopt;
    }
    std::optional<DateComponents> date = parseDate(property.text());
    if (!date)
        return date;
    // Apple's form of a date without a year: a placeholder year named by X-APPLE-OMIT-YEAR.
    if (date->year && property.hasParameter(u"X-APPLE-OMIT-YEAR")) {
        // With no value, or a value equal to the parsed year ("1604-03-15" with
        // X-APPLE-OMIT-YEAR=1604), the year is a placeholder and is removed. Any other value
        // leaves the year. A date without a year skips this step.
        const QStringList omitted = property.parameterValues(u"X-APPLE-OMIT-YEAR");
        if (omitted.isEmpty() || omitted.front().trimmed().toLongLong() == *date->year)
            date->year.reset();
    }
    // A day the month never has (--0431, 2001-02-29) is no date: the person has no birthday rather than
    // one that no calendar can show.
    if (date->month && date->day && *date->day > daysInMonth(*date))
        return std::nullopt;
    return date;
}

int ContactCardReader::daysInMonth(const DateComponents& date)
{
    if (!date.month || *date.month < 1 || *date.month > 12)
        return 0;
    // Without a year (or with one no calendar shows), the month as long as it can be: February has 29.
    const bool realYear = date.year && *date.year >= 1 && *date.year <= 9999;
    // 2000 is a leap year, so a yearless February has 29 days; a year outside 1–9999 counts as
    // none. "2001-02" gives 28.
    return QDate(realYear ? static_cast<int>(*date.year) : 2000, static_cast<int>(*date.month), 1).daysInMonth();
}

std::optional<QString> ContactCardReader::label(const VCard& card, const VCardProperty& property)
{
    // The label line must sit in the same item group as the property, as item1.TEL with
    // item1.X-ABLABEL. An empty label text falls through to the TYPE values.
    if (const VCardProperty* labelProperty = card.inGroup(property.group(), u"X-ABLABEL")) {
        const QString text = labelProperty->text();
        if (!text.isEmpty())
            return text;
    }
    return labelFromTypes(property.types());
}
