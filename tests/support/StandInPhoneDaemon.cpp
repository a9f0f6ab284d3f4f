/*
 * Serves the org.kde.kdeconnect daemon, device, conversations and sms D-Bus interfaces on a given
 * bus from a core object with its own thread. StandInPhoneDaemon's methods mostly run core work
 * through blocking queued calls, so each returns after the core thread has done it. Counters, the
 * sent list and the send callback sit behind the core's mutex and are read directly. Each
 * StandInDevice holds a phone's threads and the daemon's cache of them, and adaptors on it answer
 * calls from these. hang and holdNextSend park the core thread until resume.
 */
#include "support/StandInPhoneDaemon.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>

namespace {

const QString kService = QStringLiteral("org.kde.kdeconnect");
const QString kDaemonPath = QStringLiteral("/modules/kdeconnect");
const QString kSmsPlugin = QStringLiteral("kdeconnect_sms");

// For example, id "abc" gives "/modules/kdeconnect/devices/abc".
QString devicePath(const QString& id)
{
    return kDaemonPath + QStringLiteral("/devices/") + id;
}

} // namespace

class StandInDevice;

// org.kde.kdeconnect.daemon on /modules/kdeconnect.
class StandInDaemonAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kdeconnect.daemon")
public:
    // Exported through ExportAdaptors on the core's plain daemon object; m_core supplies the
    // device list for every answer.
    StandInDaemonAdaptor(QObject* parent, StandInPhoneDaemonCore* core) : QDBusAbstractAdaptor(parent), m_core(core) {}

public slots:
    QStringList devices(bool onlyReachable, bool onlyPaired) const;
    QMap<QString, QString> deviceNames(bool onlyReachable, bool onlyPaired) const;
    QString selfId() const { return QStringLiteral("standin_desktop"); }

signals:
    void deviceAdded(const QString& id);
    void deviceRemoved(const QString& id);
    void deviceVisibilityChanged(const QString& id, bool isVisible);
    void deviceListChanged();

private:
    StandInPhoneDaemonCore* m_core;
};

// org.kde.kdeconnect.device on the device object.
class StandInDeviceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kdeconnect.device")
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString type READ type)
    Q_PROPERTY(bool isReachable READ isReachable)
    Q_PROPERTY(bool isTrusted READ isTrusted)
    Q_PROPERTY(QStringList supportedPlugins READ supportedPlugins)
public:
    StandInDeviceAdaptor(StandInDevice* device);

    QString name() const;
    QString type() const { return QStringLiteral("phone"); }
    bool isReachable() const;
    QStringList supportedPlugins() const;

public slots:
    bool isTrusted() const;
    bool hasPlugin(const QString& name) const;
    bool isPluginEnabled(const QString& pluginName) const;
    QStringList loadedPlugins() const;

signals:
    void reachableChanged(bool reachable);
    void trustedChanged(bool trusted);
    void pluginsChanged();
    void nameChanged(const QString& name);

private:
    StandInDevice* m_device;
};

// org.kde.kdeconnect.device.conversations, also on the device object.
class StandInConversationsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kdeconnect.device.conversations")
public:
    StandInConversationsAdaptor(StandInDevice* device);

public slots:
    QVariantList activeConversations();
    void requestConversation(qlonglong conversationID, int start, int end);
    void replyToConversation(qlonglong conversationID, const QString& message, const QVariantList& attachmentUrls);
    void sendWithoutConversation(const QVariantList& addressList, const QString& message,
                                 const QVariantList& attachmentUrls);
    void requestAllConversationThreads();
    void requestAttachmentFile(qlonglong partID, const QString& uniqueIdentifier);

signals:
    void conversationCreated(const QDBusVariant& msg);
    void conversationRemoved(qlonglong conversationID);
    void conversationUpdated(const QDBusVariant& msg);
    void conversationLoaded(qlonglong conversationID, qulonglong messageCount);
    void attachmentReceived(const QString& filePath, const QString& fileName);

private:
    StandInDevice* m_device;
};

class StandInSmsObject;

// org.kde.kdeconnect.device.sms on <device>/sms, while the plugin is loaded.
class StandInSmsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kdeconnect.device.sms")
public:
    StandInSmsAdaptor(StandInSmsObject* object);

