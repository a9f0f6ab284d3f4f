/*
 * Mirrors texts reported by PhoneLink into MessagesDatabase on a one-thread pool. Reports and
 * page-loaded marks join m_queue in arrival order. writeNext turns up to batchSize of them into
 * PhoneText rows and writes them off the window's thread. take then reads the results back in the
 * same order. take also drives the catch-up of threads whose newest text was new: askForPage asks
 * for a page, onLoaded queues a mark behind that page's messages, and pageLoaded decides from the
 * counts in m_catchUps whether another page is needed.
 */
#include "platform/PhoneTextMirror.h"

#include "platform/ContinueIn.h"

#include <QtConcurrent>
#include <QtDebug>

PhoneTextMirror::PhoneTextMirror(PhoneLink& link, MessagesDatabase database, QObject* parent)
    : QObject(parent), m_link(link), m_database(std::move(database))
{
    // A single worker thread keeps batches in queue order, so a later batch never lands before an
    // earlier one.
    m_writer.setMaxThreadCount(1);
}

PhoneTextMirror::~PhoneTextMirror()
{
    // Blocks until a batch still being written has finished, before the pool goes away.
    m_writer.waitForDone();
}

PhoneTextMirror& PhoneTextMirror::shared()
{
    static PhoneTextMirror* const mirror = new PhoneTextMirror(PhoneLink::shared(), MessagesDatabase());
    return *mirror;
}

void PhoneTextMirror::start()
{
    // A second call would connect the slots again and mirror every report twice.
    if (m_started)
        return;
    m_started = true;
    connect(&m_link, &PhoneLink::messageReported, this, &PhoneTextMirror::onReported);
    connect(&m_link, &PhoneLink::conversationLoaded, this, &PhoneTextMirror::onLoaded);
    connect(&m_link, &PhoneLink::phoneConnected, this, &PhoneTextMirror::catchUp);
    m_link.watch();
}

bool PhoneTextMirror::isIdle() const
{
    return !m_writing && m_queue.isEmpty() && m_catchUps.isEmpty();
}

void PhoneTextMirror::catchUp()
{
    // What the daemon holds already (the phone may have connected before we started), then the phone's own
    // list, which refills the daemon's cache after a reconnect. Pages asked for before are answered by
    // a daemon that has forgotten them.
    m_catchUps.clear();
    m_link.requestActiveConversations();
    m_link.requestThreads();
}

void PhoneTextMirror::onReported(const PhoneMessage& message, PhoneLink::Report how)
{
    mirror(message, how);
}

void PhoneTextMirror::mirror(const PhoneMessage& message, PhoneLink::Report how)
{
    Item item;
    item.message = message;
    item.how = how;
    const std::optional<QDateTime> since = m_link.chosenAt();
    // With no chosen moment every message counts as from before and is skipped. With the phone
    // chosen at 10:00, a text dated 9:59 is skipped and one dated 10:01 is written.
    item.fromBefore = !since || message.moment() < *since;
    m_queue.append(item);
    writeNext();
}

void PhoneTextMirror::onLoaded(qint64 threadID)
{
    // Pages of threads not being caught up are ignored, including pages asked for before catchUp
    // cleared m_catchUps. The mark is queued rather than handled now, so it is looked at only
    // after the page's messages ahead of it are written.
    if (!m_catchUps.contains(threadID))
        return;
    Item mark;
    mark.loadedThread = threadID;
    m_queue.append(mark);
    writeNext();
}

std::optional<MessagesDatabase::PhoneText> PhoneTextMirror::phoneText(const Item& item) const
{
    const std::optional<QString> device = m_link.chosenDeviceID();
    if (!device || item.loadedThread || item.fromBefore)
        return std::nullopt;
    const PhoneMessage& message = item.message;
    MessagesDatabase::PhoneText text;
    text.device = *device;
    text.threadID = message.threadID;
    text.uID = message.uID;
    text.date = message.moment();
    text.isFromMe = message.isSent();
    const QString sender = message.addresses.isEmpty() ? QString() : message.addresses.first().trimmed();
    // Only a text between the user and one person who can be answered makes a row.
    text.noteOnly = !message.isOneToOne() || sender.isEmpty() || message.body.isEmpty()
        || (!message.isIncoming() && !message.isSent());
    // A noted text is still written, without handle or text, so its uID reads as known: a failed
    // send (type 5) or a two-address group text ends up here.
    if (!text.noteOnly) {
        text.handle = message.addresses.first();
        text.text = message.body;
    }
    return text;
}

