/*
 * Works out which texts are due at a given moment: birthday texts for listed contacts, texts for
 * enabled holidays sent to group members, and anniversary texts. Each pass first builds one
 * PassContext from the date, holding the calendar fields, the minute of day, the day key and
 * today's results from the sent log. Birthday, then holiday, then anniversary candidates are
 * appended to one list, and each carries the last ten digits of its number. dueTexts keeps only
 * the first candidate per number. The remaining methods answer per-contact questions such as
 * enabled state, chosen phone, message choice, sent status and next send date.
 */
#include "store/AppStore.h"

#include "model/DayKey.h"
#include "model/Holiday.h"
#include "model/MessageTemplate.h"
#include "model/PhoneNumber.h"
#include "model/SortByName.h"
#include "model/StableHash.h"
#include "model/TextTrim.h"
#include "platform/KeyValueStore.h"
#include "store/AppStoreKeys.h"
#include "store/GroupMembership.h"
#include "store/SendMarkers.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <utility>


namespace {

// Key base for an occasion text, kept apart from the bare contact id that birthday texts use;
// holiday "x" and contact "c1" give "h.x.c1".
QString holidayKeyBase(const QString& holidayID, const QString& contactID)
{
    return QStringLiteral("h.") + holidayID + QLatin1Char('.') + contactID;
}

// Minutes since midnight of a stored send time; absent for a time no clock shows, which is never due.
std::optional<qint64> minutesOfDay(const SendTime& time)
{
    // An out-of-range hour or minute gives no value; a valid 07:30 gives 450.
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59)
        return std::nullopt;
    return time.hour * 60 + time.minute;
}

} // namespace


// What one pass over the rules needs again and again, worked out once.
struct AppStore::PassContext {
    QDateTime date;
    Calendar calendar;
    DateComponents today;
    qint64 minuteOfDay = 0;
    // The day part of every sendKey for this pass; today's sent-log records end in "|" followed by
    // it.
    QString dayKey;
    QSet<QString> succeededKeys;     // today's keys with a text that went out
    QHash<QString, int> failureCounts; // today's keys with failed attempts
};

QString AppStore::DueText::id() const
{
    // Matches the key base used when the text's sendKey was built, so birthday and occasion texts
    // for one contact never share a key.
    return holidayID ? holidayKeyBase(*holidayID, contact.id) : contact.id;
}

// --- Due texts -----------------------------------------------------------------------------------

AppStore::PassContext AppStore::makePassContext(const QDateTime& date) const
{
    // The calendar is read once, so the components, minute and day key all come from the same
    // calendar.
    PassContext pass{date, calendar(), {}, 0, {}, {}, {}};
    pass.today = pass.calendar.components(date);
    pass.minuteOfDay = qint64(pass.calendar.hour(date)) * 60 + pass.calendar.minute(date);
    pass.dayKey = dayKey(date, pass.calendar);
    // Only records whose key ends in "|dayKey" belong to today; each failed record adds one, so
    // two failures give a count of 2.
    const QString suffix = QLatin1Char('|') + pass.dayKey;
    for (const SentRecord& record : m_sentLog) {
        if (!record.key.endsWith(suffix))
            continue;
        if (record.succeeded)
            pass.succeededKeys.insert(record.key);
        else
            ++pass.failureCounts[record.key];
    }
    return pass;
}

bool AppStore::passesSendTime(const PassContext& pass, const SendTime& time, bool ignoringTime) const
{
    // An invalid time is never due, not even when ignoringTime is set.
    const std::optional<qint64> minutes = minutesOfDay(time);
    if (!minutes)
        return false;
    // With a 09:00 send time at 09:15, 555 ≥ 540 passes; at 08:59, 539 fails.
    return ignoringTime || pass.minuteOfDay >= *minutes;
}

namespace {

// The birthday placed in the year of the day under test falls on that day (29 February on 28 February
// outside leap years).
bool isBirthdayOn(const DateComponents& birthday, const DateComponents& today)
{
    // Any missing part gives false, which also guarantees a year for later code that dereferences
    // today.year.
    if (!birthday.month || !birthday.day || !today.year || !today.month || !today.day)
        return false;
    if (*birthday.month == *today.month && *birthday.day == *today.day)
        return true;
    // A 29 February birthday is texted on 28 February only in non-leap years; in leap years only
    // the 29th matches.
    return *birthday.month == 2 && *birthday.day == 29 && *today.month == 2 && *today.day == 28
        && !Calendar::isGregorianLeapYear(*today.year);
}

} // namespace

// A due text with the number part of its marker, worked out once per text.
struct AppStore::Candidate {
    DueText text;
    // The last ten digits of the number, used both for the send marker and for the
    // one-text-per-number filter.
    QString number;
};

