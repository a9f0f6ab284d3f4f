/*
 * Serves intent requests on a local socket, one JSON object per line, answering each with one
 * line: "list" describes the registered intents, shortcuts and entity types, "run" checks the
 * title and parameters and then calls perform or performLater. respond gives a future for every
 * answer, ready at once for all but a pending performLater, so onReadyRead and handle share one
 * path. Each connection counts against a limit and is dropped when idle; while a connection waits
 * for a later answer its further lines stay buffered, so replies keep request order. A periodic
 * timer makes the listening socket again when Qt stops it.
 */
#include "IntentServer.h"

#include "platform/ContinueIn.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace {

// Set on a socket while its current request waits for a later answer; onReadyRead reads no further
// lines until it is cleared.
const char* const answeringProperty = "quelloryAnswering";

} // namespace

IntentServer::IntentServer(QObject* parent)
    : QObject(parent)
    , m_relistenTimer(new QTimer(this))
{
    // The timer only runs between listen and close.
    m_relistenTimer->setInterval(relistenIntervalMs);
    connect(m_relistenTimer, &QTimer::timeout, this, &IntentServer::relistenIfStopped);
}

IntentServer::~IntentServer() { close(); }

QString IntentServer::defaultSocketPath()
{
    // The per-user runtime folder when the platform has one, else the temp folder.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    return runtime + QStringLiteral("/quellory-intents");
}

void IntentServer::add(IntentDefinition intent) { m_intents.append(std::move(intent)); }

void IntentServer::addAppShortcut(IntentAppShortcut shortcut) { m_shortcuts.append(std::move(shortcut)); }

void IntentServer::addEntityType(IntentEntityType type) { m_entities.append(std::move(type)); }

void IntentServer::setLimits(int maxConnections, int idleTimeoutMs)
{
    // Both are clamped to at least one, so zero or negative values still let one connection in and
    // give a timeout of at least 1 ms.
    m_maxConnections = std::max(1, maxConnections);
    m_idleTimeoutMs = std::max(1, idleTimeoutMs);
}

std::optional<QString> IntentServer::listen(const QString& socketPath)
{
    // Any earlier server goes first, so calling listen again moves to the new path.
    close();
    m_server = new QLocalServer(this);
    // Only the user running the app may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed run would block the name; only one instance runs per user.
    QLocalServer::removeServer(socketPath);
    if (!m_server->listen(socketPath)) {
        const QString message = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return message;
    }
    // Kept for relistenIfStopped, which makes the socket again at this path.
    m_socketPath = socketPath;
    m_reportedStop = false;
    connect(m_server, &QLocalServer::newConnection, this, &IntentServer::onNewConnection);
    m_relistenTimer->start();
    return std::nullopt;
}

void IntentServer::close()
{
    // The timer stops first so relistenIfStopped never runs without a server; deleting the server
    // also deletes the sockets it handed out, as they are its children, and each destroyed signal
    // lowers m_connections.
    m_relistenTimer->stop();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

bool IntentServer::isListening() const
{
    return m_server && m_server->isListening();
}

// Qt gives no signal when an accept fails: it closes the server and removes the socket file. Connections
// already open live on; only the listening socket is made again.
void IntentServer::relistenIfStopped()
{
    if (!m_server || m_server->isListening())
        return;
    // m_reportedStop keeps an outage to one pair of warnings: the first failing tick logs the stop
    // and the failed retry, later ticks retry silently, and success logs once and resets it.
    if (!m_reportedStop)
        qWarning("Quellory: the intents socket %s stopped listening (%s); listening again",
                 qPrintable(m_socketPath), qPrintable(m_server->errorString()));
    QLocalServer::removeServer(m_socketPath);
    if (m_server->listen(m_socketPath)) {
        qWarning("Quellory: the intents socket %s listens again", qPrintable(m_socketPath));
        m_reportedStop = false;
    } else if (!m_reportedStop) {
        qWarning("Quellory: cannot listen on %s yet (%s); trying again every %d ms", qPrintable(m_socketPath),
                 qPrintable(m_server->errorString()), relistenIntervalMs);
        m_reportedStop = true;
    }
}

void IntentServer::onNewConnection()
{
    // Takes every queued connection, not just one per signal.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // The limit counts sockets still alive, including ones waiting for a later answer.
        if (m_connections >= m_maxConnections) {
            // Said and dropped at once, so idle clients cannot use up the app's file descriptors.
            socket->write(QJsonDocument(error(QStringLiteral("Too many connections; try again shortly.")))
                              .toJson(QJsonDocument::Compact)
                          + '\n');
            socket->disconnectFromServer();
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // disconnectFromServer can finish at once, before the connection above exists, so an
            // already unconnected socket is deleted here instead.
            if (socket->state() == QLocalSocket::UnconnectedState)
                socket->deleteLater();
            continue;
        }
        ++m_connections;
        // Counting down on destroyed covers every way a socket goes: a disconnect, the idle abort,
        // or the server's deletion.
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        // A child of the socket, so it goes with it; it drops a connection that sends nothing for
        // m_idleTimeoutMs.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(m_idleTimeoutMs);
        connect(idle, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        idle->start();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
            // New data restarts the idle wait, except while an answer is under way, when the timer
            // stays stopped.
            if (!socket->property(answeringProperty).toBool())
                idle->start();
            onReadyRead(socket, idle);
        });
    }
}

