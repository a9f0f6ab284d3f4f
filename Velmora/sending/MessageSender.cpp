/*
 * Builds Messages scripts, runs them through the script host without blocking, and turns each
 * execution into a SendOutcome or a Check. The send script tries the iMessage account and, inside
 * the script's own try block, retries the same text over SMS. sendNowAsync wraps one send in the
 * store's bookkeeping, in this order: render the person's text, begin the send-now claim, mark the
 * hand-over when a phone device is given, hand the text to the supplied sender, then record the
 * outcome. Each asynchronous step resumes through continueIn on the store or the script host.
 */
#include "sending/MessageSender.h"

#include "platform/ContinueIn.h"
#include "platform/LoginItem.h"
#include "model/BirthdayContact.h"
#include "model/Calendar.h"
#include "model/MessageTemplate.h"
#include "platform/MessagesScriptHost.h"
#include "platform/PhoneLink.h"
#include "store/AppStore.h"

#include <QDebug>
#include <QPromise>

QString MessageSender::escaped(const QString& value)
{
    // Backslashes first, so the backslashes added before quotes are not doubled again.
    QString result = value;
    result.replace(u'\\', QLatin1String("\\\\"));
    result.replace(u'"', QLatin1String("\\\""));
    return result;
}

QString MessageSender::sendScript(const QString& text, const QString& handle)
{
    const QString escapedText = escaped(text);
    const QString escapedHandle = escaped(handle);
    // Text and handle are escaped once and spliced into both branches, so the SMS retry sends
    // exactly what the iMessage attempt tried.
    return QStringLiteral("tell application \"Messages\"\n"
                          "    try\n"
                          "        set svc to 1st account whose service type = iMessage\n"
                          "        send \"")
        + escapedText + QStringLiteral("\" to participant \"") + escapedHandle
        + QStringLiteral("\" of svc\n"
                         "    on error\n"
                         "        set svc to 1st account whose service type = SMS\n"
                         "        send \"")
        + escapedText + QStringLiteral("\" to participant \"") + escapedHandle
        + QStringLiteral("\" of svc\n"
                         "    end try\n"
                         "end tell");
}

QString MessageSender::probeScript()
{
    // Any reply at all shows the script may control Messages; the name itself is never read.
    return QStringLiteral("tell application \"Messages\" to get name");
}

QFuture<SendOutcome> MessageSender::sendAsync(const QString& text, const QString& handle)
{
    return sendAsync(text, handle, MessagesScriptHost::shared());
}

QFuture<SendOutcome> MessageSender::sendAsync(const QString& text, const QString& handle, MessagesScriptHost& messages)
{
    const auto script = messages.makeScript(sendScript(text, handle));
    // No script means no execution was started, so the failure is answered at once as a ready
    // future.
    if (!script)
        return QtFuture::makeReadyFuture(SendOutcome::failure(QStringLiteral("Couldn't build the Messages script.")));
    // No error keeps the host's outcome as is. The not-authorized error number becomes a refusal
    // carrying the permission text. Any other error keeps the host's outcome kind but replaces its
    // message with the error's own, or with a generic one when the error has none.
    return continueIn(&messages, messages.executeAsync(*script), [](const MessagesScriptHost::Execution& execution) {
        if (!execution.error)
            return execution.outcome;
        if (execution.error->number == MessagesScriptHost::notAuthorizedError)
            return SendOutcome::refused(notAllowedText());
        SendOutcome outcome = execution.outcome;
        outcome.message = execution.error->message.value_or(QStringLiteral("Messages couldn't send the text."));
        return outcome;
    });
}

QFuture<MessageSender::Check> MessageSender::checkMessages()
{
    return checkMessages(MessagesScriptHost::shared());
}

QFuture<MessageSender::Check> MessageSender::checkMessages(MessagesScriptHost& messages)
{
    // A probe that can't even be built proves nothing about permission: answer no.
    const auto script = messages.makeScript(probeScript());
    if (!script)
        return QtFuture::makeReadyFuture(Check{});
    return continueIn(&messages, messages.executeAsync(*script), [](const MessagesScriptHost::Execution& execution) {
        if (!execution.error)
            return Check{Check::Result::allowed, {}};
        // An error whose outcome waits for the phone reports the phone's problem; every other
        // error falls back to the default Check, which is notAllowed.
        if (execution.outcome.waitsForPhone())
            return Check{Check::Result::phoneNotReady, execution.outcome.message};
        return Check{};
    });
}

QString MessageSender::notAllowedText()
{
    return QStringLiteral("Quellory isn't allowed to send texts on this computer. Allow it in Quellory ▸ Privacy & "
                          "Security ▸ Sending texts.");
}

