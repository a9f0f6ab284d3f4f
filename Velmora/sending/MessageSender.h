#pragma once

#include <QString>

#include <optional>

class AppStore;
class LoginItem;
class MessagesScriptHost;
struct BirthdayContact;

// Sends texts through the Messages app by script: over iMessage, and over SMS when that attempt fails.
// Also the probe that tells whether the app may control Messages, and the login-item switch. No state;
// everything runs synchronously on the caller's (the main) thread.
class MessageSender {
public:
    MessageSender() = delete;

    // The failure of a send; its one case carries the message shown to the user.
    struct SendError {
        enum class Case { script };
        Case kind = Case::script;
        QString message;

        static SendError script(QString message) { return {Case::script, std::move(message)}; }
        QString localizedDescription() const { return message; }
        friend bool operator==(const SendError&, const SendError&) = default;
    };

    // Nothing on success.
    static std::optional<SendError> send(const QString& text, const QString& handle);
    static std::optional<SendError> send(const QString& text, const QString& handle, MessagesScriptHost& messages);

    // True when Messages answered the probe script without error.
    static bool canControlMessages();
    static bool canControlMessages(MessagesScriptHost& messages);

    // Sends the person's birthday text of this year at once, whatever the due-text rules say, and records
    // the attempt in the sent log under the person's birthday key of the day. Nothing on success, else the
    // error text to show.
    static std::optional<QString> sendNow(const BirthdayContact& person);
    static std::optional<QString> sendNow(const BirthdayContact& person, AppStore& store, MessagesScriptHost& messages);

    // Registers (on) or unregisters (off) the app as a login item. A failure is only logged; the screens
    // read the item's status themselves.
    static void setLaunchAtLogin(bool on);
    static void setLaunchAtLogin(bool on, const LoginItem& item);

    // The script pieces, exposed for the Messages side and for tests.
    static QString escaped(const QString& value);
    static QString sendScript(const QString& text, const QString& handle);
    static QString probeScript();
};
