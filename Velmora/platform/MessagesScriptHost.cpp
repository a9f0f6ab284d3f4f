#include "platform/MessagesScriptHost.h"

#include "platform/ContinueIn.h"
#include "platform/PhoneLink.h"
#include "platform/PrivacyConsents.h"

#include <QThreadPool>
#include <QtConcurrent>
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

MessagesScriptHost::ErrorInfo notAuthorized()
{
    return {MessagesScriptHost::notAuthorizedError, QStringLiteral("Not authorized to send Apple events to Messages.")};
}

// Messages writes its database one text at a time: the rows of every host go through one worker, so a
// busy database holds up no other thread.
QThreadPool& writingPool()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

} // namespace

struct MessagesScriptHost::Compiled {
    std::optional<SendScript> send; // none: the name query
};

MessagesScriptHost::MessagesScriptHost(MessagesDatabase database, PrivacyConsents& consents, PhoneLink* phone)
    : m_database(std::move(database))
    , m_writing(std::make_shared<MessagesDatabase>(m_database))
    , m_consents(consents)
    , m_phone(phone)
    , m_accounts{MessagesDatabase::iMessageService, MessagesDatabase::smsService}
{
}

MessagesScriptHost::~MessagesScriptHost() = default;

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

std::optional<MessagesScriptHost::Execution> MessagesScriptHost::compile(const Script& script, Compiled& compiled)
{
    // Compile first: a script that is not one of the known forms fails before anything reaches Messages.
    if (script.source != kNameQuery) {
        SendScriptReader reader(script.source);
        compiled.send = reader.read();
        if (!compiled.send) {
            // A text that starts like neither form says so; one that broke inside the send form says where.
            const ErrorInfo error = syntaxFailure(script.source.startsWith(kSendOpening) ? reader.problem()
                                                                                         : QStringLiteral("not a known script"));
            return Execution{error, {}, SendOutcome::failure(error.message.value_or(QString()))};
        }
    }
    if (!m_consents.requestMessagesAutomation()) {
        const ErrorInfo error = notAuthorized();
        return Execution{error, {}, SendOutcome::refused(*error.message)};
    }
    return std::nullopt;
}

QFuture<MessagesScriptHost::Execution> MessagesScriptHost::executeAsync(const Script& script)
{
    Compiled compiled;
    if (std::optional<Execution> done = compile(script, compiled))
        return QtFuture::makeReadyFuture(*done);

    if (!compiled.send) {
        if (!sendsThroughPhone())
            return QtFuture::makeReadyFuture(Execution{std::nullopt, QStringLiteral("Messages"), SendOutcome::handedOver()});
        // With a phone, Messages can only send when the phone can.
        return continueIn(this, m_phone->readChosen(), [](const PhoneLink::DeviceRead& status) {
            if (status.problem != PhoneLink::Problem::none)
                return Execution{ErrorInfo{applicationError, status.error}, {}, SendOutcome::waitsForPhone(status.error)};
            return Execution{std::nullopt, QStringLiteral("Messages"), SendOutcome::handedOver()};
        });
    }

    const SendRequest first = compiled.send->first;
    const SendRequest fallback = compiled.send->fallback;
    if (sendsThroughPhone()) {
        // The phone carries SMS only: the iMessage attempt fails at once, and the SMS one goes to the phone.
        if (const auto refused = refusal(MessagesDatabase::smsService, fallback.handle))
            return QtFuture::makeReadyFuture(
                Execution{refused, {}, SendOutcome::failure(refused->message.value_or(QString()))});
        return continueIn(this, m_phone->send(fallback.handle, fallback.text), [](const SendOutcome& outcome) {
            Execution execution{std::nullopt, {}, outcome};
            if (!outcome.wasHandedOver())
                execution.error = ErrorInfo{applicationError, outcome.message};
            return execution;
        });
    }

    // Without a phone the text stays in the database here. The try block: any error of the iMessage attempt
    // leads to the SMS attempt, and only that one's error comes back.
    const std::optional<ErrorInfo> firstRefused = refusal(MessagesDatabase::iMessageService, first.handle);
    const std::optional<ErrorInfo> fallbackRefused = refusal(MessagesDatabase::smsService, fallback.handle);
    m_writesQueued->fetch_add(1);
    return QtConcurrent::run(&writingPool(), [database = m_writing, queued = m_writesQueued, first, fallback,
                                              firstRefused, fallbackRefused] {
        // Texts queued behind this one: the last of them copies the log into the database file for all.
        const MessagesDatabase::Then then =
            queued->fetch_sub(1) > 1 ? MessagesDatabase::Then::anotherWrite : MessagesDatabase::Then::copyLog;
        const auto append = [&database, then](const QString& service,
                                              const SendRequest& request) -> std::optional<ErrorInfo> {
            QString error;
            if (database->appendOutgoing(request.handle, service, request.text, &error, then))
                return std::nullopt;
            return ErrorInfo{applicationError, QStringLiteral("Messages got an error: %1").arg(error)};
        };
        if (!firstRefused && !append(MessagesDatabase::iMessageService, first))
            return Execution{std::nullopt, {}, SendOutcome::handedOver()};
        std::optional<ErrorInfo> error = fallbackRefused;
        if (!error)
            error = append(MessagesDatabase::smsService, fallback);
        if (!error)
            return Execution{std::nullopt, {}, SendOutcome::handedOver()};
        return Execution{error, {}, SendOutcome::failure(error->message.value_or(QString()))};
    });
}

// Why Messages would refuse a send to the handle on that service before trying it; nothing when it would try.
std::optional<MessagesScriptHost::ErrorInfo> MessagesScriptHost::refusal(const QString& serviceType,
                                                                         const QString& handle) const
{
    // The phone carries SMS only: there is no iMessage account to try first.
    if (!m_accounts.contains(serviceType) || (sendsThroughPhone() && serviceType != MessagesDatabase::smsService))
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
