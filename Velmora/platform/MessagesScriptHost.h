#pragma once

#include "platform/MessagesDatabase.h"
#include "platform/SendOutcome.h"

#include <QFuture>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class PhoneLink;
class PrivacyConsents;

// The Messages app as the automation scripts see it. It runs exactly the scripts the app builds — the send
// script (iMessage first, SMS on error) and the name query that probes for permission — and nothing else:
// it is a strict matcher over those forms, never a shell or a general interpreter. "Sending" appends an
// outgoing row to the Messages database. Failures come back as error information with a number and, like
// the real thing usually gives, a message.
//
// With a phone chosen (PhoneLink), the texts really leave: the phone carries them as SMS, so a send goes to
// the SMS account only, through the phone. Its outgoing row is written by the phone's conversation mirror
// when the phone reports the text as sent, so a text the phone dropped or failed to send never shows as
// sent. The name query then also answers whether the phone can send now. Without a phone, texts stay in the
// database on this computer.
//
// executeAsync never waits on the calling thread: the phone's daemon is asked without waiting and the
// database is written on a worker of its own.
//
// Automation needs the user's consent: the first script asks (through PrivacyConsents) when the user has
// not decided yet; without consent every script fails with -1743.
class MessagesScriptHost : public QObject {
    Q_OBJECT
public:
    // What a failed script reports.
    struct ErrorInfo {
        qint64 number = 0;
        std::optional<QString> message;
        friend bool operator==(const ErrorInfo&, const ErrorInfo&) = default;
    };

    // A script text the scripting component has taken.
    struct Script {
        QString source;
    };

    static constexpr qint64 notAuthorizedError = -1743;
    static constexpr qint64 invalidIndexError = -1719;
    static constexpr qint64 noSuchObjectError = -1728;
    static constexpr qint64 syntaxError = -2741;
    static constexpr qint64 applicationError = -10000;

    MessagesScriptHost(MessagesDatabase database, PrivacyConsents& consents, PhoneLink* phone = nullptr);
    ~MessagesScriptHost() override;

    // The app's Messages: the database at its standard place and the app's consents.
    static MessagesScriptHost& shared();

    const MessagesDatabase& database() const { return m_database; }

    // Takes a script text as a script object. Nothing when the scripting component is unavailable, or the
    // text is not one it can hold (a NUL character, broken UTF-16).
    std::optional<Script> makeScript(const QString& source) const;

    // What running a script came to. No error information means it ran; result then holds its result (the
    // name query answers "Messages", a send nothing). outcome tells how far a send got: handedOver when it
    // ran, else notHandedOver (no consent, the phone can't take it now), failed or unknown.
    struct Execution {
        std::optional<ErrorInfo> error;
        QString result;
        SendOutcome outcome = SendOutcome::handedOver();
    };
    // Runs the script without waiting; the answer comes on the GUI thread.
    QFuture<Execution> executeAsync(const Script& script);

    // How this Messages is set up. By default it has an iMessage and an SMS account and reaches everyone.
    void setAccounts(const QSet<QString>& serviceTypes);
    // The handle can't be reached on that service; sending to it there fails with a Messages error message,
    // or with the given message (none: error information without a message).
    void setUndeliverable(const QString& handle, const QString& serviceType);
    void setUndeliverable(const QString& handle, const QString& serviceType, std::optional<QString> message);
    // The phone that carries the texts; none keeps them on this computer.
    void setPhone(PhoneLink* phone) { m_phone = phone; }
    PhoneLink* phone() const { return m_phone; }
    // A phone is chosen: texts leave through it.
    bool sendsThroughPhone() const;

    // Without a scripting component no script object can be made.
    void setScriptingAvailable(bool available) { m_scriptingAvailable = available; }

private:
    struct Compiled;
    std::optional<Execution> compile(const Script& script, Compiled& compiled);
    std::optional<ErrorInfo> refusal(const QString& serviceType, const QString& handle) const;

    MessagesDatabase m_database;
    // The copy the worker writes through; only ever used there.
    std::shared_ptr<MessagesDatabase> m_writing;
    // Texts handed to the worker and not yet written.
    std::shared_ptr<std::atomic<int>> m_writesQueued = std::make_shared<std::atomic<int>>(0);
    PrivacyConsents& m_consents;
    PhoneLink* m_phone = nullptr;
    QSet<QString> m_accounts;
    // (service type, handle) -> the message its failure reports
    QMap<std::pair<QString, QString>, std::optional<QString>> m_undeliverable;
    bool m_scriptingAvailable = true;
};