QFuture<SendOutcome> MessageSender::sendNowAsync(const BirthdayContact& person)
{
    MessagesScriptHost& messages = MessagesScriptHost::shared();
    // A device is passed only when the host sends through a phone, and even then it may be absent
    // if no device was chosen.
    const std::optional<QString> device =
        messages.sendsThroughPhone() ? messages.phone()->chosenDeviceID() : std::nullopt;
    return sendNowAsync(person, AppStore::shared(),
                        [&messages](const QString& text, const QString& handle) { return sendAsync(text, handle, messages); },
                        device);
}

QString MessageSender::sendNowResult(const SendOutcome& outcome)
{
    // handedOver is split by throughPhone; notHandedOver and failed share the fallback below, e.g.
    // a missing number reads "Couldn't send: No phone number.".
    switch (outcome.kind) {
    case SendOutcome::Kind::handedOver:
        return outcome.throughPhone ? QStringLiteral("Handed to your phone. It hasn't said yet that it went out.")
                                    : QStringLiteral("Kept on this computer — no phone is chosen, so it wasn't sent.");
    case SendOutcome::Kind::unknown:
        return QStringLiteral("Your phone didn't answer in time, so the text may have gone out. It won't be sent "
                              "again until your phone shows whether it did.");
    case SendOutcome::Kind::notHandedOver:
    case SendOutcome::Kind::failed:
        break;
    }
    return QStringLiteral("Couldn't send: ") + outcome.message;
}

QFuture<SendOutcome> MessageSender::sendNowAsync(const BirthdayContact& person, AppStore& store, const AsyncHand& hand,
                                                 const std::optional<QString>& device)
{
    // Nothing was handed over: no attempt, nothing recorded.
    const auto nothingSent = [](const QString& why) {
        // Answered at once, before any claim or save, so the store is left untouched.
        return QtFuture::makeReadyFuture(SendOutcome{SendOutcome::Kind::notHandedOver, why, false, false});
    };
    const auto number = store.phone(person);
    if (!number)
        return nothingSent(QStringLiteral("No phone number."));
    const QDateTime now = store.now();
    const Calendar calendar = store.calendar();
    // The year comes from the store's calendar and falls back to the date's own year when the
    // calendar yields none.
    const qint64 year = calendar.components(now).year.value_or(now.date().year());
    const QString text = renderMessageTemplate(store.message(person, year), person, now, calendar);
    // No holiday identifier, so the store treats this as the person's birthday text.
    const AppStore::DueText due{person, *number, text, std::nullopt};

    // The claim keeps a pass on another computer from texting the person as well; the saved attempt lets
    // a crash during the hand-over be settled instead of sent twice. Both come before the hand-over.
    auto promise = std::make_shared<QPromise<SendOutcome>>();
    // The future is returned right away; it finishes either through notSaved or after the outcome
    // is recorded in handOver's continuation.
    QFuture<SendOutcome> future = promise->future();
    promise->start();
    const auto notSaved = [promise] {
        promise->addResult(SendOutcome{SendOutcome::Kind::notHandedOver,
                                       QStringLiteral("The attempt couldn't be saved, so nothing was sent."), false,
                                       false});
        promise->finish();
    };
    // The store is captured by reference and used after this function returns, so it must outlive
    // the whole chain of continuations.
    const auto handOver = [&store, promise, hand, due, now] {
        QFuture<SendOutcome> sent =
            hand(due.message, due.phone).onCanceled([] { return SendOutcome::unanswered(PhoneLink::noAnswerText); });
        // The outcome is recorded before it is published, so anyone reacting to the future already
        // finds it in the store.
        continueIn(&store, sent, [&store, promise, due, now](const SendOutcome& outcome) {
            store.recordOutcome(due, outcome, now);
            promise->addResult(outcome);
            promise->finish();
        });
    };
    const bool throughPhone = device.has_value();
    continueIn(&store, store.beginSendNowAsync(due, now, device),
               [&store, notSaved, handOver, throughPhone, due, now](bool begun) {
                   if (!begun) {
                       notSaved();
                       return;
                   }
                   // Without a device there is no daemon hand-over to mark, so the text goes out
                   // right after the claim.
                   if (!throughPhone) {
                       handOver();
                       return;
                   }
                   // Marked as on its way first: a restart asks the phone about it rather than sending it again.
                   continueIn(&store, store.noteHandingOver(due, now), [&store, notSaved, handOver, due, now](bool saved) {
                       if (saved) {
                           handOver();
                           return;
                       }
                       // The mark couldn't be saved, so the begun attempt is dropped and its claim
                       // released; nothing stays in flight for this text.
                       store.abandonSends({due}, now);
                       notSaved();
                   });
               });
    return future;
}

void MessageSender::setLaunchAtLogin(bool on)
{
    setLaunchAtLogin(on, LoginItem());
}

void MessageSender::setLaunchAtLogin(bool on, const LoginItem& item)
{
    // Each call answers an optional error; an empty one means the change took effect.
    const auto error = on ? item.registerItem() : item.unregisterItem();
    if (error)
        qWarning().noquote() << "Launch at login change failed: " + *error;
}
