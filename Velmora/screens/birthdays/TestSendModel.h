#pragma once

#include "model/BirthdayContact.h"
#include "sending/MessageSender.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class Calendar;
struct PhoneMessage;

// The test text: the user's default birthday message for a fixed sample person, sent to a number the
// user types. Nothing here touches the sent log, the state file or the key-value store.
class TestSendModel {
public:
    // Sends a text to a handle without waiting.
    using SendFunction = std::function<QFuture<SendOutcome>(const QString& text, const QString& handle)>;

    // "Alex Rivera", born 1 June 1990, without phones.
    static BirthdayContact samplePerson();

    // The message rendered for the sample person at its next birthday (today on 1 June).
    static QString previewText(const QString& defaultMessage, const QDateTime& now, const Calendar& calendar);

    // A number may be sent to once it holds at least seven numeric characters of any script; everything
    // else ("+", spaces, dashes, brackets, letters) does not count.
    static bool canSend(const QString& number);
    static constexpr qsizetype minimumDigits = 7;

    // The number as sent: without spaces and tabs at either end (line breaks stay).
    static QString trimmedNumber(const QString& number);

    // What the sheet shows while the text is on its way to the handle, and once its outcome is in.
    static QString sendingText(const QString& handle);
    static QString resultText(const QString& handle, const SendOutcome& outcome);
    // What it shows once the phone reported the text it was handed: sent, or failed.
    static QString reportText(const QString& handle, bool sent);
    // Whether the phone's message is its report of the text handed to it for the handle at since.
    static bool isReportOf(const PhoneMessage& message, const QString& handle, const QString& text, const QDateTime& since);
};
