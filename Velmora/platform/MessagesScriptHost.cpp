#include "platform/MessagesScriptHost.h"

#include "platform/PhoneLink.h"
#include "platform/PrivacyConsents.h"

#include <QtDebug>

namespace {

// The fixed parts of the send script, between its four string literals.
const QString kSendOpening = QStringLiteral("tell application \"Messages\"\n"
                                            "    try\n"
                                            "        set svc to 1st account whose service type = iMessage\n"
                                            "        send \"");
const QString kToParticipant = QStringLiteral("\" to participant \"");
const QString kOnError = QStringLiteral("\" of svc\n"
                                        "    on error\n"
                                        "        set svc to 1st account whose service type = SMS\n"
                                        "        send \"");
const QString kSendClosing = QStringLiteral("\" of svc\n"
                                            "    end try\n"
                                            "end tell");

const QString kNameQuery = QStringLiteral("tell application \"Messages\" to get name");

struct SendRequest {
    QString text;
    QString handle;
};

// The send script: try a send over iMessage, on error the same over SMS.
struct SendScript {
    SendRequest first;
    SendRequest fallback;
};

// Reads the send script strictly: every fixed part exactly as the app writes it, string literals with the
// escapes AppleScript knows, nothing before or after.
class SendScriptReader {
public:
    explicit SendScriptReader(QStringView source) : m_source(source) {}

    std::optional<SendScript> read()
    {
        SendScript script;
        if (expect(kSendOpening) && literal(script.first.text) && expect(kToParticipant) && literal(script.first.handle)
            && expect(kOnError) && literal(script.fallback.text) && expect(kToParticipant)
            && literal(script.fallback.handle) && expect(kSendClosing) && atEnd())
            return script;
        return std::nullopt;
    }

    QString problem() const { return m_problem; }

private:
    bool expect(const QString& piece)
    {
        if (m_source.mid(m_position).startsWith(piece)) {
            m_position += piece.size();
            return true;
        }
        return fail(QStringLiteral("unexpected text at character %1").arg(m_position + 1));
    }

    // The body of a string literal whose opening quote has been read; stops before the closing quote.
    bool literal(QString& value)
    {
        value.clear();
        while (m_position < m_source.size()) {
            const QChar c = m_source[m_position];
            if (c == u'"')
                return true;
            ++m_position;
            if (c != u'\\') {
                value += c;
                continue;
            }
            if (m_position == m_source.size())
                break;
            const QChar escaped = m_source[m_position++];
            switch (escaped.unicode()) {
            case u'"': value += u'"'; break;
            case u'\\': value += u'\\'; break;
            case u'n': value += u'\n'; break;
            case u'r': value += u'\r'; break;
            case u't': value += u'\t'; break;
            default:
                return fail(QStringLiteral("unknown escape sequence in a string at character %1").arg(m_position - 1));
            }
        }
        return fail(QStringLiteral("a string is not closed"));
    }

    bool atEnd()
    {
        return m_position == m_source.size()
            || fail(QStringLiteral("unexpected text after the end at character %1").arg(m_position + 1));
    }

    bool fail(const QString& problem)
    {
        m_problem = problem;
        return false;
    }

    QStringView m_source;
    qsizetype m_position = 0;
    QString m_problem;
};

MessagesScriptHost::ErrorInfo syntaxFailure(const QString& detail)
{
    return {MessagesScriptHost::syntaxError,
            QStringLiteral("Messages can't run this script: it accepts only the send script and the name query "
                           "(%1).")
                .arg(detail)};
}

} // namespace

MessagesScriptHost::MessagesScriptHost(MessagesDatabase database, PrivacyConsents& consents, PhoneLink* phone)
    : m_database(std::move(database))
    , m_consents(consents)
    , m_phone(phone)
    , m_accounts{MessagesDatabase::iMessageService, MessagesDatabase::smsService}
{
}

MessagesScriptHost& MessagesScriptHost::shared()
{
    static MessagesScriptHost host(MessagesDatabase(), PrivacyConsents::shared(), &PhoneLink::shared());
    return host;
}

