#pragma once

#include "platform/SendOutcome.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

class AppStore;
class LoginItem;
class MessagesScriptHost;
struct BirthdayContact;

// Sends texts through the Messages app by script: over iMessage, and over SMS when that attempt fails.
// Also the probe that tells whether the app may control Messages, and the login-item switch. No state.
//
// sendAsync and checkMessages never wait on the GUI thread: their answers come back on it as futures (use
// continueIn). The outcome of a send tells apart a text handed over (through the phone: awaiting the
// phone's report), nothing handed over (no attempt: the permission was refused, or the phone can't take
// texts now), a failure, and an unknown end (the phone's daemon did not answer in time: it may have gone
// out).
class MessageSender {
public:
    MessageSender() = delete;

    // Sends without waiting.
    static QFuture<SendOutcome> sendAsync(const QString& text, const QString& handle);
    static QFuture<SendOutcome> sendAsync(const QString& text, const QString& handle, MessagesScriptHost& messages);

    // Whether sending works from here now, asked without waiting: Messages may be controlled and, with a
    // phone chosen, the phone can take texts.
    struct Check {
        enum class Result { allowed, notAllowed, phoneNotReady };
        Result result = Result::notAllowed;
        QString why; // phoneNotReady: the phone's problem
        friend bool operator==(const Check&, const Check&) = default;
    };
    static QFuture<Check> checkMessages();
    static QFuture<Check> checkMessages(MessagesScriptHost& messages);

    // What a send refused for want of the permission says, and where the user allows it.
    static QString notAllowedText();

    // Sends the person's birthday text of this year at once, whatever the due-text rules say, and records
    // the attempt in the sent log under the person's birthday key of the day. Like a pass, it claims the
    // day's marker and saves the attempt as in flight before the hand-over, so a pass elsewhere skips the
    // person and a crash settles it. Never waits: the outcome is recorded as a pass records it (nothing
    // handed over, a refused permission included, records nothing; an unknown end leaves the attempt to be
    // settled). Without a number, or when the attempt can't be saved or claimed, nothing is handed over and
    // nothing recorded.
    static QFuture<SendOutcome> sendNowAsync(const BirthdayContact& person);
    using AsyncHand = std::function<QFuture<SendOutcome>(const QString& text, const QString& handle)>;
    // device: the phone the text goes to (none: it stays in Messages here).
    static QFuture<SendOutcome> sendNowAsync(const BirthdayContact& person, AppStore& store, const AsyncHand& hand,
                                             const std::optional<QString>& device = std::nullopt);
    // What the contact page says of a send-now's outcome.
    static QString sendNowResult(const SendOutcome& outcome);

    // Registers (on) or unregisters (off) the app as a login item. A failure is only logged; the screens
    // read the item's status themselves.
    static void setLaunchAtLogin(bool on);
    static void setLaunchAtLogin(bool on, const LoginItem& item);

    // The script pieces, exposed for the Messages side and for tests.
    static QString escaped(const QString& value);
    static QString sendScript(const QString& text, const QString& handle);
    static QString probeScript();
};