void PhoneTextMirror::writeNext()
{
    if (m_writing || m_queue.isEmpty())
        return;
    QList<Item> items;
    QList<MessagesDatabase::PhoneText> texts;
    qsizetype taken = 0;
    // Only texts to be written count toward batchSize; marks and skipped items ride along, so
    // items can outnumber texts.
    while (taken < m_queue.size() && texts.size() < batchSize) {
        Item item = m_queue.at(taken++);
        if (const auto text = phoneText(item)) {
            item.written = texts.size();
            texts.append(*text);
        }
        items.append(item);
    }
    m_queue.remove(0, taken);
    m_writing = true;
    QFuture<std::optional<QList<MessagesDatabase::Mirrored>>> future =
        QtConcurrent::run(&m_writer, [database = m_database, texts]() {
            QString error;
            auto results = database.mirrorPhoneTexts(texts, &error);
            if (!results)
                qWarning().noquote() << "Texts from the phone could not be kept:" << error;
            return results;
        });
    continueIn(this, future, [this, items](const std::optional<QList<MessagesDatabase::Mirrored>>& results) {
        m_writing = false;
        take(items, results);
        writeNext();
        // written is emitted only when the queue held nothing to start another batch.
        if (!m_writing)
            emit written();
    });
}

void PhoneTextMirror::take(const QList<Item>& items, const std::optional<QList<MessagesDatabase::Mirrored>>& results)
{
    for (const Item& item : items) {
        if (item.loadedThread) {
            pageLoaded(*item.loadedThread);
            continue;
        }
        std::optional<MessagesDatabase::Mirrored> result;
        // After a failed write no item has a result: no row is announced, and only fromBefore can
        // mark a thread as having reached old messages.
        if (item.written && results && *item.written < results->size())
            result = results->at(*item.written);
        if (result && result->added)
            emit mirrored(result->rowID);

        const qint64 thread = item.message.threadID;
        const auto catchingUp = m_catchUps.find(thread);
        if (catchingUp != m_catchUps.end() && item.how == PhoneLink::Report::updated) {
            CatchUp& c = *catchingUp;
            ++c.reported;
            // A known message counts as old unless this catch-up itself found it new, such as the
            // newest text that started the catch-up coming back on page 0.
            if (item.fromBefore || (result && result->known && !c.newHere.contains(item.message.uID)))
                c.reachedOld = true;
            else if (result && !result->known)
                c.newHere.insert(item.message.uID);
        }
        // A thread whose newest message is new to us may hold more that is: ask for them.
        if (item.how != PhoneLink::Report::updated && result && !result->known && catchingUp == m_catchUps.end()) {
            m_catchUps[thread].newHere.insert(item.message.uID);
            askForPage(thread, 0);
        }
    }
}

void PhoneTextMirror::askForPage(qint64 threadID, int start)
{
    CatchUp& c = m_catchUps[threadID];
    c.start = start;
    // Pages run 0 to 50, then 50 to 100, and so on; reported restarts at zero for each page.
    c.end = start + catchUpCount;
    c.reported = 0;
    m_link.requestConversation(threadID, c.start, c.end);
}

void PhoneTextMirror::pageLoaded(qint64 threadID)
{
    const auto found = m_catchUps.find(threadID);
    if (found == m_catchUps.end())
        return;
    // A whole page of news: there may be more before it.
    if (!found->reachedOld && found->reported >= found->end - found->start) {
        askForPage(threadID, found->end);
        return;
    }
    m_catchUps.erase(found);
}
