#include "platform/PhoneLink.h"

#include "model/PhoneNumber.h"
#include "platform/ContinueIn.h"
#include "platform/UserDefaults.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMutex>
#include <QPromise>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtDebug>

namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage methodCall(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(PhoneLink::service, path, interface, method);
    message.setArguments(arguments);
    return message;
}

bool isError(const QDBusMessage& reply)
{
    return reply.type() != QDBusMessage::ReplyMessage;
}

// What a failed call says: the daemon is not there, it did not answer, it has no such device, or something
// of its own.
PhoneLink::Problem problemOf(const QDBusMessage& reply)
{
    switch (QDBusError(reply).type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected:
        return PhoneLink::Problem::noDaemon;
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return PhoneLink::Problem::notAnswering;
    case QDBusError::UnknownObject:
        return PhoneLink::Problem::notPaired;
    default:
        return PhoneLink::Problem::other;
    }
}

// What a failed call means for the user: the problem's text, or the daemon's own message.
QString failureText(const QDBusMessage& reply)
{
    const PhoneLink::Problem problem = problemOf(reply);
    if (problem != PhoneLink::Problem::other)
        return PhoneLink::problemText(problem);
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

bool isNotAnswering(const QDBusMessage& reply)
{
    return isError(reply) && problemOf(reply) == PhoneLink::Problem::notAnswering;
}

// The first reply argument as a boolean; false for anything else.
bool firstBool(const QDBusMessage& reply)
{
    return !isError(reply) && !reply.arguments().isEmpty() && reply.arguments().first().toBool();
}

// The device from the answers to GetAll, isPluginEnabled and hasPlugin; nothing with the problem set when
// the daemon could not tell.
PhoneLink::DeviceRead deviceFrom(const QString& deviceID, const QDBusMessage& properties, const QDBusMessage& enabled,
                                 const QDBusMessage& loaded)
{
    PhoneLink::DeviceRead read;
    // A daemon that answered one call and hung on the next is not answering, whatever the first said.
    for (const QDBusMessage* reply : {&properties, &enabled, &loaded}) {
        if (isNotAnswering(*reply)) {
            read.problem = PhoneLink::Problem::notAnswering;
            read.error = PhoneLink::problemText(read.problem);
            return read;
        }
    }
    if (isError(properties) || properties.arguments().isEmpty()) {
        read.problem = isError(properties) ? problemOf(properties) : PhoneLink::Problem::other;
        read.error = failureText(properties);
        return read;
    }
    const QVariantMap values = qdbus_cast<QVariantMap>(properties.arguments().first());
    PhoneDevice device;
    device.id = deviceID;
    device.name = values.value(QStringLiteral("name")).toString();
    device.reachable = values.value(QStringLiteral("isReachable")).toBool();
    device.trusted = values.value(QStringLiteral("isTrusted")).toBool();
    const QStringList supported = qdbus_cast<QStringList>(values.value(QStringLiteral("supportedPlugins")));
    // A phone that said what it offers and left SMS out can't text, whatever the switch here says.
    device.smsEnabled = firstBool(enabled) && (supported.isEmpty() || supported.contains(PhoneLink::smsPlugin));
    device.smsLoaded = firstBool(loaded);
    read.device = device;
    return read;
}

// Why the device can't take a text now; none when it can.
PhoneLink::Problem sendProblem(const PhoneDevice& device)
{
    if (!device.trusted)
        return PhoneLink::Problem::notPaired;
    if (!device.reachable)
        return PhoneLink::Problem::unreachable;
    if (!device.smsLoaded)
        return PhoneLink::Problem::smsOff;
    return PhoneLink::Problem::none;
}

template <typename T>
void fulfil(const std::shared_ptr<QPromise<T>>& promise, T value)
{
    promise->addResult(std::move(value));
    promise->finish();
}

template <typename T>
QFuture<T> readyFuture(T value)
{
    return QtFuture::makeReadyFuture(std::move(value));
}

} // namespace

