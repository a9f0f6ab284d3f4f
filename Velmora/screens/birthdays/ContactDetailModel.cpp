/*
 * Gives the answers and the writes behind one person's page. It is keyed only by the contact
 * identifier, so every call reads the person and their override afresh from the store. The header
 * and text queries format dates and messages with the store's calendar and clock. Each setter goes
 * through write(), which loads the current override, lets one lambda change one field, and then
 * saves the result or drops the override once it is empty. Send now runs the injected sender and
 * keeps the outcome in a shared slot that the page reads back after the future ends. Removing a
 * birthday rewrites the store's local birthdays, then saves, rebuilds the contacts and updates the
 * schedule.
 */
#include "screens/birthdays/ContactDetailModel.h"

#include "model/MessageTemplate.h"
#include "platform/ContinueIn.h"
#include "platform/MessagesScriptHost.h"
#include "platform/PhoneLink.h"
#include "sending/MessageSender.h"
#include "store/AppStore.h"


ContactDetailModel::ContactDetailModel(AppStore& store, QString contactID, SendNow send)
    : m_store(store)
    , m_contactID(std::move(contactID))
    , m_send(std::move(send))
{
    // The default sender uses the shared Messages host. When that host sends through a phone, the
    // phone's chosen device goes along; otherwise no device is passed.
    if (!m_send) {
        // The lambda keeps a reference to the store, so the store must outlive every send this
        // model starts.
        m_send = [&store](const BirthdayContact& person) {
            MessagesScriptHost& messages = MessagesScriptHost::shared();
            const std::optional<QString> device =
                messages.sendsThroughPhone() ? messages.phone()->chosenDeviceID() : std::nullopt;
            return MessageSender::sendNowAsync(
                person, store,
                [&messages](const QString& text, const QString& handle) {
                    return MessageSender::sendAsync(text, handle, messages);
                },
                device);
        };
    }
}

std::optional<BirthdayContact> ContactDetailModel::person() const
{
    return m_store.contact(m_contactID);
}

// --- Header ------------------------------------------------------------------------------------------

QString ContactDetailModel::dateLine(const BirthdayContact& person) const
{
    const Calendar calendar = m_store.calendar();
    QString line = person.birthdayText(calendar);
    const std::optional<qint64> born = person.birthday.year;
    // A missing birth year, or one below 2, gives the date alone with no age.
    if (!born || *born < 2)
        return line;
    // The age is the year of the next birthday minus the birth year: someone born in 1990 whose
    // next birthday falls in 2025 gets " · turns 35".
    const std::optional<qint64> year = calendar.components(person.nextBirthday(m_store.now(), calendar)).year;
    if (year)
        line += QStringLiteral(" \u00B7 turns ") + QString::number(*year - *born);
    return line;
}

qint64 ContactDetailModel::daysUntilBirthday(const BirthdayContact& person) const
{
    return person.daysUntilBirthday(m_store.now(), m_store.calendar());
}

// --- Texts -------------------------------------------------------------------------------------------

bool ContactDetailModel::isEnabled(const BirthdayContact& person) const
{
    return m_store.isEnabled(person);
}

QString ContactDetailModel::statusText(const BirthdayContact& person) const
{
    // The order of the checks decides the text. Being off wins over a missing phone, and a missing
    // phone wins over the send date.
    if (!m_store.isEnabled(person))
        return QStringLiteral("Off for ") + person.firstName();
    if (!m_store.phone(person))
        return QStringLiteral("Needs a phone number");
    const std::optional<QDateTime> next = m_store.nextSendDate(person, m_store.now());
    // A person who is on and has a number but no next send date shows just "On".
    if (!next)
        return QStringLiteral("On");
    return m_store.calendar().formatted(*next, QStringLiteral("EEEEMMMdjmm"));
}

QList<ContactDetailModel::PhoneChoice> ContactDetailModel::phoneChoices(const BirthdayContact& person) const
{
    QList<PhoneChoice> choices;
    for (const BirthdayContact::LabeledPhone& phone : person.phones)
        choices.append({phone.number, phone.number + QStringLiteral(" (") + phone.label + QStringLiteral(")")});
    return choices;
}

std::optional<QString> ContactDetailModel::chosenPhone(const BirthdayContact& person) const
{
    return m_store.phone(person);
}