void IntentServer::onReadyRead(QLocalSocket* socket, QTimer* idle)
{
    if (socket->property(answeringProperty).toBool())
        return; // the next line waits for the answer under way
    auto reply = [socket](const QJsonObject& response) {
        socket->write(QJsonDocument(response).toJson(QJsonDocument::Compact) + '\n');
        // Flushed at once so the client sees each answer without waiting on the event loop.
        socket->flush();
    };
    while (socket->canReadLine()) {
        // Reading one byte past the limit is enough to tell an oversized line: it either exceeds
        // the limit or comes back without its newline, which canReadLine guarantees for a whole
        // line.
        const QByteArray line = socket->readLine(maxRequestBytes + 1);
        if (line.size() > maxRequestBytes || !line.endsWith('\n')) {
            reply(error(QStringLiteral("The request is too large.")));
            socket->disconnectFromServer();
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            reply(error(QStringLiteral("The request is not a JSON object.")));
            // A malformed line gets an error, but the connection stays open for the next one.
            continue;
        }
        const QFuture<QJsonObject> answer = respond(document.object());
        // Immediate answers, such as a listing, an error or perform's result, are written in order
        // within this loop.
        if (answer.isFinished()) {
            reply(answer.result());
            continue;
        }
        // A client that waits for an answer is not idle.
        socket->setProperty(answeringProperty, true);
        idle->stop();
        // Lines that arrived meanwhile raise no new readyRead, so the callback calls onReadyRead
        // itself to go on with them after replying.
        continueIn(socket, answer, [this, socket, idle, reply](const QJsonObject& response) {
            reply(response);
            socket->setProperty(answeringProperty, false);
            idle->start();
            onReadyRead(socket, idle);
        });
        return;
    }
    // A partial line already over the limit can never fit, so it is refused without waiting for
    // its newline.
    if (socket->bytesAvailable() > maxRequestBytes) {
        reply(error(QStringLiteral("The request is too large.")));
        socket->disconnectFromServer();
    }
}

QJsonObject IntentServer::error(const QString& message)
{
    return QJsonObject{{"ok", false}, {"error", message}};
}

QJsonObject IntentServer::listing() const
{
    QJsonArray intents;
    for (const IntentDefinition& intent : m_intents) {
        QJsonArray parameters;
        for (const IntentParameter& parameter : intent.parameters) {
            QJsonObject p{{"name", parameter.name}, {"title", parameter.title}, {"type", parameter.typeName()}};
            if (const QString description = intent.parameterDescriptions.value(parameter.name); !description.isEmpty())
                p.insert("description", description);
            // A null or undefined default means none and is left out of the listing.
            if (!parameter.defaultValue.isNull() && !parameter.defaultValue.isUndefined())
                p.insert("default", parameter.defaultValue);
            parameters.append(p);
        }
        QJsonObject listed{{"title", intent.title}, {"parameters", parameters}};
        if (!intent.description.isEmpty())
            listed.insert("description", intent.description);
        if (!intent.summary.isEmpty())
            listed.insert("summary", QJsonObject{{"sentence", intent.summary},
                                                 {"parameters", QJsonArray::fromStringList(intent.summaryParameters)}});
        if (!intent.filterTitleOn.isEmpty() || !intent.filterTitleOff.isEmpty())
            listed.insert("filterDisplay", QJsonObject{{"on", intent.filterTitleOn},
                                                       {"off", intent.filterTitleOff},
                                                       {"subtitle", intent.filterSubtitle}});
        intents.append(listed);
    }
    QJsonArray shortcuts;
    for (const IntentAppShortcut& shortcut : m_shortcuts) {
        shortcuts.append(QJsonObject{{"phrase", shortcut.phrase},
                                     {"shortTitle", shortcut.shortTitle},
                                     {"systemImage", shortcut.systemImage},
                                     {"intent", shortcut.intentTitle}});
    }
    QJsonArray entities;
    for (const IntentEntityType& type : m_entities) {
        QJsonArray properties;
        for (const IntentEntityType::Property& property : type.properties)
            properties.append(QJsonObject{{"name", property.name}, {"title", property.title}});
        entities.append(QJsonObject{{"name", type.displayName},
                                    {"properties", properties},
                                    {"display", QJsonObject{{"title", type.titleProperty}, {"subtitle", type.subtitleProperty}}}});
    }
    return QJsonObject{{"ok", true}, {"intents", intents}, {"shortcuts", shortcuts}, {"entities", entities}};
}