// Moves each text out, which leaves the candidates holding moved-from texts that must not be read
// again.
QList<AppStore::DueText> AppStore::textsOf(QList<Candidate>& candidates)
{
    QList<DueText> texts;
    texts.reserve(candidates.size());
    for (Candidate& candidate : candidates)
        texts.append(std::move(candidate.text));
    return texts;
}

QList<AppStore::DueText> AppStore::dueTexts(const QDateTime& date, bool ignoringTime) const
{
    // Switched-off sending yields nothing for birthdays, holidays and anniversaries alike.
    if (!m_settings.sendingEnabled)
        return {};
    const PassContext pass = makePassContext(date);
    QList<Candidate> candidates;

    for (const BirthdayContact& person : m_contacts) {
        // The day test goes first: it is the cheapest and rules out nearly everyone.
        if (!isBirthdayOn(person.birthday, pass.today))
            continue;
        if (!isEnabled(person))
            continue;
        const std::optional<QString> number = phone(person);
        if (!number)
            continue;
        const auto found = m_overrides.constFind(person.id);
        const bool hasOverride = found != m_overrides.constEnd();
        // An override's custom time wins; otherwise the app's default time applies.
        const SendTime time =
            hasOverride && found->customTime ? *found->customTime : m_settings.defaultTime;
        if (!passesSendTime(pass, time, ignoringTime))
            continue;
        const QString key = sendKey(person.id, pass.dayKey);
        if (pass.succeededKeys.contains(key))
            continue;
        const QString markerNumber = PhoneNumber::lastTen(*number);
        // A marker held for these ten digits today blocks the text even when it was sent under
        // another key.
        if (markerHeld(SendMarkers::markerKey(markerNumber, pass.dayKey)))
            continue;
        if (m_handedOff.contains(key))
            continue;
        // With maxFailuresPerDay at 3, a key with three failed attempts today is not tried again.
        if (pass.failureCounts.value(key) >= maxFailuresPerDay)
            continue;
        // The year is present because isBirthdayOn passed; it lets message() rotate the message
        // from year to year.
        const QString text =
            renderMessageTemplate(message(person, *pass.today.year), person, date, pass.calendar);
        if (text.isEmpty())
            continue;
        // No holiday ID marks this as a birthday text, so its id() is the contact id.
        candidates.append(Candidate{DueText{person, *number, text, std::nullopt}, markerNumber});
    }
    collectHolidayTexts(pass, ignoringTime, candidates);
    collectAnniversaryTexts(pass, ignoringTime, candidates);

    // A number gets one text a day: two people sharing a number, or a birthday on a holiday, would
    // otherwise be texted twice in the same pass. The first in the list's order stays.
    QSet<QString> numbers;
    numbers.reserve(candidates.size());
    QList<DueText> texts;
    texts.reserve(candidates.size());
    for (Candidate& candidate : candidates) {
        // Numbers differing only before their last ten digits count as one, so only the earlier
        // candidate is texted.
        if (numbers.contains(candidate.number))
            continue;
        numbers.insert(candidate.number);
        texts.append(std::move(candidate.text));
    }
    return texts;
}

// The person is taken by value so it can be moved into the DueText; the number is the preferred
// phone, not an override's.
std::optional<AppStore::Candidate> AppStore::occasionText(const PassContext& pass, BirthdayContact person,
                                                          const QString& holidayID, const QString& message) const
{
    std::optional<QString> number = person.preferredPhone();
    if (!number)
        return std::nullopt;
    // Keyed per occasion and contact, so one person's holiday and birthday texts are tracked
    // separately.
    const QString key = sendKey(holidayKeyBase(holidayID, person.id), pass.dayKey);
    if (pass.succeededKeys.contains(key))
        return std::nullopt;
    QString markerNumber = PhoneNumber::lastTen(*number);
    if (markerHeld(SendMarkers::markerKey(markerNumber, pass.dayKey)))
        return std::nullopt;
    if (m_handedOff.contains(key))
        return std::nullopt;
    if (pass.failureCounts.value(key) >= maxFailuresPerDay)
        return std::nullopt;
    // Rendering costs the most, so it comes last; the tests before it have no side effects.
    QString text = renderMessageTemplate(message, person, pass.date, pass.calendar);
    if (text.isEmpty())
        return std::nullopt;
    return Candidate{DueText{std::move(person), std::move(*number), std::move(text), holidayID},
                     std::move(markerNumber)};
}