QString ContactDetailModel::defaultTimeTitle() const
{
    const SendTime time = m_store.settings().defaultTime;
    const Calendar calendar = m_store.calendar();
    // timeOnDay can return nothing for the stored time on today's date. In that case the fallback
    // pads the minute to two digits, so hour 9 and minute 5 show as "9:05".
    const std::optional<QDateTime> today = calendar.timeOnDay(m_store.now(), time.hour, time.minute);
    // The short time style; a stored time that no day has is shown as it is stored.
    const QString shown = today ? calendar.formatted(*today, QStringLiteral("jmm"))
                                : QStringLiteral("%1:%2").arg(time.hour).arg(time.minute, 2, 10, QLatin1Char('0'));
    return QStringLiteral("Default (") + shown + QStringLiteral(")");
}

std::optional<SendTime> ContactDetailModel::customTime(const BirthdayContact& person) const
{
    return m_store.override(person).customTime;
}

std::optional<QString> ContactDetailModel::customMessage(const BirthdayContact& person) const
{
    return m_store.override(person).customMessage;
}

QString ContactDetailModel::note(const BirthdayContact& person) const
{
    return m_store.override(person).note.value_or(QString());
}

QString ContactDetailModel::previewText(const BirthdayContact& person) const
{
    const Calendar calendar = m_store.calendar();
    const QDateTime next = person.nextBirthday(m_store.now(), calendar);
    // The year chooses which message the store returns. It falls back to the date's own year when
    // the calendar gives none.
    const qint64 year = calendar.components(next).year.value_or(next.date().year());
    return renderMessageTemplate(m_store.message(person, year), person, next, calendar);
}

QString ContactDetailModel::previewText(const BirthdayContact& person, const QString& ownMessage) const
{
    const Calendar calendar = m_store.calendar();
    return renderMessageTemplate(ownMessage, person, person.nextBirthday(m_store.now(), calendar), calendar);
}

bool ContactDetailModel::holdsMessageEdits(const BirthdayContact& person) const
{
    // Zero days means today is the birthday.
    return m_store.isEnabled(person) && daysUntilBirthday(person) == 0;
}

// --- The controls' writes ----------------------------------------------------------------------------

void ContactDetailModel::write(const std::function<void(ContactOverride&)>& change, bool pruned)
{
    // A write for someone who has left the birthday list does nothing.
    const std::optional<BirthdayContact> current = person();
    if (!current)
        return;
    ContactOverride value = m_store.override(*current);
    // A pruned write drops the whole override when the change leaves it empty. An unpruned write,
    // such as setting a time or the message text, always keeps it.
    change(value);
    // setOverride saves, runs the schedule step and pushes the synced settings, in that order.
    if (pruned && value.isEmpty())
        m_store.setOverride(m_contactID, std::nullopt);
    else
        m_store.setOverride(m_contactID, value);
}

void ContactDetailModel::setEnabled(bool on)
{
    // This is the state a person has when no choice is stored: family-list people are off, and
    // everyone else follows includeNewContactsByDefault. Storing nothing when `on` matches it
    // keeps the override empty. With the default on, for example, switching a contact on stores
    // nothing.
    const bool withoutChoice =
        m_store.familyIDs().contains(m_contactID) ? false : m_store.settings().includeNewContactsByDefault;
    write([&](ContactOverride& value) { value.enabled = on == withoutChoice ? std::nullopt : std::optional<bool>(on); },
          true);
}

void ContactDetailModel::choosePhone(const QString& number)
{
    const std::optional<BirthdayContact> current = person();
    if (!current)
        return;
    // Picking the card's preferred number clears the stored choice, so a later change of the
    // preferred number on the card is followed.
    const std::optional<QString> preferred = current->preferredPhone();
    write([&](ContactOverride& value) {
        value.phoneNumber = number == preferred ? std::nullopt : std::optional<QString>(number);
    }, true);
}

void ContactDetailModel::useCustomTime(bool on)
{
    // Choosing the segment that is already chosen keeps the person's own time.
    const std::optional<BirthdayContact> current = person();
    // Returns when the state already matches, so picking "Custom time" again does not reset an own
    // time to the default.
    if (!current || m_store.override(*current).customTime.has_value() == on)
        return;
    const SendTime defaultTime = m_store.settings().defaultTime;
    // Turning the own time on starts it at the current default time.
    write([&](ContactOverride& value) { value.customTime = on ? std::optional<SendTime>(defaultTime) : std::nullopt; },
          true);
}

void ContactDetailModel::setCustomTime(const SendTime& time)
{
    // Not pruned: once set, a time keeps the override.
    write([&](ContactOverride& value) { value.customTime = time; }, false);
}