public slots:
    void sendSms(const QVariantList& addresses, const QString& textMessage, const QVariantList& attachmentUrls,
                 qlonglong subID);
    void sendSms(const QVariantList& addresses, const QString& textMessage, const QVariantList& attachmentUrls);
    void requestAllConversations();
    void requestConversation(qlonglong conversationID);
    void launchApp() {}

private:
    StandInSmsObject* m_object;
};

// A separate object so it can be registered at <device>/sms and removed when the plugin unloads;
// the using-declarations let its adaptor send error replies to the call in progress.
class StandInSmsObject : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    explicit StandInSmsObject(StandInDevice* device);
    StandInDevice* device() const { return m_device; }
    using QDBusContext::calledFromDBus;
    using QDBusContext::sendErrorReply;

private:
    StandInDevice* m_device;
};

// One device as the daemon knows it, and the phone behind it.
class StandInDevice : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    StandInDevice(StandInPhoneDaemonCore* core, QString id, QString name, bool paired, bool smsEnabled)
        : m_core(core), id(std::move(id)), name(std::move(name)), paired(paired), smsEnabled(smsEnabled)
    {
        // Both adaptors are children of the device, so they are deleted with it and exported when
        // the core registers the device object.
        deviceAdaptor = new StandInDeviceAdaptor(this);
        conversations = new StandInConversationsAdaptor(this);
    }
    using QDBusContext::sendErrorReply;

    // Before the phone's first connection the interface is not there: calls to it fail as unknown.
    bool refuseConversations()
    {
        if (hasConnected)
            return false;
        // With an error reply sent through QDBusContext, QtDBus ignores the slot's own return
        // value, so callers just return.
        sendErrorReply(QDBusError::UnknownInterface,
                       QStringLiteral("No such interface 'org.kde.kdeconnect.device.conversations' at object path '%1'")
                           .arg(devicePath(id)));
        return true;
    }

    StandInPhoneDaemonCore* m_core;
    QString id;
    QString name;
    bool paired;
    bool smsEnabled;
    bool reachable = false;
    // When false, a send that reaches the phone is never reported back as a new message.
    bool reportsSends = true;
    StandInPhoneDaemon::SendBehaviour sendBehaviour = StandInPhoneDaemon::SendBehaviour::deliver;
    bool hasConnected = false;
    // While set, every sendSms answers with this text as an error and records nothing.
    std::optional<QString> sendFailure;
    StandInDeviceAdaptor* deviceAdaptor = nullptr;
    StandInConversationsAdaptor* conversations = nullptr;
    // Non-null only while the sms plugin is loaded and registered at <device>/sms.
    StandInSmsObject* sms = nullptr;

    // The phone's threads, and the daemon's cache of them (emptied at every connection).
    QMap<qint64, QList<PhoneMessage>> phone;
    QMap<qint64, QList<PhoneMessage>> cache;
    // Gives each address its own thread number, in order of first use.
    QMap<QString, qint64> threadOfAddress;
    // Each added message takes the next number, starting at 100.
    qint32 nextUID = 100;

    bool smsLoaded() const { return paired && reachable && smsEnabled; }

    qint64 threadFor(const QString& address)
    {
        auto found = threadOfAddress.constFind(address);
        if (found != threadOfAddress.constEnd())
            return *found;
        // Numbers are the count plus one: the first new address gets 1, the next new one 2.
        const qint64 thread = threadOfAddress.size() + 1;
        threadOfAddress.insert(address, thread);
        return thread;
    }

    // A message the phone now holds; reported when the daemon hears of it.
    PhoneMessage add(const QString& address, const QString& text, const QDateTime& date, qint32 type)
    {
        PhoneMessage message;
        message.body = text;
        message.addresses = {address};
        message.date = date.toMSecsSinceEpoch();
        message.type = type;
        return add(message);
    }

    // The message with its thread (by its first address, unless given) and the phone's identity for it.
    PhoneMessage add(PhoneMessage message)
    {
        if (message.threadID == 0)
            message.threadID = threadFor(message.addresses.value(0));
        // The phone assigns the uID even when the message already carries one.
        message.uID = nextUID++;
        phone[message.threadID].append(message);
        // Only a reachable phone that has connected since the last restart reports at once;
        // otherwise the message waits in phone until a thread request copies it.
        if (reachable && hasConnected)
            toCache(message);
        return message;
    }

    void toCache(const PhoneMessage& message)
    {
        // Worked out before operator[] inserts the thread, which decides between
        // conversationCreated and conversationUpdated.
        const bool created = !cache.contains(message.threadID);
        QList<PhoneMessage>& thread = cache[message.threadID];
        // An equal message is not appended twice, but the signal is still emitted.
        if (std::find(thread.cbegin(), thread.cend(), message) == thread.cend())
            thread.append(message);
        const QDBusVariant variant(QVariant::fromValue(message));
        if (created)
            emit conversations->conversationCreated(variant);
        else
            emit conversations->conversationUpdated(variant);
    }
};

