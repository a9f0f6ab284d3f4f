#pragma once

#include "platform/PhoneDevice.h"
#include "platform/PhoneMessage.h"
#include "platform/SendOutcome.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QDBusMessage;
class QDBusServiceWatcher;
class QThread;
class UserDefaults;

// The phone that carries the texts: the device paired with this computer through KDE Connect, reached over
// its daemon's D-Bus interface (service org.kde.kdeconnect) with QtDBus only. The chosen device is kept in
// this computer's user defaults.
//
// Every call is asynchronous (QFuture, answered on the GUI thread) and bounded: a daemon that does not answer
// a status read within the status bound reads as not answering, never as "not paired"; a send whose answer
// does not come within the send bound may have gone out and is unknown. Conversation updates come in as
// messageReported.
//
// The daemon answers a send to a paired phone that is out of reach with OK and drops it, so a send first
// reads that the phone is in reach with its SMS plugin running, and hands the text over only then. Even
// then the daemon's OK only says that it took the text: the phone's own report (a sent or a failed message
// in the conversation) says what became of it.
class PhoneLink : public QObject {
    Q_OBJECT
public:
    using BusFunction = std::function<QDBusConnection()>;

    static inline const QString service = QStringLiteral("org.kde.kdeconnect");
    static inline const QString daemonPath = QStringLiteral("/modules/kdeconnect");
    static inline const QString daemonInterface = QStringLiteral("org.kde.kdeconnect.daemon");
    static inline const QString deviceInterface = QStringLiteral("org.kde.kdeconnect.device");
    static inline const QString smsInterface = QStringLiteral("org.kde.kdeconnect.device.sms");
    static inline const QString conversationsInterface = QStringLiteral("org.kde.kdeconnect.device.conversations");
    static inline const QString smsPlugin = QStringLiteral("kdeconnect_sms");
    static QString devicePath(const QString& deviceID);

    // User defaults: the chosen device, its name when chosen, and when it was chosen.
    static inline const QString deviceIDKey = QStringLiteral("phone.deviceID");
    static inline const QString deviceNameKey = QStringLiteral("phone.deviceName");
    static inline const QString chosenAtKey = QStringLiteral("phone.chosenAt");

    // The failure texts of a send.
    static inline const QString unreachableText = QStringLiteral("Your phone isn't reachable — texts wait until it is");
    static inline const QString noDaemonText =
        QStringLiteral("KDE Connect isn't running on this computer — texts wait until it is");
    static inline const QString notPairedText =
        QStringLiteral("Your phone isn't paired with this computer any more — pair it again in KDE Connect");
    static inline const QString smsOffText =
        QStringLiteral("Texting is off for your phone in KDE Connect — turn on its SMS plugin");
    static inline const QString noAnswerText =
        QStringLiteral("KDE Connect didn't answer in time — texts wait until it does");

    static constexpr int callTimeoutMs = 1500;

    // How long the link waits for the daemon. Past statusMs a status read or listing is "not answering";
    // past sendMs a handed-over text is unknown (the daemon may still have taken it).
    // Past conversationMs a search of the phone's record can't tell.
    struct Bounds {
        int statusMs = 5000;
        int sendMs = 10000;
        int conversationMs = 20000;
    };

    // bus: how to reach the session bus; asked only once the link needs the bus.
    PhoneLink(UserDefaults& defaults, BusFunction bus, QObject* parent = nullptr);
    PhoneLink(UserDefaults& defaults, BusFunction bus, Bounds bounds, QObject* parent = nullptr);
    ~PhoneLink() override;
    // The bounds of the calls made from now on (a test shortens them only while the daemon hangs).
    void setBounds(Bounds bounds) { m_bounds = bounds; }

    // The app's link: the session bus and the app's user defaults.
    static PhoneLink& shared();

    // The chosen phone.
    std::optional<QString> chosenDeviceID() const;
    bool hasChosenPhone() const { return chosenDeviceID().has_value(); }
    QString chosenDeviceName() const;
    std::optional<QDateTime> chosenAt() const;
    void choose(const PhoneDevice& device, const QDateTime& now);
    void forget();

    // Why the chosen phone can't take a text now, or why the daemon could not tell.
    enum class Problem { none, noPhoneChosen, noDaemon, notAnswering, notPaired, unreachable, smsOff, other };
    static QString problemText(Problem problem);