PhoneLink::PhoneLink(UserDefaults& defaults, BusFunction bus, QObject* parent)
    : PhoneLink(defaults, std::move(bus), Bounds{}, parent)
{
}

PhoneLink::PhoneLink(UserDefaults& defaults, BusFunction bus, Bounds bounds, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_busFunction(std::move(bus)), m_bounds(bounds)
{
    qRegisterMetaType<PhoneMessage>();
    qRegisterMetaType<PhoneLink::Report>();
    PhoneMessage::registerType();
}

// What the listener has read and the link has not handed on yet, in the order the daemon sent it.
struct PhoneLink::Reports {
    struct Item {
        std::optional<PhoneMessage> message;
        Report how = Report::updated;
        qint64 loadedThread = 0;
        quint64 loadedCount = 0;
    };
    QMutex mutex;
    QList<Item> items;
    bool wakeQueued = false;
};

// Lives on the link's listener thread; QtDBus delivers the conversation signals there.
class PhoneLink::ConversationListener : public QObject {
    Q_OBJECT
public:
    ConversationListener(PhoneLink* link, std::shared_ptr<Reports> reports) : m_link(link), m_reports(std::move(reports)) {}

    void readActiveConversations(const QDBusMessage& reply)
    {
        if (isError(reply) || reply.arguments().isEmpty())
            return;
        for (const QVariant& item : qdbus_cast<QVariantList>(reply.arguments().first())) {
            if (std::optional<PhoneMessage> text = PhoneMessage::fromVariant(item))
                add({std::move(text), Report::active, 0, 0});
        }
    }

public slots:
    void onConversationCreated(const QDBusMessage& message) { read(message, Report::threadCreated); }
    void onConversationUpdated(const QDBusMessage& message) { read(message, Report::updated); }
    void onConversationLoaded(const QDBusMessage& message)
    {
        // conversationLoaded(x conversationID, t messageCount)
        const QVariantList arguments = message.arguments();
        if (arguments.size() >= 2)
            add({std::nullopt, Report::updated, arguments.at(0).toLongLong(), arguments.at(1).toULongLong()});
    }

private:
    void read(const QDBusMessage& message, Report how)
    {
        if (message.arguments().isEmpty())
            return;
        if (std::optional<PhoneMessage> text = PhoneMessage::fromVariant(message.arguments().first()))
            add({std::move(text), how, 0, 0});
    }
    void add(Reports::Item item)
    {
        const QMutexLocker locker(&m_reports->mutex);
        m_reports->items.append(std::move(item));
        if (!m_reports->wakeQueued) {
            m_reports->wakeQueued = true;
            QMetaObject::invokeMethod(m_link, &PhoneLink::takeReports, Qt::QueuedConnection);
        }
    }

    PhoneLink* m_link;
    std::shared_ptr<Reports> m_reports;
};

PhoneLink::~PhoneLink()
{
    if (m_listenerThread) {
        unsubscribe();
        m_listenerThread->quit();
        m_listenerThread->wait();
        delete m_listener;
        delete m_listenerThread;
    }
}

void PhoneLink::startListener()
{
    if (m_listenerThread)
        return;
    m_reports = std::make_shared<Reports>();
    m_listenerThread = new QThread;
    m_listenerThread->setObjectName(QStringLiteral("PhoneLink conversations"));
    m_listener = new ConversationListener(this, m_reports);
    m_listener->moveToThread(m_listenerThread);
    m_listenerThread->start();
}

void PhoneLink::takeReports()
{
    // A few at a time: what they start (rows written, threads asked for) must not add up to a long stall.
    constexpr qsizetype perTurn = 50;
    QList<Reports::Item> taken;
    {
        const QMutexLocker locker(&m_reports->mutex);
        const qsizetype count = std::min(perTurn, m_reports->items.size());
        taken = m_reports->items.mid(0, count);
        m_reports->items.remove(0, count);
        if (m_reports->items.isEmpty())
            m_reports->wakeQueued = false;
        else
            QTimer::singleShot(1, this, &PhoneLink::takeReports);
    }
    for (const Reports::Item& item : std::as_const(taken)) {
        if (item.message)
            emit messageReported(*item.message, item.how);
        else
            emit conversationLoaded(item.loadedThread, item.loadedCount);
    }
}

PhoneLink& PhoneLink::shared()
{
    static PhoneLink* const link = new PhoneLink(UserDefaults::standard(), [] { return QDBusConnection::sessionBus(); });
    return *link;
}

QString PhoneLink::devicePath(const QString& deviceID)
{
    return daemonPath + QStringLiteral("/devices/") + deviceID;
}

std::optional<QString> PhoneLink::chosenDeviceID() const
{
    const auto id = m_defaults.string(deviceIDKey);
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

QString PhoneLink::chosenDeviceName() const
{
    return m_defaults.string(deviceNameKey).value_or(QString());
}

std::optional<QDateTime> PhoneLink::chosenAt() const
{
    const auto msecs = m_defaults.integer(chosenAtKey);
    if (!msecs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*msecs, Qt::UTC);
}

void PhoneLink::choose(const PhoneDevice& device, const QDateTime& now)
{
    if (device.id.isEmpty())
        return;
    {
        UserDefaults::WriteBatch batch(m_defaults);
        const bool same = chosenDeviceID() == device.id;
        m_defaults.setString(deviceIDKey, device.id);
        m_defaults.setString(deviceNameKey, device.name);
        // Texts the phone had before it was chosen are its history, not news: keep the first moment.
        if (!same || !chosenAt())
            m_defaults.setInteger(chosenAtKey, now.toMSecsSinceEpoch());
    }
    if (m_watching)
        subscribe(device.id);
    emit choiceChanged();
    if (m_watching)
        checkConnected();
}

void PhoneLink::forget()
{
    {
        UserDefaults::WriteBatch batch(m_defaults);
        m_defaults.remove(deviceIDKey);
        m_defaults.remove(deviceNameKey);
        m_defaults.remove(chosenAtKey);
    }
    unsubscribe();
    emit choiceChanged();
}

QDBusConnection& PhoneLink::bus()
{
    if (!m_bus)
        m_bus = m_busFunction();
    return *m_bus;
}

// --- Asynchronous calls -----------------------------------------------------------------------------

QString PhoneLink::problemText(Problem problem)
{
    switch (problem) {
    case Problem::none:
        return {};
    case Problem::noPhoneChosen:
        return QStringLiteral("No phone is chosen to send texts.");
    case Problem::noDaemon:
        return noDaemonText;
    case Problem::notAnswering:
        return noAnswerText;
    case Problem::notPaired:
        return notPairedText;
    case Problem::unreachable:
        return unreachableText;
    case Problem::smsOff:
        return smsOffText;
    case Problem::other:
        break;
    }
    return QStringLiteral("KDE Connect couldn't tell how your phone is.");
}

QFuture<QDBusMessage> PhoneLink::callAsync(const QDBusMessage& message, int timeoutMs)
{
    auto promise = std::make_shared<QPromise<QDBusMessage>>();
    promise->start();
    QFuture<QDBusMessage> future = promise->future();
    // Past the time-out QtDBus answers NoReply itself; a late reply is dropped.
    const QDBusPendingCall call = bus().asyncCall(message, timeoutMs);
    if (call.isFinished()) {
        // Failed before it left (no bus): a watcher would never say so.
        fulfil(promise, call.reply());
        return future;
    }
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, promise] {
        watcher->deleteLater();
        fulfil(promise, watcher->reply());
    });
    return future;
}

