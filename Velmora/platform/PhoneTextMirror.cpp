#include "platform/PhoneTextMirror.h"

#include <QtDebug>

PhoneTextMirror::PhoneTextMirror(PhoneLink& link, MessagesDatabase database, QObject* parent)
    : QObject(parent), m_link(link), m_database(std::move(database))
{
}

PhoneTextMirror& PhoneTextMirror::shared()
{
    static PhoneTextMirror* const mirror = new PhoneTextMirror(PhoneLink::shared(), MessagesDatabase());
    return *mirror;
}

void PhoneTextMirror::start()
{
    if (m_started)
        return;
    m_started = true;
    connect(&m_link, &PhoneLink::messageReported, this, &PhoneTextMirror::onReported);
    connect(&m_link, &PhoneLink::phoneConnected, this, &PhoneTextMirror::catchUp);
    m_link.watch();
}

void PhoneTextMirror::catchUp()
{
    // What the daemon holds already (the phone may have connected before we started), then the phone's own
    // list, which refills the daemon's cache after a reconnect.
    m_link.requestActiveConversations();
    m_link.requestThreads();
}

void PhoneTextMirror::onReported(const PhoneMessage& message, PhoneLink::Report how)
{
    const bool added = mirror(message);
    // A thread's newest message that is new to us may not be its only one: ask for the rest of the thread.
    if (added && how != PhoneLink::Report::updated)
        m_link.requestConversation(message.threadID, catchUpCount);
}

bool PhoneTextMirror::mirror(const PhoneMessage& message)
{
    const auto device = m_link.chosenDeviceID();
    const auto since = m_link.chosenAt();
    if (!device || !since || !message.isOneToOne() || message.body.isEmpty())
        return false;
    if (!message.isIncoming() && !message.isSent())
        return false;
    if (message.moment() < *since)
        return false;

    MessagesDatabase::PhoneText text;
    text.device = *device;
    text.threadID = message.threadID;
    text.uID = message.uID;
    text.handle = message.addresses.first();
    text.text = message.body;
    text.date = message.moment();
    text.isFromMe = message.isSent();
    QString error;
    const auto result = m_database.mirrorPhoneText(text, &error);
    if (!result) {
        qWarning().noquote() << "A text from the phone could not be kept:" << error;
        return false;
    }
    if (result->added)
        emit mirrored(result->rowID);
    return result->added;
}