void AppStore::collectHolidayTexts(const PassContext& pass, bool ignoringTime, QList<Candidate>& out) const
{
    HolidaySettingsSource* source = holidaySettings();
    // Without a settings source or a year for today, no holiday can be placed, so nothing is
    // collected.
    if (!source || !pass.today.year)
        return;
    for (const Holiday& holiday : Holiday::all()) {
        const std::optional<HolidaySetting> setting = source->storedSetting(holiday.id);
        if (!setting || !setting->enabled)
            continue;
        const std::optional<QDateTime> day = holiday.dateInYear(*pass.today.year, pass.calendar);
        // The holiday's date in this year has to give exactly today's calendar components.
        if (!day || pass.calendar.components(*day) != pass.today)
            continue;
        if (!passesSendTime(pass, setting->time, ignoringTime))
            continue;
        GroupMembership* membership = groups();
        // Without group membership no holiday can have recipients, so each enabled holiday is
        // skipped.
        if (!membership)
            continue;

        // The recipients: contacts with a phone whose group is one of the setting's, by name.
        QSet<QString> members;
        // A contact who is in several of the setting's groups appears only once, because the
        // members form a set.
        for (PersonGroup group : setting->groups)
            members.unite(membership->members(group));
        QList<const RawContact*> recipients;
        for (const RawContact& raw : m_rawContacts) {
            if (!raw.phones.isEmpty() && members.contains(raw.id))
                recipients.append(&raw);
        }
        const QLocale locale = pass.calendar.locale();
        // A stable sort by localized name fixes which of two contacts who share a number comes
        // first and so is kept by dueTexts.
        std::stable_sort(recipients.begin(), recipients.end(), [&locale](const RawContact* a, const RawContact* b) {
            return localizedCaseInsensitiveLess(a->fullName, b->fullName, locale);
        });
        for (const RawContact* raw : std::as_const(recipients)) {
            BirthdayContact person = raw->birthdayContact();
            if (std::optional<Candidate> text = occasionText(pass, std::move(person), holiday.id, setting->message))
                out.append(std::move(*text));
        }
    }
}

void AppStore::collectAnniversaryTexts(const PassContext& pass, bool ignoringTime, QList<Candidate>& out) const
{
    HolidaySettingsSource* source = holidaySettings();
    // The anniversary needs only its own stored setting; no date test is made here because
    // anniversaryContacts picks the day's people.
    if (!source)
        return;
    const QString& id = Holiday::anniversary().id;
    const std::optional<HolidaySetting> setting = source->storedSetting(id);
    if (!setting || !setting->enabled)
        return;
    if (!passesSendTime(pass, setting->time, ignoringTime))
        return;
    // anniversaryContacts works out today's components again from the pass date.
    for (const RawContact& raw : anniversaryContacts(pass.date)) {
        BirthdayContact person = raw.birthdayContact();
        if (std::optional<Candidate> text = occasionText(pass, std::move(person), id, setting->message))
            out.append(std::move(*text));
    }
}

// Gives the holiday candidates of one pass without the one-per-number filter that dueTexts
// applies.
QList<AppStore::DueText> AppStore::holidayDueTexts(const QDateTime& date, bool ignoringTime) const
{
    QList<Candidate> candidates;
    collectHolidayTexts(makePassContext(date), ignoringTime, candidates);
    return textsOf(candidates);
}

// Gives the anniversary candidates of one pass without the one-per-number filter that dueTexts
// applies.
QList<AppStore::DueText> AppStore::anniversaryDueTexts(const QDateTime& date, bool ignoringTime) const
{
    QList<Candidate> candidates;
    collectAnniversaryTexts(makePassContext(date), ignoringTime, candidates);
    return textsOf(candidates);
}

QList<RawContact> AppStore::anniversaryContacts(const QDateTime& date) const
{
    const DateComponents today = calendar().components(date);
    QList<RawContact> result;
    for (const RawContact& raw : m_rawContacts) {
        if (!raw.anniversary || raw.phones.isEmpty())
            continue;
        // Missing month and missing day would compare equal as empty optionals, so both must be
        // present; the year plays no part.
        if (raw.anniversary->month == today.month && raw.anniversary->day == today.day
            && raw.anniversary->month && raw.anniversary->day)
            result.append(raw);
    }
    return result;
}

// Checks one contact with the given setting's message; no send time or enabled test is made here.
std::optional<AppStore::DueText> AppStore::anniversaryDueText(const RawContact& contact,
                                                              const HolidaySetting& setting,
                                                              const QDateTime& date) const
{
    BirthdayContact person = contact.birthdayContact();
    std::optional<Candidate> candidate =
        occasionText(makePassContext(date), std::move(person), Holiday::anniversary().id, setting.message);
    if (!candidate)
        return std::nullopt;
    return std::move(candidate->text);
}

