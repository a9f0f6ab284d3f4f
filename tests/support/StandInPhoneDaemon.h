#pragma once

#include "platform/PhoneMessage.h"
#include "support/PrivateSessionBus.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

class StandInPhoneDaemonCore;

// A stand-in for KDE Connect's daemon on a bus: the service org.kde.kdeconnect with the daemon object, one
// object per device with the device and conversations interfaces, and the device's sms object, with the
// method and signal signatures of the real daemon. Behind it a make-believe phone keeps its threads.
//
// It behaves as the real daemon does where clients trip: a send to a paired phone out of reach is answered
// OK and dropped; addresses that are not (s) structs reach the phone empty; the conversations interface
// appears once the phone has connected and its cache starts empty at every connection; requestConversation
// answers with signals after the call has returned.
//
// It runs in a thread of its own, so callers may block on the bus while it answers. hang() stops that
// thread as a stopped daemon would (nothing is answered until resume()); while it hangs, only sent() and
// isHolding() may be called.
class StandInPhoneDaemon {
public:
    explicit StandInPhoneDaemon(const QString& busAddress);
    ~StandInPhoneDaemon();
    StandInPhoneDaemon(const StandInPhoneDaemon&) = delete;
    StandInPhoneDaemon& operator=(const StandInPhoneDaemon&) = delete;

    // Whether it holds the service name on the bus.
    bool isServing() const;
    // Gives the name up (the daemon quits) and takes it again (a new daemon: empty caches, nothing loaded).
    void stop();
    void restart();

    // A device known to the daemon; paired unless said otherwise, out of reach until setReachable.
    void addDevice(const QString& id, const QString& name, bool paired = true, bool smsEnabled = true);
    void setReachable(const QString& id, bool reachable);

    // A text arrives on the phone from the address. Reported at once while the phone is in reach.
    PhoneMessage receive(const QString& id, const QString& address, const QString& text, const QDateTime& date);
    // Any message the phone comes to hold (a picture, a group text, a failed send): its thread is that of its
    // first address unless one is given; its identity on the phone is given here.
    PhoneMessage receive(const QString& id, const PhoneMessage& message);

    // sendSms answers with a D-Bus error carrying this message (none: answers OK again).
    void failSends(const QString& id, const QString& message);
    // Whether the phone reports the texts it sent back through the conversations interface (it does by default).
    void setReportsSends(const QString& id, bool reports);

    // What the phone does with a text the daemon took and answered OK: sends it (and reports it sent), never
    // gets it (the daemon dropped it: nothing is reported), or fails to send it (and reports it failed, type 5).
    enum class SendBehaviour { deliver, drop, phoneFails };
    void setSendBehaviour(const QString& id, SendBehaviour behaviour);

    // The daemon stops answering anything, like a stopped process, until resume().
    void hang();
    // The next sendSms reaches the daemon, which then stops before answering it (as hang()) until resume();
    // afterwards the text goes to the phone as usual.
    void holdNextSend();
    // Whether a held sendSms is waiting for resume().
    bool isHolding() const;
    void resume();

    struct Sent {
        QString device;
        QStringList addresses;
        QString text;
        bool delivered = false; // false: the daemon dropped it (phone out of reach)
    };
    QList<Sent> sent() const;
    // Called on the daemon's thread once a sendSms has been taken (and the phone is on it), before the
    // daemon answers: a test ends the app there, as soon as the phone got a text.
    void setOnSend(std::function<void(const Sent&)> onSend);
    // How often the conversations interface was asked for the phone's threads.
    int threadRequests() const;
    // How many of those it has finished with: every thread's newest message reported (or none, the phone
    // having gone out of reach meanwhile). Whatever it reports later comes after those reports.
    int threadRequestsDone() const;
    // How often a thread's messages were asked for (a catch-up page).
    int conversationRequests() const;
    // How often a client asked whether a device's SMS plugin is switched on (part of every status read).
    int statusReads() const;
    // Switches the device's SMS plugin on or off, as the user does in KDE Connect.
    void setSmsEnabled(const QString& id, bool enabled);

private:
    QThread m_thread;
    StandInPhoneDaemonCore* m_core = nullptr;
};