// Owns the bus connection and every exported object; it runs on StandInPhoneDaemon's thread, and
// all its methods but the mutex-guarded fields must run there.
class StandInPhoneDaemonCore : public QObject {
    Q_OBJECT
public:
    explicit StandInPhoneDaemonCore(QString address) : m_address(std::move(address)) {}

    // The named connection is looked up again on each call.
    QDBusConnection bus() const { return QDBusConnection(m_connectionName); }

    void open()
    {
        // The types must be registered before the adaptors' signatures are exported.
        PhoneMessage::registerType();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        // Using the object's address in the name gives each core in one process its own
        // connection.
        m_connectionName = QStringLiteral("standin-kdeconnect-%1").arg(quintptr(this));
        QDBusConnection connection = QDBusConnection::connectToBus(m_address, m_connectionName);
        m_daemonObject = new QObject(this);
        m_daemonAdaptor = new StandInDaemonAdaptor(m_daemonObject, this);
        connection.registerObject(kDaemonPath, m_daemonObject, QDBusConnection::ExportAdaptors);
        // m_serving records whether the name was taken, for isServing.
        m_serving = connection.registerService(kService);
    }

    void close()
    {
        // Deleting a device also deletes its adaptors and any sms object, which are its children.
        for (StandInDevice* device : std::as_const(m_devices))
            delete device;
        m_devices.clear();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }

    void stop()
    {
        // The objects stay registered; only the well-known name goes, so clients can no longer
        // reach the daemon by name.
        bus().unregisterService(kService);
        m_serving = false;
    }

    void restart()
    {
        // A new daemon: nothing connected yet, so no conversations interface and no plugins until the phones
        // connect again.
        for (StandInDevice* device : std::as_const(m_devices)) {
            device->reachable = false;
            unloadSms(device);
            device->hasConnected = false;
            device->cache.clear();
        }
        // Devices and their registered objects are kept.
        m_serving = bus().registerService(kService);
    }

    void addDevice(const QString& id, const QString& name, bool paired, bool smsEnabled)
    {
        auto* device = new StandInDevice(this, id, name, paired, smsEnabled);
        m_devices.insert(id, device);
        // Registered before the signals go out, so a listener can query the new device at once; a
        // new device starts unreachable.
        bus().registerObject(devicePath(id), device, QDBusConnection::ExportAdaptors);
        emit m_daemonAdaptor->deviceAdded(id);
        emit m_daemonAdaptor->deviceListChanged();
    }

    void setSmsEnabled(const QString& id, bool enabled)
    {
        StandInDevice* device = m_devices.value(id);
        if (!device || device->smsEnabled == enabled)
            return;
        device->smsEnabled = enabled;
        // Enabling only loads the plugin when the device is also paired and reachable; otherwise
        // setReachable loads it later.
        if (enabled && device->smsLoaded()) {
            device->sms = new StandInSmsObject(device);
            bus().registerObject(devicePath(id) + QStringLiteral("/sms"), device->sms, QDBusConnection::ExportAdaptors);
        } else if (!enabled) {
            unloadSms(device);
        }
        // Emitted on every real change, whether or not the plugin loaded or unloaded.
        emit device->deviceAdaptor->pluginsChanged();
    }

    void setReachable(const QString& id, bool reachable)
    {
        StandInDevice* device = m_devices.value(id);
        if (!device || device->reachable == reachable)
            return;
        device->reachable = reachable;
        if (reachable) {
            // Each connection clears the cache, so activeConversations is empty until a thread
            // request refills it.
            device->hasConnected = true;
            device->cache.clear();
            if (device->smsLoaded()) {
                device->sms = new StandInSmsObject(device);
                bus().registerObject(devicePath(id) + QStringLiteral("/sms"), device->sms,
                                     QDBusConnection::ExportAdaptors);
            }
        } else {
            // Going unreachable unloads the plugin but keeps hasConnected and the cache.
            unloadSms(device);
        }
        emit device->deviceAdaptor->reachableChanged(reachable);
        emit device->deviceAdaptor->pluginsChanged();
        emit m_daemonAdaptor->deviceVisibilityChanged(id, reachable);
        emit m_daemonAdaptor->deviceListChanged();
    }

