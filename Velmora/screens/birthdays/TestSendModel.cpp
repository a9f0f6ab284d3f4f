/*
 * Provides static helpers behind the test text. They supply a fixed sample contact, the default
 * message rendered for it, the checks on the typed number, and the sentences shown before and
 * after a send. isReportOf matches a phone's later report to the text that was handed to it.
 */
#include "screens/birthdays/TestSendModel.h"

#include "model/Calendar.h"
#include "model/MessageTemplate.h"
#include "model/PhoneNumber.h"
#include "model/TextTrim.h"
#include "platform/PhoneMessage.h"

BirthdayContact TestSendModel::samplePerson()
{
    BirthdayContact sample;
    sample.id = QStringLiteral("test");
    sample.fullName = QStringLiteral("Alex Rivera");
    sample.givenName = QStringLiteral("Alex");
    sample.birthday = DateComponents{1990, 6, 1};
    sample.isLocalBirthday = false;
    return sample;
}

QString TestSendModel::previewText(const QString& defaultMessage, const QDateTime& now, const Calendar& calendar)
{
    const BirthdayContact sample = samplePerson();
    // The message is rendered for the sample's next birthday counted from now, so dates in the
    // template change with the day the preview is made.
    return renderMessageTemplate(defaultMessage, sample, sample.nextBirthday(now, calendar), calendar);
}

bool TestSendModel::canSend(const QString& number)
{
    // Only numeric characters are counted: "+1 (555)" holds four and cannot be sent to, while "555
    // 1234" holds seven and can.
    return PhoneNumber::numericCharacterCount(number) >= minimumDigits;
}

QString TestSendModel::trimmedNumber(const QString& number)
{
    return trimSpacesAndTabs(number);
}

QString TestSendModel::sendingText(const QString& handle)
{
    return QStringLiteral("Sending to ") + handle + QStringLiteral("…");
}

QString TestSendModel::resultText(const QString& handle, const SendOutcome& outcome)
{
    switch (outcome.kind) {
    // A text handed to a phone awaits the phone's report; a handover without a phone is reported
    // at once with the same "Sent to" wording the phone's report would produce.
    case SendOutcome::Kind::handedOver:
        if (outcome.throughPhone)
            return QStringLiteral("Handed to your phone for ") + handle
                + QStringLiteral(". Waiting for the phone to say it went out.");
        return reportText(handle, true);
    case SendOutcome::Kind::unknown:
        return QStringLiteral("Not sure it went out: ") + outcome.message;
    case SendOutcome::Kind::notHandedOver:
    case SendOutcome::Kind::failed:
        // Both of these fall through to the failure sentence below, with the outcome's message
        // appended.
        break;
    }
    return QStringLiteral("Couldn't send: ") + outcome.message;
}

QString TestSendModel::reportText(const QString& handle, bool sent)
{
    if (sent)
        return QStringLiteral("Sent to ") + handle + u'.';
    return QStringLiteral("Couldn't send: Your phone couldn't send the text.");
}

// Only a one-to-one message that ended sent or failed, with exactly the same body, counts. Both
// numbers go through PhoneNumber::lastTen before they are compared. The time check lets in a
// report stamped up to 120 seconds before since: with since at 12:00:00, a report at 11:58:00
// still matches.
bool TestSendModel::isReportOf(const PhoneMessage& message, const QString& handle, const QString& text,
                               const QDateTime& since)
{
    // The phone's clock may run a little behind this computer's.
    return message.isOneToOne() && (message.isSent() || message.isFailed()) && message.body == text
        && PhoneNumber::lastTen(message.addresses.first()) == PhoneNumber::lastTen(handle)
        && message.moment() >= since.addSecs(-120);
}
