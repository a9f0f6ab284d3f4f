// The reply decision and the sender rules it leans on.
#include "away/AwayMode.h"

#include "model/Clock.h"
#include "model/PersonGroup.h"
#include "model/PhoneNumber.h"
#include "model/RawContact.h"
#include "model/TextTrim.h"
#include "platform/PlatformContact.h"
#include "store/AppStore.h"
#include "store/Circles.h"
#include "store/ContactsService.h"
#include "store/GroupMembership.h"

#include <QStringList>

namespace {

// Words of the part before "@" that mark a machine, not a person.
const QStringList& automatedAddressWords()
{
    static const QStringList words = {
        QStringLiteral("noreply"),      QStringLiteral("no-reply"),      QStringLiteral("donotreply"),
        QStringLiteral("do-not-reply"), QStringLiteral("notification"),  QStringLiteral("notifications"),
        QStringLiteral("alerts"),       QStringLiteral("mailer-daemon"), QStringLiteral("bounce"),
    };
    return words;
}

const QStringList& codePhrases()
{
    static const QStringList phrases = {
        QStringLiteral("verification code"), QStringLiteral("your code"),
        QStringLiteral("security code"),     QStringLiteral("login code"),
        QStringLiteral("one-time"),          QStringLiteral("one time pass"),
        QStringLiteral("passcode"),          QStringLiteral("otp"),
        QStringLiteral("2fa"),               QStringLiteral("do not share"),
        QStringLiteral("don't share this code"), QStringLiteral("reply stop"),
        QStringLiteral("stop to unsubscribe"),   QStringLiteral("txt stop"),
        QStringLiteral("msg&data"),          QStringLiteral("msg & data"),
    };
    return phrases;
}

bool containsAny(const QString& text, const QStringList& words)
{
    return std::any_of(words.begin(), words.end(), [&text](const QString& word) { return text.contains(word); });
}

bool hasLetter(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(), [](uint c) { return QChar::isLetter(char32_t(c)); });
}

QString joined(std::initializer_list<const QString*> parts)
{
    QStringList present;
    for (const QString* part : parts) {
        if (!part->isEmpty())
            present.append(*part);
    }
    return present.join(QLatin1Char(' '));
}

// Full name, short name, nickname and organization, in that order (empty ones included).
QStringList nameCandidates(const PlatformContact& contact)
{
    return {joined({&contact.givenName, &contact.middleName, &contact.familyName}),
            joined({&contact.givenName, &contact.familyName}), contact.nickname, contact.organizationName};
}

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Digits with the marks people write numbers with, and no more digits than the international plan allows.
bool canBeANumber(const QString& handle)
{
    constexpr qsizetype longestNumber = 15;
    static const QString marks = QStringLiteral(" +-().\u00A0/");
    return PhoneNumber::numericCharacterCount(handle) <= longestNumber
        && std::all_of(handle.cbegin(), handle.cend(), [](QChar c) { return c.isNumber() || marks.contains(c); });
}

// Someone's part, "@" and a domain, no spaces, within the lengths mail allows.
bool canBeAnAddress(const QString& handle)
{
    const qsizetype at = handle.lastIndexOf(QLatin1Char('@'));
    const qsizetype domain = handle.size() - at - 1;
    return at > 0 && at <= 64 && domain > 0 && handle.size() <= 254 && !handle.contains(QLatin1Char(' '))
        && std::none_of(handle.cbegin(), handle.cend(), [](QChar c) { return c.isSpace(); });
}

} // namespace

QString AwayMode::phoneKey(const QString& text)
{
    return PhoneNumber::lastTen(text);
}

bool AwayMode::looksLikeCode(const QString& text)
{
    return containsAny(text.toLower(), codePhrases());
}

bool AwayMode::nameMatches(const PlatformContact& contact, const QString& needle)
{
    const QStringList candidates = nameCandidates(contact);
    return std::any_of(candidates.begin(), candidates.end(), [&needle](const QString& candidate) {
        return !candidate.isEmpty() && candidate.toLower() == needle;
    });
}

std::optional<AwayMode::Who> AwayMode::who(const QString& handle) const
{
    // A line break or another control character is in no one's number, address or name.
    if (std::any_of(handle.cbegin(), handle.cend(), [](QChar c) {
            return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph;
        }))
        return std::nullopt;
    if (handle.contains(QLatin1Char('@'))) {
        const QString lower = handle.toLower();
        const QStringList pieces = lower.split(QLatin1Char('@'), Qt::SkipEmptyParts);
        const QString local = pieces.isEmpty() ? lower : pieces.first();
        if (containsAny(local, automatedAddressWords()) || !canBeAnAddress(lower))
            return std::nullopt;
        Who sender;
        sender.key = QStringLiteral("e:") + lower;
        sender.label = handle;
        sender.email = lower;
        return sender;
    }

    const qsizetype numbers = PhoneNumber::numericCharacterCount(handle);
    if (numbers > 0 && !hasLetter(handle)) {
        if (numbers < PhoneNumber::keyLength)
            return std::nullopt; // a short code
        if (!canBeANumber(handle))
            return std::nullopt;
        Who sender;
        sender.phone = phoneKey(handle);
        sender.key = QStringLiteral("p:") + *sender.phone;
        sender.label = handle;
        return sender;
    }

    if (!hasContactsAccess())
        return std::nullopt;
    const QString needle = handle.toLower();
    QList<PlatformContact> matched;
    for (const PlatformContact& contact : contactsService()->store().contactsMatchingName(handle)) {
        if (nameMatches(contact, needle))
            matched.append(contact);
    }
    if (matched.isEmpty())
        return std::nullopt; // a business identifier or a stranger
    Who sender;
    sender.key = QStringLiteral("n:") + needle;
    sender.label = handle;
    sender.name = needle;
    for (const PlatformContact& contact : matched)
        sender.contactIDs.insert(contact.identifier);
    const PlatformContact& first = matched.first();
    // A number without digits gives an empty key, which would match every other such number.
    if (!first.phoneNumbers.isEmpty())
        sender.phone = nonEmpty(phoneKey(first.phoneNumbers.first().value));
    if (!first.emailAddresses.isEmpty())
        sender.email = first.emailAddresses.first().value.toLower();
    return sender;
}