    // One device as the daemon describes it, or why it could not be read.
    struct DeviceRead {
        std::optional<PhoneDevice> device;
        Problem problem = Problem::none;
        QString error; // the problem's text (the daemon's own message for Problem::other)
    };
    QFuture<DeviceRead> readDevice(const QString& deviceID);

    struct Listing {
        QList<PhoneDevice> devices;
        // Why the list could not be read (no daemon, no answer); nothing when it was.
        std::optional<QString> error;
        Problem problem = Problem::none;
    };
    // The devices paired with this computer.
    QFuture<Listing> listPairedDevices();

    // Whether a text handed over now would leave through the chosen phone: Problem::none when it would.
    QFuture<DeviceRead> readChosen();

    // Hands the text for the number to the chosen phone, once a status read says it is in reach with SMS
    // running: handedOver (awaiting the phone's report), notHandedOver (the phone can't take it now, or the
    // daemon is absent or did not answer the status read: nothing was sent), failed (the daemon refused it)
    // or unknown (the daemon did not answer the send in time: it may have gone out).
    QFuture<SendOutcome> send(const QString& handle, const QString& text);

    // What the phone's own record says of a text handed to it: the phone sent it, failed to send it (type 5),
    // never got it, or nothing can be told now.
    struct SentLookup {
        enum class Result { sent, failed, notSent, cantTell };
        Result result = Result::cantTell;
        std::optional<PhoneMessage> message; // sent or failed: the phone's message
    };
    // Looks for the text to the number, sent or failed at notBefore or later, in the chosen phone's whole
    // conversation with the number. notSent only once the phone has reported every message of that
    // conversation; cantTell while the phone can't be asked (out of reach, SMS off, the daemon absent or not
    // answering), when the daemon holds no conversation with the number, or past the conversation bound.
    // Never waits; the messages read are reported as messageReported, as any others.
    QFuture<SentLookup> findSentText(const QString& handle, const QString& text, const QDateTime& notBefore);
    // At most this many messages of a conversation are read to look for a text.
    static constexpr int searchedMessages = 5000;

    // Follows the chosen phone: its conversation signals, its coming in and out of reach, the daemon
    // starting and stopping. Reports phoneConnected at once when the phone is there already.
    void watch();
    // Asynchronous requests; answers arrive as messageReported.
    void requestActiveConversations();
    void requestThreads();
    // The thread's messages from start to end (0: the newest), reported as updated, then conversationLoaded.
    void requestConversation(qint64 threadID, int start, int end);

    // How a message reached us: a thread new to the daemon's cache, a message added to a thread, or the
    // newest message of a thread in the cache when we asked.
    enum class Report { threadCreated, updated, active };

signals:
    void choiceChanged();
    // The chosen phone is (again) in reach with its SMS plugin running, or the daemon came back.
    void phoneConnected();
    void messageReported(const PhoneMessage& message, PhoneLink::Report how);
    // A requested part of a thread has been reported; count: how many messages the daemon holds of it.
    void conversationLoaded(qint64 threadID, quint64 count);

private slots:
    void onReachableChanged(const QDBusMessage& message);
    void onPluginsChanged(const QDBusMessage& message);

private:
    QDBusConnection& bus();
    // One call without waiting; the future holds the reply or the error (NoReply past timeoutMs).
    QFuture<QDBusMessage> callAsync(const QDBusMessage& message, int timeoutMs);
    void subscribe(const QString& deviceID);
    void unsubscribe();
    void checkConnected();
    void markDisconnected();
    void startListener();
    // Hands on what the listener has read, a few at a time, letting the event loop run in between.
    void takeReports();
    void asyncCall(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments,
                   std::function<void(const QDBusMessage&)> onReply = {});

    UserDefaults& m_defaults;
    BusFunction m_busFunction;
    Bounds m_bounds;
    std::optional<QDBusConnection> m_bus;
    bool m_watching = false;
    QString m_subscribedID;
    bool m_connected = false;
    bool m_checkQueued = false;
    quint64 m_checkGeneration = 0;
    QDBusServiceWatcher* m_serviceWatcher = nullptr;
    // The conversation signals are read on a thread of their own: a phone coming back reports thousands of
    // messages at once, and reading them must not hold up the window.
    class ConversationListener;
    class ConversationSearch;
    struct Reports;
    std::shared_ptr<Reports> m_reports;
    QThread* m_listenerThread = nullptr;
    ConversationListener* m_listener = nullptr;
};

Q_DECLARE_METATYPE(PhoneLink::Report)