    QList<StandInDevice*> devices() const { return m_devices.values(); }
    StandInDevice* device(const QString& id) const { return m_devices.value(id); }

    // Guards sent, the counters and onSend, which the test's thread reads without going through
    // the core thread.
    mutable QMutex mutex;
    QList<StandInPhoneDaemon::Sent> sent;
    int threadRequests = 0;
    int threadRequestsDone = 0;
    int conversationRequests = 0;
    int statusReads = 0;
    std::function<void(const StandInPhoneDaemon::Sent&)> onSend;
    bool serving() const { return m_serving; }

    // A stopped daemon: the thread waits here, answering nothing, until resumed.
    QMutex stopMutex;
    QWaitCondition resumed;
    bool stopped = false;
    // Atomic because the test's thread sets it while the core thread takes it in sendSms.
    std::atomic<bool> holdNextSend = false;
    // Set while a held send is parked, so a test can poll isHolding before resuming.
    std::atomic<bool> holding = false;

    // Blocks the core thread's event loop, so no D-Bus call is answered until resume wakes it.
    void waitWhileStopped()
    {
        QMutexLocker locker(&stopMutex);
        while (stopped)
            resumed.wait(&stopMutex);
    }

private:
    void unloadSms(StandInDevice* device)
    {
        if (!device->sms)
            return;
        // Unregistered before deletion, so the bus never points at a deleted object.
        bus().unregisterObject(devicePath(device->id) + QStringLiteral("/sms"));
        delete device->sms;
        device->sms = nullptr;
    }

    QString m_address;
    QString m_connectionName;
    QObject* m_daemonObject = nullptr;
    StandInDaemonAdaptor* m_daemonAdaptor = nullptr;
    QMap<QString, StandInDevice*> m_devices;
    bool m_serving = false;
};

QStringList StandInDaemonAdaptor::devices(bool onlyReachable, bool onlyPaired) const
{
    QStringList ids;
    for (const StandInDevice* device : m_core->devices()) {
        // The filters combine: with both true, only reachable and paired devices are listed.
        if ((onlyReachable && !device->reachable) || (onlyPaired && !device->paired))
            continue;
        ids.append(device->id);
    }
    return ids;
}

QMap<QString, QString> StandInDaemonAdaptor::deviceNames(bool onlyReachable, bool onlyPaired) const
{
    QMap<QString, QString> names;
    for (const QString& id : devices(onlyReachable, onlyPaired))
        names.insert(id, m_core->device(id)->name);
    return names;
}

StandInDeviceAdaptor::StandInDeviceAdaptor(StandInDevice* device) : QDBusAbstractAdaptor(device), m_device(device)
{
}

QString StandInDeviceAdaptor::name() const
{
    return m_device->name;
}

bool StandInDeviceAdaptor::isReachable() const
{
    return m_device->reachable;
}

bool StandInDeviceAdaptor::isTrusted() const
{
    return m_device->paired;
}

QStringList StandInDeviceAdaptor::supportedPlugins() const
{
    // The same three plugins are listed whatever the device's state.
    return {QStringLiteral("kdeconnect_ping"), kSmsPlugin, QStringLiteral("kdeconnect_telephony")};
}

bool StandInDeviceAdaptor::hasPlugin(const QString& name) const
{
    return loadedPlugins().contains(name);
}

bool StandInDeviceAdaptor::isPluginEnabled(const QString& pluginName) const
{
    {
        QMutexLocker locker(&m_device->m_core->mutex);
        // Counted under the mutex because the test reads statusReads from its own thread.
        ++m_device->m_core->statusReads;
    }
    // True for every plugin but sms, which follows smsEnabled whether or not the device is
    // reachable.
    return pluginName != kSmsPlugin || m_device->smsEnabled;
}

QStringList StandInDeviceAdaptor::loadedPlugins() const
{
    // Nothing is loaded unless the device is paired and reachable; then ping always is, and sms
    // when smsLoaded.
    if (!m_device->paired || !m_device->reachable)
        return {};
    QStringList loaded{QStringLiteral("kdeconnect_ping")};
    if (m_device->smsLoaded())
        loaded.append(kSmsPlugin);
    return loaded;
}