void ContactDetailModel::useCustomMessage(bool on)
{
    // Choosing the segment that is already chosen keeps the person's own message.
    const std::optional<BirthdayContact> current = person();
    // Returns when the state already matches, so picking "Custom message" again does not replace
    // the typed message with the default.
    if (!current || m_store.override(*current).customMessage.has_value() == on)
        return;
    const QString defaultMessage = m_store.settings().defaultMessage;
    write([&](ContactOverride& value) {
        value.customMessage = on ? std::optional<QString>(defaultMessage) : std::nullopt;
    }, true);
}

void ContactDetailModel::setCustomMessage(const QString& message)
{
    // Not pruned, so an own message cleared to empty stays an own, empty message and does not fall
    // back to the default one.
    write([&](ContactOverride& value) { value.customMessage = message; }, false);
}

void ContactDetailModel::setNote(const QString& note)
{
    // An empty note is stored as absent, so clearing it can let the override be dropped.
    write([&](ContactOverride& value) { value.note = note.isEmpty() ? std::nullopt : std::optional<QString>(note); },
          true);
}

// --- Send now ----------------------------------------------------------------------------------------

bool ContactDetailModel::offersSendNow(const BirthdayContact& person) const
{
    return m_store.phone(person).has_value();
}

QString ContactDetailModel::sendNowText(const BirthdayContact& person) const
{
    const QDateTime now = m_store.now();
    const Calendar calendar = m_store.calendar();
    // Unlike previewText, this renders for now and for the current year, not for the next
    // birthday.
    const qint64 year = calendar.components(now).year.value_or(now.date().year());
    return renderMessageTemplate(m_store.message(person, year), person, now, calendar);
}

QString ContactDetailModel::confirmTitle(const BirthdayContact& person)
{
    return QStringLiteral("Text ") + person.fullName + QStringLiteral(" now?");
}

std::optional<QString> ContactDetailModel::sendNowWarning(const BirthdayContact& person) const
{
    // Absent when the store recorded no text to this person today.
    const std::optional<AppStore::SentToday> sent = m_store.sentToday(person, m_store.now());
    if (!sent)
        return std::nullopt;
    QString text = QStringLiteral("Today's text to ") + person.firstName() + QStringLiteral(" already went out ")
                   + (sent->fromThisComputer ? QStringLiteral("from this computer")
                                             : QStringLiteral("from another of your computers"));
    // The time is added only when the record carries a valid one.
    if (sent->at.isValid())
        text += QStringLiteral(" at ") + m_store.calendar().formatted(sent->at, QStringLiteral("jmm"));
    return text + QStringLiteral(". Sending now texts them again.");
}

QFuture<void> ContactDetailModel::sendNow()
{
    const std::optional<BirthdayContact> current = person();
    // This is the same check the button uses. A ready future lets callers chain onto it either
    // way.
    if (!current || !canSendNow(*current))
        return QtFuture::makeReadyFuture();
    // The lambda holds the shared result slot and not this, so the outcome is kept even if the
    // model is gone when the send ends. continueIn runs it in the store's context.
    return continueIn(&m_store, m_send(*current), [result = m_sendResult](const SendOutcome& outcome) {
        *result = MessageSender::sendNowResult(outcome);
    });
}

// --- The birthday ------------------------------------------------------------------------------------

bool ContactDetailModel::canChangeBirthday(const BirthdayContact& person) const
{
    // Identifiers that start with the family prefix belong to people found only on the family
    // list.
    return person.isLocalBirthday && !person.id.startsWith(QLatin1String(familyPrefix));
}

bool ContactDetailModel::canRemoveBirthday(const BirthdayContact& person) const
{
    // Removing also needs an entry in the store's own local birthdays.
    return canChangeBirthday(person) && m_store.localBirthdays().contains(person.id);
}

LocalBirthday ContactDetailModel::sheetStart(const BirthdayContact& person)
{
    // A missing month or day starts at 1; the year stays as known, or absent.
    return LocalBirthday{person.birthday.month.value_or(1), person.birthday.day.value_or(1), person.birthday.year};
}

QFuture<std::optional<QString>> ContactDetailModel::changeBirthday(const LocalBirthday& birthday)
{
    return m_store.setBirthday(birthday.month, birthday.day, birthday.year, m_contactID);
}

void ContactDetailModel::removeBirthday()
{
    QMap<QString, LocalBirthday> kept = m_store.localBirthdays();
    // Nothing is written when the app keeps no birthday for this person.
    if (!kept.remove(m_contactID))
        return;
    // The order of the steps matters: the map is written and saved, the contacts are rebuilt from
    // it, and then the schedule learns of the change.
    m_store.setLocalBirthdays(kept);
    m_store.save();
    m_store.rebuildContacts();
    m_store.scheduleChanged();
}