QFuture<PhoneLink::DeviceRead> PhoneLink::readDevice(const QString& deviceID)
{
    const QString path = devicePath(deviceID);
    // The three questions go out together: one round trip, one bound.
    QList<QFuture<QDBusMessage>> calls{
        callAsync(methodCall(path, kPropertiesInterface, QStringLiteral("GetAll"), {deviceInterface}), m_bounds.statusMs),
        callAsync(methodCall(path, deviceInterface, QStringLiteral("isPluginEnabled"), {smsPlugin}), m_bounds.statusMs),
        callAsync(methodCall(path, deviceInterface, QStringLiteral("hasPlugin"), {smsPlugin}), m_bounds.statusMs),
    };
    return continueIn(this, QtFuture::whenAll(calls.begin(), calls.end()),
                      [deviceID](const QList<QFuture<QDBusMessage>>& replies) {
                          return deviceFrom(deviceID, replies.at(0).result(), replies.at(1).result(),
                                            replies.at(2).result());
                      });
}

QFuture<PhoneLink::DeviceRead> PhoneLink::readChosen()
{
    const auto id = chosenDeviceID();
    if (!id)
        return readyFuture(DeviceRead{std::nullopt, Problem::noPhoneChosen, problemText(Problem::noPhoneChosen)});
    return continueIn(this, readDevice(*id), [](DeviceRead read) {
        if (read.device && read.problem == Problem::none) {
            read.problem = sendProblem(*read.device);
            read.error = problemText(read.problem);
        }
        return read;
    });
}

