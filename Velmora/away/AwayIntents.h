#pragma once

#include "platform/IntentDefinition.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class AwayMode;
class Clock;
class IntentServer;

// Away Mode's two actions for Shortcuts: "Vacation Reply", which an automation runs for every incoming text
// and which answers the away reply to send (or nothing), and the "Away Mode" Focus filter, which the
// Vacation Focus runs with "Send away replies" when it turns on, and with its default (off) when it ends.
class AwayIntents {
public:
    static inline const QString replyTitle = QStringLiteral("Vacation Reply");
    static inline const QString focusFilterTitle = QStringLiteral("Away Mode");

    // Both definitions, each working on the Away Mode the provider gives when it runs.
    static QList<IntentDefinition> definitions(std::function<AwayMode&()> away, const Clock& clock);
    static void registerAll(IntentServer& server, std::function<AwayMode&()> away, const Clock& clock);

    // Takes over what the user's other devices changed, then decides (and records) the reply; answers once
    // it is decided, never waiting on this thread: the reply's text, or null when the text gets no reply; an
    // error when no decision could be made (the shared reply log could not be had), so nothing is sent.
    static QFuture<IntentResult> vacationReply(AwayMode& away, const QString& sender,
                                               const std::optional<QString>& message, const Clock& clock);
    // The Focus filter's run: stores and shares the Focus state; on, it also runs one Messages poll.
    static void applyFocusFilter(AwayMode& away, bool awayReplies);
};
