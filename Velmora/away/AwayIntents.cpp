/*
 * Builds the two Shortcuts intents for Away Mode and adds them to the intent server. Each
 * definition holds a provider for the AwayMode rather than the instance, and calls it only when
 * the intent runs. The reply intent answers later: vacationReply first reloads the shared file,
 * then decides and records, chaining both futures on the AwayMode with continueIn and settling one
 * promise at the end. The Focus filter answers at once, after passing its boolean to setFocus.
 */
#include "away/AwayIntents.h"

#include "away/AwayMode.h"
#include "model/Clock.h"
#include "platform/ContinueIn.h"
#include "platform/IntentServer.h"

#include <QPromise>

namespace {

// These names are the keys of the JSON parameter object a run receives and of the descriptions, so
// each definition and its perform callback must use the same string.
const QString senderName = QStringLiteral("sender");
const QString messageName = QStringLiteral("message");
const QString awayRepliesName = QStringLiteral("awayReplies");

} // namespace

QList<IntentDefinition> AwayIntents::definitions(std::function<AwayMode&()> away, const Clock& clock)
{
    IntentDefinition reply;
    reply.title = replyTitle;
    reply.summary = QStringLiteral("Get vacation reply for {sender}");
    reply.summaryParameters = {messageName};
    reply.parameters = {
        IntentParameter{senderName, QStringLiteral("Sender"), IntentParameter::Type::text, QJsonValue()},
        IntentParameter{messageName, QStringLiteral("Message"), IntentParameter::Type::text, QJsonValue()},
    };
    reply.parameterDescriptions = {
        {senderName, QStringLiteral("The person who texted you (Shortcut Input ▸ Sender).")},
        {messageName, QStringLiteral("Optional. The text they sent, so codes and automated texts are skipped.")},
    };
    // The clock is captured by reference, so it must outlive every run of this intent, not just
    // this call.
    reply.performLater = [away, &clock](const QJsonObject& parameters) {
        const QJsonValue message = parameters.value(messageName);
        // A missing or non-string message becomes nullopt, so the rules treat the text as unknown
        // rather than as an empty string.
        const std::optional<QString> text =
            message.isString() ? std::optional<QString>(message.toString()) : std::nullopt;
        // No sender decides like an empty one: no reply, never an error, as the automation expects.
        return vacationReply(away(), parameters.value(senderName).toString(), text, clock);
    };

    IntentDefinition filter;
    filter.title = focusFilterTitle;
    filter.description = QStringLiteral("Turns on Quellory Away Mode replies while this Focus is on.");
    filter.filterTitleOn = QStringLiteral("Away replies on");
    filter.filterTitleOff = QStringLiteral("Away replies off");
    filter.filterSubtitle = QStringLiteral("Quellory Away Mode");
    filter.parameters = {
        IntentParameter{awayRepliesName, QStringLiteral("Send away replies"), IntentParameter::Type::boolean,
                        QJsonValue(false)},
    };
    // toBool(false) makes a run without the parameter turn replies off.
    filter.perform = [away](const QJsonObject& parameters) {
        applyFocusFilter(away(), parameters.value(awayRepliesName).toBool(false));
        return IntentResult::success();
    };
    return {reply, filter};
}

void AwayIntents::registerAll(IntentServer& server, std::function<AwayMode&()> away, const Clock& clock)
{
    // definitions returns a fresh list, so each definition can be moved into the server.
    for (IntentDefinition& definition : definitions(std::move(away), clock))
        server.add(std::move(definition));
}

QFuture<IntentResult> AwayIntents::vacationReply(AwayMode& away, const QString& sender,
                                                 const std::optional<QString>& message, const Clock& clock)
{
    // The promise is shared because both continuations run after this function returns and need
    // it; the shared pointer keeps it alive until the last one finishes it.
    auto promise = std::make_shared<QPromise<IntentResult>>();
    promise->start();
    QFuture<IntentResult> answer = promise->future();
    AwayMode* mode = &away;
    // The decision runs only after the reload's future completes, so it sees the replies other
    // devices recorded in the shared file.
    continueIn(mode, away.reloadFromFile(), [mode, sender, message, &clock, promise] {
        continueIn(mode, mode->decideAndRecord(sender, message, clock.now()),
                   [promise](const std::optional<AwayMode::Decision>& decision) {
                       // No decision means nothing was recorded, and the automation gets a
                       // failure. A skip is still a success, with a null value.
                       if (!decision)
                           promise->addResult(IntentResult::failure(
                               QStringLiteral("The replies already sent couldn't be read; nothing was decided.")));
                       else // the reason for no reply is for the Away screen, not the automation
                           promise->addResult(IntentResult::success(decision->isReply() ? QJsonValue(decision->text)
                                                                                        : QJsonValue()));
                       // Every path adds exactly one result before finishing.
                       promise->finish();
                   });
    });
    return answer;
}

void AwayIntents::applyFocusFilter(AwayMode& away, bool awayReplies)
{
    away.setFocus(awayReplies);
}