QFuture<PhoneLink::Listing> PhoneLink::listPairedDevices()
{
    auto promise = std::make_shared<QPromise<Listing>>();
    promise->start();
    QFuture<Listing> future = promise->future();
    // devices(onlyReachable, onlyPaired)
    continueIn(this, callAsync(methodCall(daemonPath, daemonInterface, QStringLiteral("devices"), {false, true}),
                               m_bounds.statusMs),
               [this, promise](const QDBusMessage& ids) {
                   if (isError(ids) || ids.arguments().isEmpty()) {
                       Listing listing;
                       listing.problem = isError(ids) ? problemOf(ids) : Problem::other;
                       listing.error = failureText(ids);
                       fulfil(promise, listing);
                       return;
                   }
                   QList<QFuture<DeviceRead>> reads;
                   for (const QString& id : qdbus_cast<QStringList>(ids.arguments().first()))
                       reads.append(readDevice(id));
                   if (reads.isEmpty()) {
                       fulfil(promise, Listing{});
                       return;
                   }
                   continueIn(this, QtFuture::whenAll(reads.begin(), reads.end()),
                              [promise](const QList<QFuture<DeviceRead>>& done) {
                                  Listing listing;
                                  for (const QFuture<DeviceRead>& read : done) {
                                      const DeviceRead device = read.result();
                                      if (device.device) {
                                          listing.devices.append(*device.device);
                                      } else {
                                          listing.error = device.error;
                                          listing.problem = device.problem;
                                      }
                                  }
                                  fulfil(promise, listing);
                              });
               });
    return future;
}