bool AwayMode::isFamilyOrFriend(const Who& who) const
{
    GroupMembership* circles = m_deps.groups ? m_deps.groups() : &Circles::shared();
    if (!circles)
        return false;
    const QSet<QString> close = circles->members(PersonGroup::family) | circles->members(PersonGroup::friends);
    if (close.isEmpty())
        return false;
    if (who.contactIDs.intersects(close))
        return true;
    if (!who.phone || who.phone->isEmpty())
        return false;
    const QList<RawContact> contacts = m_deps.rawContacts ? m_deps.rawContacts() : AppStore::shared().rawContacts();
    for (const RawContact& contact : contacts) {
        if (!close.contains(contact.id))
            continue;
        for (const BirthdayContact::LabeledPhone& phone : contact.phones) {
            if (phoneKey(phone.number) == *who.phone)
                return true;
        }
    }
    return false;
}

AwayMode::GroupMembers AwayMode::membersOf(const QList<PlatformContact>& contacts)
{
    GroupMembers members;
    for (const PlatformContact& contact : contacts) {
        members.ids.insert(contact.identifier);
        for (const PlatformContact::LabeledValue& phone : contact.phoneNumbers) {
            const QString key = phoneKey(phone.value);
            if (key.size() >= PhoneNumber::minimumKeyLength)
                members.phones.insert(key);
        }
        for (const PlatformContact::LabeledValue& email : contact.emailAddresses)
            members.emails.insert(email.value.toLower());
        for (const QString& name : nameCandidates(contact)) {
            if (!name.isEmpty())
                members.names.insert(name.toLower());
        }
    }
    return members;
}

std::optional<AwayMode::GroupMembers> AwayMode::members(const QString& groupID)
{
    const QDateTime current = now();
    if (m_groupCache && m_groupCache->id == groupID && m_groupCache->at.isValid()
        && m_groupCache->at.secsTo(current) < groupCacheSeconds && m_groupCache->at <= current)
        return m_groupCache->members;
    if (!hasContactsAccess())
        return std::nullopt;
    const std::optional<QList<PlatformContact>> contacts = contactsService()->store().contactsInGroup(groupID);
    if (!contacts)
        return std::nullopt;
    GroupMembers result = membersOf(*contacts);
    m_groupCache = GroupCache{groupID, current, result};
    return result;
}

bool AwayMode::isSkipped(const Who& who)
{
    if (m_settings.skipFamilyFriends() && isFamilyOrFriend(who))
        return true;
    if (!m_settings.skipGroupID)
        return false;
    const std::optional<GroupMembers> group = members(*m_settings.skipGroupID);
    if (!group)
        return false;
    return who.contactIDs.intersects(group->ids) || (who.phone && !who.phone->isEmpty() && group->phones.contains(*who.phone))
        || (who.email && group->emails.contains(*who.email)) || (who.name && group->names.contains(*who.name));
}

AwayMode::Decision AwayMode::decide(const QString& sender, const std::optional<QString>& text, const QDateTime& now)
{
    return decideNow(sender, text, now, false);
}

AwayMode::Decision AwayMode::decideNow(const QString& sender, const std::optional<QString>& text,
                                       const QDateTime& now, bool record)
{
    const QString handle = trimWhitespaceAndNewlines(sender);
    if (std::optional<Decision> thanks = birthdayThanks(handle, text, now, record))
        return *thanks;
    if (!m_settings.enabled)
        return Decision::skip(QStringLiteral("Away Mode is off"));
    if (!isWithinDates(now))
        return Decision::skip(QStringLiteral("Today isn't between your away dates"));
    if (!m_focusOn)
        return Decision::skip(QStringLiteral("“I'm away” is off"));
    if (handle.isEmpty())
        return Decision::skip(QStringLiteral("No sender"));
    const std::optional<Who> from = who(handle);
    if (!from)
        return Decision::skip(QStringLiteral("Automated sender (short code or business ID)"));
    if (text && looksLikeCode(*text))
        return Decision::skip(QStringLiteral("Looks like a code or automated text"));
    if (isSkipped(*from))
        return Decision::skip(QStringLiteral("In your ") + m_settings.skipGroupName.value_or(QStringLiteral("skip"))
                              + QStringLiteral(" group"));
    const bool answered = std::any_of(m_replies.begin(), m_replies.end(),
                                      [&from](const AwayReply& reply) { return reply.key == from->key; });
    if (answered)
        return Decision::skip(QStringLiteral("Already got your reply this trip"));
    const QString message = trimWhitespaceAndNewlines(m_settings.message);
    if (message.isEmpty())
        return Decision::skip(QStringLiteral("Your away message is empty"));
    if (record) {
        // Recorded before the text goes out: a reply that then fails to send is not tried again.
        // decideTogether claims it in the shared log and saves it.
        m_replies.append(AwayReply{from->key, from->label, now, m_holder});
    }
    return Decision::reply(message);
}
