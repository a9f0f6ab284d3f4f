#pragma once

#include "model/BirthdayContact.h"
#include "model/ContactOverride.h"
#include "model/LocalBirthday.h"
#include "model/SendTime.h"
#include "platform/SendOutcome.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppStore;

// What one person's page shows and does. It keeps no copy of the person or their choices: each answer is
// read afresh from the store, and each control writes the one field it owns into the person's override,
// dropping the override when a control that may empty it leaves nothing set.
class ContactDetailModel {
public:
    // Sends the person's birthday text now, without waiting, and records it.
    using SendNow = std::function<QFuture<SendOutcome>(const BirthdayContact&)>;

    // send: default MessageSender::sendNowAsync through the app's Messages, recorded in this store.
    ContactDetailModel(AppStore& store, QString contactID, SendNow send = {});

    QString contactID() const { return m_contactID; }
    // The person as the store has them now; absent once they left the birthday list.
    std::optional<BirthdayContact> person() const;

    // --- Header ------------------------------------------------------------------------------------
    // The birthday's month and day, with " · turns " and the coming age when the birth year is known.
    QString dateLine(const BirthdayContact& person) const;
    qint64 daysUntilBirthday(const BirthdayContact& person) const;

    // --- Texts -------------------------------------------------------------------------------------
    bool isEnabled(const BirthdayContact& person) const;
    // "Off for <first>", "Needs a phone number", "On", or when the next text goes out.
    QString statusText(const BirthdayContact& person) const;
    struct PhoneChoice {
        QString number;
        QString title; // "<number> (<label>)"
    };
    QList<PhoneChoice> phoneChoices(const BirthdayContact& person) const;
    // The number that would be texted.
    std::optional<QString> chosenPhone(const BirthdayContact& person) const;

    // "Default (<default time>)".
    QString defaultTimeTitle() const;
    std::optional<SendTime> customTime(const BirthdayContact& person) const;
    std::optional<QString> customMessage(const BirthdayContact& person) const;
    QString note(const BirthdayContact& person) const;
    // The text of the next birthday, at the age the person reaches then.
    QString previewText(const BirthdayContact& person) const;
    // The same with an own message that is being typed.
    QString previewText(const BirthdayContact& person, const QString& ownMessage) const;
    // Whether the person's birthday text could go out today: their birthday is today and they get texts.
    // An own message typed now is written only once the edit ends, so no half of it goes out.
    bool holdsMessageEdits(const BirthdayContact& person) const;

    // --- The controls' writes ----------------------------------------------------------------------
    void setEnabled(bool on);
    void choosePhone(const QString& number);
    // On: the own time starts at the default time; off: it goes.
    void useCustomTime(bool on);
    void setCustomTime(const SendTime& time);
    // On: the own message starts as the default message; off: it goes.
    void useCustomMessage(bool on);
    void setCustomMessage(const QString& message);
    void setNote(const QString& note);

    // --- Send now ----------------------------------------------------------------------------------
    // Whether "Send this text now" is offered (the person has a number to text).
    bool offersSendNow(const BirthdayContact& person) const;
    // The text it would send now; an empty one keeps the button disabled, since a recorded empty send
    // would count as the day's text and hold back the real one everywhere.
    QString sendNowText(const BirthdayContact& person) const;
    bool canSendNow(const BirthdayContact& person) const { return offersSendNow(person) && !sendNowText(person).isEmpty(); }
    // "Text <full name> now?"
    static QString confirmTitle(const BirthdayContact& person);
    // What the confirmation warns of when today's text to the person already went out, and from where.
    std::optional<QString> sendNowWarning(const BirthdayContact& person) const;
    // Sends without waiting and keeps the outcome (MessageSender::sendNowResult): "Sent!", "Couldn't send: "
    // and the error, or what the phone still has to say. The future ends once it is kept.
    QFuture<void> sendNow();
    std::optional<QString> sendResult() const { return *m_sendResult; }

    // --- The birthday ------------------------------------------------------------------------------
    // A birthday the app keeps may be changed; a person who exists only on the family list has no card
    // to write one to.
    bool canChangeBirthday(const BirthdayContact& person) const;
    // Removing needs a birthday this app keeps for the person (one taken from the family list is not).
    bool canRemoveBirthday(const BirthdayContact& person) const;
    // Where the entry sheet starts: the person's month and day (1 when missing) and year.
    static LocalBirthday sheetStart(const BirthdayContact& person);
    // Writes the birthday onto the card; the reason when that failed (the app then keeps it itself).
    QFuture<std::optional<QString>> changeBirthday(const LocalBirthday& birthday);
    void removeBirthday();

    static constexpr const char* familyPrefix = "family:";

private:
    void write(const std::function<void(ContactOverride&)>& change, bool pruned);

    AppStore& m_store;
    QString m_contactID;
    SendNow m_send;
    // Shared with a send on its way, which may end after this model.
    std::shared_ptr<std::optional<QString>> m_sendResult = std::make_shared<std::optional<QString>>();
};