QFuture<SendOutcome> PhoneLink::send(const QString& handle, const QString& text)
{
    const auto id = chosenDeviceID();
    if (!id)
        return readyFuture(SendOutcome::waitsForPhone(problemText(Problem::noPhoneChosen)));
    auto promise = std::make_shared<QPromise<SendOutcome>>();
    promise->start();
    QFuture<SendOutcome> future = promise->future();
    continueIn(this, readChosen(), [this, promise, id = *id, handle, text](const DeviceRead& status) {
        // Nothing was handed over: the text waits for the phone and costs no attempt.
        if (status.problem != Problem::none) {
            fulfil(promise, SendOutcome::waitsForPhone(status.error));
            return;
        }
        // sendSms(av addresses, s text, av attachments, x subID): each address a variant holding (s); no
        // attachments; the phone's default SIM.
        const QDBusMessage message =
            methodCall(devicePath(id) + QStringLiteral("/sms"), smsInterface, QStringLiteral("sendSms"),
                       {QVariantList{PhoneMessage::addressArgument(handle)}, text, QVariantList{}, qint64(-1)});
        continueIn(this, callAsync(message, m_bounds.sendMs), [promise](const QDBusMessage& reply) {
            if (!isError(reply)) {
                fulfil(promise, SendOutcome::handedOver(true));
                return;
            }
            switch (QDBusError(reply).type()) {
            case QDBusError::NoReply:
            case QDBusError::Timeout:
            case QDBusError::TimedOut:
            case QDBusError::Disconnected:
                // The call left: the daemon may have taken the text and not said so in time.
                fulfil(promise, SendOutcome::unanswered(noAnswerText));
                return;
            case QDBusError::ServiceUnknown:
            case QDBusError::UnknownObject:
            case QDBusError::UnknownInterface:
            case QDBusError::UnknownMethod:
                // Nobody took the call: the daemon quit, or the SMS plugin unloaded as the phone left.
                fulfil(promise, SendOutcome::waitsForPhone(failureText(reply)));
                return;
            default:
                fulfil(promise, SendOutcome::failure(failureText(reply), true));
                return;
            }
        });
    });
    return future;
}

// --- The phone's record of a text -------------------------------------------------------------------

// Reads one conversation of the phone to its end and tells what became of the text in it. Only a
// conversation seen whole tells that the text is not there: a part of it reported for another request (the
// mirror's catch-up asks for pages too) can't.
class PhoneLink::ConversationSearch : public QObject {
public:
    ConversationSearch(PhoneLink* link, qint64 threadID, QString text, QDateTime notBefore, int boundMs,
                       std::shared_ptr<QPromise<SentLookup>> promise)
        : QObject(link), m_threadID(threadID), m_text(std::move(text)), m_notBefore(std::move(notBefore)),
          m_promise(std::move(promise))
    {
        connect(link, &PhoneLink::messageReported, this, [this](const PhoneMessage& message) { onReported(message); });
        connect(link, &PhoneLink::conversationLoaded, this,
                [this](qint64 thread, quint64 count) { onLoaded(thread, count); });
        QTimer::singleShot(boundMs, this, [this] { finish({}); });
        link->requestConversation(threadID, 0, searchedMessages);
    }

private:
    void onReported(const PhoneMessage& message)
    {
        if (message.threadID != m_threadID)
            return;
        m_seen.insert(message.uID);
        if (message.body != m_text || message.moment() < m_notBefore || !(message.isSent() || message.isFailed()))
            return;
        // A text the phone failed to send and then sent (tried again) went out.
        if (!m_found || (message.isSent() && !m_found->isSent()))
            m_found = message;
    }

    void onLoaded(qint64 threadID, quint64 count)
    {
        if (threadID != m_threadID)
            return;
        if (m_found) {
            finish({m_found->isSent() ? SentLookup::Result::sent : SentLookup::Result::failed, m_found});
            return;
        }
        if (quint64(m_seen.size()) >= count)
            finish({SentLookup::Result::notSent, std::nullopt});
    }

    void finish(const SentLookup& lookup)
    {
        if (std::exchange(m_done, true))
            return;
        m_promise->addResult(lookup);
        m_promise->finish();
        deleteLater();
    }

    qint64 m_threadID;
    QString m_text;
    QDateTime m_notBefore;
    std::shared_ptr<QPromise<SentLookup>> m_promise;
    QSet<qint32> m_seen;
    std::optional<PhoneMessage> m_found;
    bool m_done = false;
};