bool MessagesScriptHost::sendsThroughPhone() const
{
    return m_phone && m_phone->hasChosenPhone();
}

std::optional<MessagesScriptHost::Script> MessagesScriptHost::makeScript(const QString& source) const
{
    if (!m_scriptingAvailable || source.contains(QChar(0)) || !source.isValidUtf16())
        return std::nullopt;
    return Script{source};
}

std::optional<MessagesScriptHost::ErrorInfo> MessagesScriptHost::execute(const Script& script, QString* result)
{
    if (result)
        result->clear();

    // Compile first: a script that is not one of the known forms fails before anything reaches Messages.
    std::optional<SendScript> send;
    if (script.source != kNameQuery) {
        SendScriptReader reader(script.source);
        send = reader.read();
        if (!send) {
            // A text that starts like neither form says so; one that broke inside the send form says where.
            return syntaxFailure(script.source.startsWith(kSendOpening) ? reader.problem()
                                                                        : QStringLiteral("not a known script"));
        }
    }

    if (!m_consents.requestMessagesAutomation())
        return ErrorInfo{notAuthorizedError, QStringLiteral("Not authorized to send Apple events to Messages.")};

    if (!send) {
        // With a phone, Messages can only send when the phone can.
        if (sendsThroughPhone() && !m_phone->canSendNow())
            return ErrorInfo{applicationError, PhoneLink::unreachableText};
        if (result)
            *result = QStringLiteral("Messages");
        return std::nullopt;
    }
    // The try block: any error of the iMessage attempt leads to the SMS attempt, and only that one's
    // error comes back.
    if (!sendThrough(MessagesDatabase::iMessageService, send->first.text, send->first.handle))
        return std::nullopt;
    return sendThrough(MessagesDatabase::smsService, send->fallback.text, send->fallback.handle);
}

std::optional<MessagesScriptHost::ErrorInfo> MessagesScriptHost::sendThrough(const QString& serviceType,
                                                                             const QString& text,
                                                                             const QString& handle)
{
    const bool throughPhone = sendsThroughPhone();
    // The phone carries SMS only: there is no iMessage account to try first.
    if (!m_accounts.contains(serviceType) || (throughPhone && serviceType != MessagesDatabase::smsService))
        return ErrorInfo{invalidIndexError,
                         QStringLiteral("Messages got an error: Can’t get account 1 whose service type = %1. "
                                        "Invalid index.")
                             .arg(serviceType)};
    const auto undeliverable = m_undeliverable.constFind({serviceType, handle});
    if (undeliverable != m_undeliverable.constEnd())
        return ErrorInfo{noSuchObjectError, *undeliverable};
    if (handle.trimmed().isEmpty())
        return ErrorInfo{noSuchObjectError,
                         QStringLiteral("Messages got an error: Can’t get participant \"\" of account \"%1\".")
                             .arg(serviceType)};

    QString error;
    if (throughPhone) {
        if (const auto failure = m_phone->sendText(handle, text))
            return ErrorInfo{applicationError, *failure};
        // The text is on its way: a row that can't be written must not turn it into a failure that is sent
        // again.
        if (!m_database.appendOutgoing(handle, serviceType, text, &error))
            qWarning().noquote() << "A text went out through the phone but could not be recorded:" << error;
        return std::nullopt;
    }
    if (!m_database.appendOutgoing(handle, serviceType, text, &error))
        return ErrorInfo{applicationError, QStringLiteral("Messages got an error: %1").arg(error)};
    return std::nullopt;
}

void MessagesScriptHost::setAccounts(const QSet<QString>& serviceTypes)
{
    m_accounts = serviceTypes;
}

void MessagesScriptHost::setUndeliverable(const QString& handle, const QString& serviceType)
{
    setUndeliverable(handle, serviceType,
                     QStringLiteral("Messages got an error: Can’t get participant \"%1\" of account \"%2\".")
                         .arg(handle, serviceType));
}

void MessagesScriptHost::setUndeliverable(const QString& handle, const QString& serviceType,
                                          std::optional<QString> message)
{
    m_undeliverable.insert({serviceType, handle}, std::move(message));
}