const IntentDefinition* IntentServer::find(const QString& title) const
{
    // A shortcut's phrase stands for its intent's title; when several shortcuts share a phrase the
    // last one wins, and a title matching no phrase is used as given.
    QString intentTitle = title;
    for (const IntentAppShortcut& shortcut : m_shortcuts) {
        if (shortcut.phrase == title)
            intentTitle = shortcut.intentTitle;
    }
    // With duplicate titles the first intent added is the one run.
    for (const IntentDefinition& intent : m_intents) {
        if (intent.title == intentTitle)
            return &intent;
    }
    return nullptr;
}

QJsonObject IntentServer::handle(const QJsonObject& request)
{
    // A synchronous answer: an intent whose performLater does not finish at once is refused, not
    // waited for.
    const QFuture<QJsonObject> answer = respond(request);
    if (!answer.isFinished())
        return error(QStringLiteral("This intent answers later."));
    return answer.result();
}

QFuture<QJsonObject> IntentServer::respond(const QJsonObject& request)
{
    const IntentDefinition* intent = nullptr;
    QJsonObject parameters;
    // check returns an object when the request ends there (a listing or an error); otherwise it
    // has set intent and the completed parameters.
    if (std::optional<QJsonObject> ended = check(request, intent, parameters))
        return QtFuture::makeReadyFuture(*ended);
    if (!intent->performLater)
        return QtFuture::makeReadyFuture(response(intent->perform ? intent->perform(parameters) : IntentResult::success()));
    const QFuture<IntentResult> later = intent->performLater(parameters);
    // A future already finished with a result is answered at once, without a watcher.
    if (later.isFinished() && !later.isCanceled() && later.resultCount() > 0)
        return QtFuture::makeReadyFuture(response(later.result()));
    // A watcher rather than a continuation, so a canceled answer is answered too.
    auto promise = std::make_shared<QPromise<QJsonObject>>();
    // Shared with the lambda so the promise outlives this call until the watcher fires; started so
    // its future counts as running.
    promise->start();
    auto* watcher = new QFutureWatcher<IntentResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, promise] {
        watcher->deleteLater();
        const QFuture<IntentResult> done = watcher->future();
        // A canceled future, or one that finished without a result, becomes an error, so the
        // client always gets an answer.
        promise->addResult(done.isCanceled() || done.resultCount() == 0
                               ? error(QStringLiteral("The intent could not finish; try again."))
                               : response(done.result()));
        promise->finish();
    });
    watcher->setFuture(later);
    return promise->future();
}

std::optional<QJsonObject> IntentServer::check(const QJsonObject& request, const IntentDefinition*& intent,
                                               QJsonObject& parameters) const
{
    const QString kind = request.value("request").toString();
    if (kind == QLatin1String("list"))
        return listing();
    if (kind != QLatin1String("run"))
        return error(QStringLiteral("Unknown request; expected \"list\" or \"run\"."));

    const QString title = request.value("title").toString();
    intent = find(title);
    if (!intent)
        return error(QStringLiteral("No intent is titled \"%1\".").arg(title));

    const QJsonValue given = request.value("parameters");
    // Missing or null parameters mean none were given; any other non-object is refused.
    if (!given.isUndefined() && !given.isNull() && !given.isObject())
        return error(QStringLiteral("\"parameters\" must be an object."));
    const QJsonObject givenParameters = given.toObject();

    for (const IntentParameter& parameter : intent->parameters) {
        const QJsonValue value = givenParameters.value(parameter.name);
        // A null value counts as not given: the default is filled in, or, with no default, the
        // name is left out of what perform gets.
        if (value.isUndefined() || value.isNull()) {
            if (!parameter.defaultValue.isNull() && !parameter.defaultValue.isUndefined())
                parameters.insert(parameter.name, parameter.defaultValue);
            continue;
        }
        // No conversion is made: the string "true" for a boolean parameter is refused.
        const bool typeMatches = parameter.type == IntentParameter::Type::boolean ? value.isBool() : value.isString();
        if (!typeMatches)
            return error(QStringLiteral("Parameter \"%1\" must be %2.")
                             .arg(parameter.name,
                                  parameter.type == IntentParameter::Type::boolean ? QStringLiteral("true or false")
                                                                                   : QStringLiteral("text")));
        parameters.insert(parameter.name, value);
    }
    // Unknown names are checked after types, so a request with both a wrongly typed and an unknown
    // parameter reports the type.
    for (auto it = givenParameters.begin(); it != givenParameters.end(); ++it) {
        const bool known = std::any_of(intent->parameters.cbegin(), intent->parameters.cend(),
                                       [&](const IntentParameter& p) { return p.name == it.key(); });
        if (!known)
            return error(QStringLiteral("\"%1\" has no parameter \"%2\".").arg(title, it.key()));
    }

    return std::nullopt;
}

QJsonObject IntentServer::response(const IntentResult& result)
{
    // An error wins over any value.
    if (result.error)
        return error(*result.error);
    QJsonObject response{{"ok", true}};
    // success() with no argument carries a null value, so its response still has "result": null;
    // only an undefined value leaves the key out.
    if (!result.value.isUndefined())
        response.insert("result", result.value);
    return response;
}