StandInConversationsAdaptor::StandInConversationsAdaptor(StandInDevice* device)
    : QDBusAbstractAdaptor(device), m_device(device)
{
}

QVariantList StandInConversationsAdaptor::activeConversations()
{
    QVariantList newest;
    if (m_device->refuseConversations())
        return newest;
    for (const QList<PhoneMessage>& thread : std::as_const(m_device->cache)) {
        // The newest message of each cached thread; when dates tie, max_element keeps the first.
        const auto latest = std::max_element(thread.cbegin(), thread.cend(),
                                             [](const PhoneMessage& a, const PhoneMessage& b) { return a.date < b.date; });
        // A thread cached empty by requestConversation contributes nothing.
        if (latest != thread.cend())
            newest.append(QVariant::fromValue(*latest));
    }
    return newest;
}

void StandInConversationsAdaptor::requestConversation(qlonglong conversationID, int start, int end)
{
    if (m_device->refuseConversations())
        return;
    {
        QMutexLocker locker(&m_device->m_core->mutex);
        ++m_device->m_core->conversationRequests;
    }
    // The answer comes as signals once the phone has sent the thread, after this call has returned.
    QPointer<StandInDevice> device = m_device;
    // Runs on the core thread after the reply; the QPointer covers a device deleted by close in
    // the meantime.
    QTimer::singleShot(10, m_device, [device, conversationID, start, end] {
        // A phone unreachable by then answers nothing, not even conversationLoaded.
        if (!device || !device->reachable)
            return;
        // An unknown conversation yields an empty list, which is still cached and reported as
        // loaded with 0 messages.
        QList<PhoneMessage> thread = device->phone.value(conversationID);
        std::sort(thread.begin(), thread.end(), [](const PhoneMessage& a, const PhoneMessage& b) { return a.date > b.date; });
        device->cache[conversationID] = thread;
        // Indexes run from start up to end, exclusive, newest first: with 5 messages, start -3 and
        // end 2 send messages 0 and 1.
        for (int i = std::max(0, start); i < std::min<int>(end, thread.size()); ++i)
            emit device->conversations->conversationUpdated(QDBusVariant(QVariant::fromValue(thread[i])));
        // The count is the whole thread's size, not that of the range sent.
        emit device->conversations->conversationLoaded(conversationID, qulonglong(thread.size()));
    });
}

void StandInConversationsAdaptor::replyToConversation(qlonglong, const QString&, const QVariantList&)
{
}

void StandInConversationsAdaptor::sendWithoutConversation(const QVariantList&, const QString&, const QVariantList&)
{
}

void StandInConversationsAdaptor::requestAllConversationThreads()
{
    if (m_device->refuseConversations())
        return;
    {
        QMutexLocker locker(&m_device->m_core->mutex);
        ++m_device->m_core->threadRequests;
    }
    QPointer<StandInDevice> device = m_device;
    StandInPhoneDaemonCore* core = m_device->m_core;
    // The timer belongs to the core, so threadRequestsDone is counted even when the device is gone
    // or unreachable.
    QTimer::singleShot(10, core, [device, core] {
        if (device && device->reachable) {
            for (const QList<PhoneMessage>& thread : std::as_const(device->phone)) {
                if (thread.isEmpty())
                    continue;
                const auto latest = std::max_element(thread.cbegin(), thread.cend(),
                                                     [](const PhoneMessage& a, const PhoneMessage& b) { return a.date < b.date; });
                // Only each thread's newest message goes to the cache; earlier cached messages are
                // kept.
                device->toCache(*latest);
            }
        }
        QMutexLocker locker(&core->mutex);
        ++core->threadRequestsDone;
    });
}

void StandInConversationsAdaptor::requestAttachmentFile(qlonglong, const QString&)
{
}

StandInSmsObject::StandInSmsObject(StandInDevice* device) : QObject(device), m_device(device)
{
    new StandInSmsAdaptor(this);
}

StandInSmsAdaptor::StandInSmsAdaptor(StandInSmsObject* object) : QDBusAbstractAdaptor(object), m_object(object)
{
}

void StandInSmsAdaptor::sendSms(const QVariantList& addresses, const QString& textMessage,
                                const QVariantList& attachmentUrls)
{
    // -1 is passed as subID, which the four-argument form ignores.
    sendSms(addresses, textMessage, attachmentUrls, -1);
}

