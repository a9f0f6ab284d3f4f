#pragma once

// What the sending benchmarks share: a store that is set up, and a scheduler that sends through the Messages
// stand-in over its database.

#include "platform/MessagesDatabase.h"
#include "platform/MessagesScriptHost.h"
#include "platform/WakeObserver.h"
#include "sending/MacScheduler.h"
#include "sending/MessageSender.h"
#include "store/AppStore.h"

// Set up on an earlier day: sending waits for nothing but the contacts.
inline void finishSetup(AppStore& store)
{
    AppSettings settings = store.settings();
    settings.hasCompletedSetup = true;
    store.setSettings(settings);
}

// A scheduler over the store, sending through these Messages and settling hand-overs against its database.
inline MacScheduler::Dependencies sendingThrough(AppStore& store, const Clock& clock, WakeObserver& wake,
                                                 MessagesScriptHost& messages, const MessagesDatabase& database)
{
    MacScheduler::Dependencies deps;
    deps.store = &store;
    deps.clock = &clock;
    deps.wake = &wake;
    deps.send = [&messages](const QString& text, const QString& phone) {
        return MessageSender::sendAsync(text, phone, messages);
    };
    deps.handOverCheck = MacScheduler::messagesDatabaseCheck(database);
    return deps;
}