QFuture<PhoneLink::SentLookup> PhoneLink::findSentText(const QString& handle, const QString& text,
                                                       const QDateTime& notBefore)
{
    const auto id = chosenDeviceID();
    if (!id)
        return readyFuture(SentLookup{});
    auto promise = std::make_shared<QPromise<SentLookup>>();
    promise->start();
    QFuture<SentLookup> future = promise->future();
    const auto cantTell = [promise] { fulfil(promise, SentLookup{}); };
    continueIn(this, readChosen(), [this, promise, cantTell, id = *id, handle, text, notBefore](const DeviceRead& status) {
        if (status.problem != Problem::none) {
            cantTell();
            return;
        }
        // The messages come as signals: the listener must be there before they are asked for.
        subscribe(id);
        const QDBusMessage active = methodCall(devicePath(id), conversationsInterface, QStringLiteral("activeConversations"));
        continueIn(this, callAsync(active, m_bounds.statusMs), [this, promise, cantTell, id, handle, text,
                                                                 notBefore](const QDBusMessage& reply) {
            if (isError(reply) || reply.arguments().isEmpty() || chosenDeviceID() != id) {
                cantTell();
                return;
            }
            const QString number = PhoneNumber::lastTen(handle);
            for (const QVariant& item : qdbus_cast<QVariantList>(reply.arguments().first())) {
                const std::optional<PhoneMessage> newest = PhoneMessage::fromVariant(item);
                if (newest && newest->isOneToOne() && PhoneNumber::lastTen(newest->addresses.first()) == number) {
                    new ConversationSearch(this, newest->threadID, text, notBefore, m_bounds.conversationMs, promise);
                    return;
                }
            }
            // The daemon's list starts empty at every connection and fills as the phone sends its threads:
            // a conversation not there yet may still hold the text.
            cantTell();
        });
    });
    return future;
}

void PhoneLink::watch()
{
    if (m_watching)
        return;
    m_watching = true;
    m_serviceWatcher = new QDBusServiceWatcher(service, bus(),
                                               QDBusServiceWatcher::WatchForRegistration
                                                   | QDBusServiceWatcher::WatchForUnregistration,
                                               this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        // A daemon that starts again has an empty cache: treat it as a new connection.
        markDisconnected();
        checkConnected();
    });
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { markDisconnected(); });
    if (const auto id = chosenDeviceID())
        subscribe(*id);
    checkConnected();
}

void PhoneLink::subscribe(const QString& deviceID)
{
    if (m_subscribedID == deviceID)
        return;
    unsubscribe();
    m_subscribedID = deviceID;
    markDisconnected();
    const QString path = devicePath(deviceID);
    QDBusConnection& connection = bus();
    startListener();
    connection.connect(service, path, conversationsInterface, QStringLiteral("conversationCreated"), m_listener,
                       SLOT(onConversationCreated(QDBusMessage)));
    connection.connect(service, path, conversationsInterface, QStringLiteral("conversationUpdated"), m_listener,
                       SLOT(onConversationUpdated(QDBusMessage)));
    connection.connect(service, path, conversationsInterface, QStringLiteral("conversationLoaded"), m_listener,
                       SLOT(onConversationLoaded(QDBusMessage)));
    connection.connect(service, path, deviceInterface, QStringLiteral("reachableChanged"), this,
                       SLOT(onReachableChanged(QDBusMessage)));
    connection.connect(service, path, deviceInterface, QStringLiteral("pluginsChanged"), this,
                       SLOT(onPluginsChanged(QDBusMessage)));
}

void PhoneLink::unsubscribe()
{
    if (m_subscribedID.isEmpty())
        return;
    const QString path = devicePath(m_subscribedID);
    QDBusConnection& connection = bus();
    connection.disconnect(service, path, conversationsInterface, QStringLiteral("conversationCreated"), m_listener,
                          SLOT(onConversationCreated(QDBusMessage)));
    connection.disconnect(service, path, conversationsInterface, QStringLiteral("conversationUpdated"), m_listener,
                          SLOT(onConversationUpdated(QDBusMessage)));
    connection.disconnect(service, path, conversationsInterface, QStringLiteral("conversationLoaded"), m_listener,
                          SLOT(onConversationLoaded(QDBusMessage)));
    connection.disconnect(service, path, deviceInterface, QStringLiteral("reachableChanged"), this,
                          SLOT(onReachableChanged(QDBusMessage)));
    connection.disconnect(service, path, deviceInterface, QStringLiteral("pluginsChanged"), this,
                          SLOT(onPluginsChanged(QDBusMessage)));
    m_subscribedID.clear();
    markDisconnected();
}