ContactOverride AppStore::override(const BirthdayContact& contact) const
{
    // A contact with no override gets a default-constructed ContactOverride.
    return m_overrides.value(contact.id);
}

bool AppStore::isEnabled(const BirthdayContact& contact) const
{
    const auto found = m_overrides.constFind(contact.id);
    // An explicit switch in the override always wins over the defaults below.
    const std::optional<bool> enabled = found != m_overrides.constEnd() ? found->enabled : std::nullopt;
    // People who come only from the family list are texted only when switched on for themselves.
    if (m_familyIDs.contains(contact.id))
        return enabled.value_or(false);
    return enabled.value_or(m_settings.includeNewContactsByDefault);
}

std::optional<QString> AppStore::phone(const BirthdayContact& contact) const
{
    const auto found = m_overrides.constFind(contact.id);
    // The override's number counts only while it still matches one of the contact's phones
    // exactly; otherwise the preferred phone is used.
    if (found != m_overrides.constEnd() && found->phoneNumber) {
        for (const BirthdayContact::LabeledPhone& labeled : contact.phones) {
            if (labeled.number == *found->phoneNumber)
                return labeled.number;
        }
    }
    return contact.preferredPhone();
}

QString AppStore::message(const BirthdayContact& contact, qint64 year) const
{
    const auto found = m_overrides.constFind(contact.id);
    // A custom message in the override is used as it stands, with no rotation.
    if (found != m_overrides.constEnd() && found->customMessage)
        return *found->customMessage;
    QStringList candidates{m_settings.defaultMessage};
    for (const QString& extra : m_settings.extraMessages.value_or(QStringList())) {
        // Extras holding only spaces and tabs are left out of the rotation.
        if (!trimSpacesAndTabs(extra).isEmpty())
            candidates.append(extra);
    }
    if (candidates.size() == 1)
        return m_settings.defaultMessage;
    const qint64 n = candidates.size();
    // stableHash is below 2^31 and years are small, so the sum cannot overflow; the remainder is made
    // non-negative for years before 0.
    const qint64 index = ((stableHash(contact.fullName) + year % n) % n + n) % n;
    return candidates.at(index);
}

bool AppStore::wasSent(const BirthdayContact& contact, const QDateTime& date) const
{
    // Sent means a successful log record for today's key, or a held marker for the contact's
    // chosen phone.
    const QString day = dayKey(date, calendar());
    const QString key = sendKey(contact.id, day);
    for (const SentRecord& record : m_sentLog) {
        if (record.succeeded && record.key == key)
            return true;
    }
    const std::optional<QString> number = phone(contact);
    return number && markerHeld(sentMarkerKey(*number, day));
}

bool AppStore::wasSentForKey(const QString& keyBase, const QString& phone, const QDateTime& date) const
{
    const QString day = dayKey(date, calendar());
    const QString key = sendKey(keyBase, day);
    for (const SentRecord& record : m_sentLog) {
        if (record.succeeded && record.key == key)
            return true;
    }
    // Same test as wasSent, for an occasion key base and a number the caller supplies.
    return markerHeld(sentMarkerKey(phone, day));
}

bool AppStore::isHandedOff(const BirthdayContact& contact, const QDateTime& date) const
{
    // True while today's birthday key for the contact is among the handed-off keys.
    return m_handedOff.contains(sendKey(contact.id, dayKey(date, calendar())));
}

std::optional<QDateTime> AppStore::nextSendDate(const BirthdayContact& contact, const QDateTime& date) const
{
    const Calendar cal = calendar();
    const auto found = m_overrides.constFind(contact.id);
    const SendTime time = found != m_overrides.constEnd() && found->customTime ? *found->customTime
                                                                               : m_settings.defaultTime;
    const QDateTime birthday = contact.nextBirthday(date, cal);
    // A day qualifies when its send moment is not before the date, or falls on the same day, so a
    // time already passed today still counts.
    const auto qualifies = [&](const QDateTime& day) -> std::optional<QDateTime> {
        const std::optional<QDateTime> moment = cal.timeOnDay(day, time.hour, time.minute);
        if (moment && (*moment >= date || cal.startOfDay(*moment) == cal.startOfDay(date)))
            return moment;
        return std::nullopt;
    };
    if (std::optional<QDateTime> moment = qualifies(birthday))
        return moment;
    const std::optional<qint64> year = cal.components(birthday).year;
    // The next year is tried only when the birthday's year exists and adding one cannot overflow.
    if (!year || *year >= std::numeric_limits<qint64>::max())
        return std::nullopt;
    const std::optional<QDateTime> following = contact.dateInYear(*year + 1, cal);
    if (!following)
        return std::nullopt;
    return qualifies(*following);
}