void StandInSmsAdaptor::sendSms(const QVariantList& addresses, const QString& textMessage, const QVariantList&,
                                qlonglong)
{
    StandInDevice* device = m_object->device();
    StandInPhoneDaemonCore* core = device->m_core;
    // exchange clears the flag while reading it, so only one send is held per holdNextSend.
    if (core->holdNextSend.exchange(false)) {
        {
            QMutexLocker locker(&core->stopMutex);
            core->stopped = true;
        }
        core->holding = true;
        // Parks the core thread inside this call, so the client's send and every other call wait
        // until resume.
        core->waitWhileStopped();
        core->holding = false;
    }
    if (device->sendFailure) {
        m_object->sendErrorReply(QStringLiteral("org.kde.kdeconnect.Error"), *device->sendFailure);
        return;
    }
    using Behaviour = StandInPhoneDaemon::SendBehaviour;
    StandInPhoneDaemon::Sent sent;
    sent.device = device->id;
    for (const QVariant& address : addresses)
        sent.addresses.append(PhoneMessage::addressFromArgument(address).value_or(QString()));
    sent.text = textMessage;
    const bool reachesPhone = device->reachable && device->paired && device->sendBehaviour != Behaviour::drop;
    // Any behaviour other than deliver or drop reaches the phone but is recorded as not delivered
    // and reported as failed.
    sent.delivered = reachesPhone && device->sendBehaviour == Behaviour::deliver;
    {
        QMutexLocker locker(&core->mutex);
        core->sent.append(sent);
    }
    // The callback is copied under the mutex and called outside it, so it may use the daemon's
    // locking accessors without deadlock.
    const auto taken = [core, &sent] {
        std::function<void(const StandInPhoneDaemon::Sent&)> onSend;
        {
            QMutexLocker locker(&core->mutex);
            onSend = core->onSend;
        }
        if (onSend)
            onSend(sent);
    };
    // Group sends, unreported sends and sends that never reach the phone get no message back.
    if (!reachesPhone || !device->reportsSends || sent.addresses.size() != 1) {
        taken();
        return;
    }
    // The phone sends it after the daemon has answered, and then reports it as sent or failed.
    const qint32 type = sent.delivered ? PhoneMessage::typeSent : PhoneMessage::typeFailed;
    const QDateTime date = QDateTime::currentDateTimeUtc();
    QPointer<StandInDevice> phone = device;
    // A 0 ms timer on the device adds the message after this call has been answered; add then
    // reports it if the phone is connected.
    QTimer::singleShot(0, device, [phone, address = sent.addresses.first(), textMessage, date, type] {
        if (phone)
            phone->add(address, textMessage, date, type);
    });
    // Runs before the phone's report, which is still queued.
    taken();
}

void StandInSmsAdaptor::requestAllConversations()
{
}

void StandInSmsAdaptor::requestConversation(qlonglong)
{
}

StandInPhoneDaemon::StandInPhoneDaemon(const QString& busAddress)
{
    m_core = new StandInPhoneDaemonCore(busAddress);
    // Moved before open runs, so the connection and every exported object are created on the
    // worker thread.
    m_core->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->open(); }, Qt::BlockingQueuedConnection);
}