void PhoneLink::checkConnected()
{
    // Signals come in bursts (reachable, then plugins): one check after them.
    if (m_checkQueued)
        return;
    m_checkQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_checkQueued = false;
        const auto id = chosenDeviceID();
        if (!id)
            return;
        // Asked without waiting: the answer decides whether the phone has just come back. Only the newest
        // check decides: an older answer may predate the phone going out of reach.
        const quint64 generation = ++m_checkGeneration;
        asyncCall(devicePath(*id), deviceInterface, QStringLiteral("hasPlugin"), {smsPlugin},
                  [this, id = *id, generation](const QDBusMessage& reply) {
                      if (chosenDeviceID() != id || generation != m_checkGeneration)
                          return;
                      const bool connected = firstBool(reply);
                      const bool cameBack = connected && !m_connected;
                      m_connected = connected;
                      if (cameBack)
                          emit phoneConnected();
                  });
    });
}

void PhoneLink::markDisconnected()
{
    m_connected = false;
    ++m_checkGeneration; // a check still in flight answers for a connection that is gone
}

void PhoneLink::onReachableChanged(const QDBusMessage& message)
{
    if (!message.arguments().isEmpty() && !message.arguments().first().toBool())
        markDisconnected();
    checkConnected();
}

void PhoneLink::onPluginsChanged(const QDBusMessage&)
{
    checkConnected();
}

void PhoneLink::asyncCall(const QString& path, const QString& interface, const QString& method,
                          const QVariantList& arguments, std::function<void(const QDBusMessage&)> onReply)
{
    auto* watcher = new QDBusPendingCallWatcher(
        bus().asyncCall(methodCall(path, interface, method, arguments), callTimeoutMs * 10), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, method, onReply = std::move(onReply)] {
                watcher->deleteLater();
                const QDBusMessage reply = watcher->reply();
                if (isError(reply) && QDBusError(reply).type() != QDBusError::ServiceUnknown)
                    qInfo().noquote() << "KDE Connect's" << method << "failed:" << reply.errorMessage();
                if (onReply)
                    onReply(reply);
            });
}

void PhoneLink::requestActiveConversations()
{
    const auto id = chosenDeviceID();
    if (!id)
        return;
    startListener();
    // The reply is followed here, by a watcher the link owns, and read on the listener's thread (the daemon may
    // hold thousands of conversations). A reply that comes once the link is gone reaches nothing; QtDBus's own
    // delivery to a receiver on another thread raced with that receiver's deletion.
    asyncCall(devicePath(*id), conversationsInterface, QStringLiteral("activeConversations"), {},
              [listener = m_listener](const QDBusMessage& reply) {
                  QMetaObject::invokeMethod(
                      listener, [listener, reply] { listener->readActiveConversations(reply); }, Qt::QueuedConnection);
              });
}

// The answers to these come as conversation signals; the calls' own replies say nothing, and thousands of
// them would only keep the window busy.
void PhoneLink::requestThreads()
{
    if (const auto id = chosenDeviceID())
        bus().send(methodCall(devicePath(*id), conversationsInterface, QStringLiteral("requestAllConversationThreads"), {}));
}

void PhoneLink::requestConversation(qint64 threadID, int start, int end)
{
    // requestConversation(x conversationID, i start, i end): the newest messages first.
    if (const auto id = chosenDeviceID())
        bus().send(methodCall(devicePath(*id), conversationsInterface, QStringLiteral("requestConversation"),
                              {threadID, start, end}));
}

#include "PhoneLink.moc"
