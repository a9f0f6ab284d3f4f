#include "screens/birthdays/TestSendModel.h"

#include "model/Calendar.h"
#include "model/MessageTemplate.h"
#include "model/PhoneNumber.h"
#include "model/TextTrim.h"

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
    return renderMessageTemplate(defaultMessage, sample, sample.nextBirthday(now, calendar), calendar);
}

bool TestSendModel::canSend(const QString& number)
{
    return PhoneNumber::numericCharacterCount(number) >= minimumDigits;
}

QString TestSendModel::trimmedNumber(const QString& number)
{
    return trimSpacesAndTabs(number);
}

QString TestSendModel::send(const QString& number, const QString& preview, const SendFunction& send)
{
    const QString handle = trimmedNumber(number);
    const std::optional<MessageSender::SendError> error = send(preview, handle);
    if (error)
        return QStringLiteral("Couldn't send: ") + error->localizedDescription();
    return QStringLiteral("Sent to ") + handle + u'.';
}