StandInPhoneDaemon::~StandInPhoneDaemon()
{
    // Without this a stopped core thread would never run close, and the blocking call would wait
    // forever.
    resume();
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->close(); }, Qt::BlockingQueuedConnection);
    // Deleted on its own thread, after close has removed the devices and the connection.
    QMetaObject::invokeMethod(m_core, [core = m_core] { delete core; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool StandInPhoneDaemon::isServing() const
{
    bool serving = false;
    // Read on the core thread because m_serving is neither atomic nor guarded.
    QMetaObject::invokeMethod(m_core, [&] { serving = m_core->serving(); }, Qt::BlockingQueuedConnection);
    return serving;
}

void StandInPhoneDaemon::stop()
{
    QMetaObject::invokeMethod(m_core, [this] { m_core->stop(); }, Qt::BlockingQueuedConnection);
}

void StandInPhoneDaemon::restart()
{
    QMetaObject::invokeMethod(m_core, [this] { m_core->restart(); }, Qt::BlockingQueuedConnection);
}

void StandInPhoneDaemon::addDevice(const QString& id, const QString& name, bool paired, bool smsEnabled)
{
    // Capturing by reference holds because the blocking call returns only after the lambda has
    // run.
    QMetaObject::invokeMethod(m_core, [&] { m_core->addDevice(id, name, paired, smsEnabled); },
                              Qt::BlockingQueuedConnection);
}

void StandInPhoneDaemon::setReachable(const QString& id, bool reachable)
{
    QMetaObject::invokeMethod(m_core, [&] { m_core->setReachable(id, reachable); }, Qt::BlockingQueuedConnection);
}

PhoneMessage StandInPhoneDaemon::receive(const QString& id, const QString& address, const QString& text,
                                         const QDateTime& date)
{
    PhoneMessage message;
    QMetaObject::invokeMethod(
        m_core,
        [&] {
            // An unknown id leaves the default-constructed message as the result.
            if (StandInDevice* device = m_core->device(id))
                message = device->add(address, text, date, PhoneMessage::typeInbox);
        },
        Qt::BlockingQueuedConnection);
    return message;
}

PhoneMessage StandInPhoneDaemon::receive(const QString& id, const PhoneMessage& message)
{
    PhoneMessage held;
    QMetaObject::invokeMethod(
        m_core,
        [&] {
            if (StandInDevice* device = m_core->device(id))
                held = device->add(message);
        },
        Qt::BlockingQueuedConnection);
    return held;
}

void StandInPhoneDaemon::failSends(const QString& id, const QString& message)
{
    QMetaObject::invokeMethod(
        m_core,
        [&] {
            if (StandInDevice* device = m_core->device(id))
                device->sendFailure = message.isEmpty() ? std::nullopt : std::optional<QString>(message);
        },
        Qt::BlockingQueuedConnection);
}

void StandInPhoneDaemon::setReportsSends(const QString& id, bool reports)
{
    QMetaObject::invokeMethod(
        m_core,
        [&] {
            if (StandInDevice* device = m_core->device(id))
                device->reportsSends = reports;
        },
        Qt::BlockingQueuedConnection);
}

void StandInPhoneDaemon::setSendBehaviour(const QString& id, SendBehaviour behaviour)
{
    QMetaObject::invokeMethod(
        m_core,
        [&] {
            if (StandInDevice* device = m_core->device(id))
                device->sendBehaviour = behaviour;
        },
        Qt::BlockingQueuedConnection);
}

void StandInPhoneDaemon::hang()
{
    {
        QMutexLocker locker(&m_core->stopMutex);
        m_core->stopped = true;
    }
    // Queued without blocking, so this returns at once; calls already queued still run before the
    // thread parks.
    QMetaObject::invokeMethod(m_core, [core = m_core] { core->waitWhileStopped(); }, Qt::QueuedConnection);
}

void StandInPhoneDaemon::holdNextSend()
{
    // Set directly, without a trip through the core thread.
    m_core->holdNextSend = true;
}

bool StandInPhoneDaemon::isHolding() const
{
    return m_core->holding;
}

void StandInPhoneDaemon::resume()
{
    QMutexLocker locker(&m_core->stopMutex);
    m_core->stopped = false;
    // Wakes both a hang and a held send, which wait on the same condition.
    m_core->resumed.wakeAll();
}

QList<StandInPhoneDaemon::Sent> StandInPhoneDaemon::sent() const
{
    QMutexLocker locker(&m_core->mutex);
    // A copy, taken under the mutex that sendSms appends under.
    return m_core->sent;
}

void StandInPhoneDaemon::setOnSend(std::function<void(const Sent&)> onSend)
{
    QMutexLocker locker(&m_core->mutex);
    m_core->onSend = std::move(onSend);
}

int StandInPhoneDaemon::threadRequests() const
{
    QMutexLocker locker(&m_core->mutex);
    return m_core->threadRequests;
}

int StandInPhoneDaemon::threadRequestsDone() const
{
    QMutexLocker locker(&m_core->mutex);
    return m_core->threadRequestsDone;
}

int StandInPhoneDaemon::conversationRequests() const
{
    QMutexLocker locker(&m_core->mutex);
    return m_core->conversationRequests;
}

int StandInPhoneDaemon::statusReads() const
{
    QMutexLocker locker(&m_core->mutex);
    return m_core->statusReads;
}

void StandInPhoneDaemon::setSmsEnabled(const QString& id, bool enabled)
{
    QMetaObject::invokeMethod(m_core, [&] { m_core->setSmsEnabled(id, enabled); }, Qt::BlockingQueuedConnection);
}

#include "StandInPhoneDaemon.moc"
