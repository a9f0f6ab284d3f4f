/*
 * Maps the result of the last automation check onto the control the Messages row shows and onto
 * the hints that apply. It also marks setup complete in a copy of the settings.
 */
#include "app/DeliverySetupModel.h"

DeliverySetupModel::MessagesControl DeliverySetupModel::messagesControl() const
{
    if (!messagesOK)
        return MessagesControl::allowButton;
    // No check yet gives Allow, a passed check gives the label, and a failed one gives Try again.
    return *messagesOK ? MessagesControl::allowedLabel : MessagesControl::tryAgainButton;
}

void DeliverySetupModel::apply(const MessageSender::Check& check)
{
    checking = false;
    messagesOK = check.result == MessageSender::Check::Result::allowed;
    phoneNotReady = check.result == MessageSender::Check::Result::phoneNotReady;
    // The phone's reason is kept only when the phone wasn't ready. Any other result clears it.
    phoneProblem = phoneNotReady ? check.why : QString();
}

AppSettings DeliverySetupModel::completed(AppSettings settings)
{
    settings.hasCompletedSetup = true;
    return settings;
}
