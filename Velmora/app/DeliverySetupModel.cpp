#include "app/DeliverySetupModel.h"

DeliverySetupModel::MessagesControl DeliverySetupModel::messagesControl() const
{
    if (!messagesOK)
        return MessagesControl::allowButton;
    return *messagesOK ? MessagesControl::allowedLabel : MessagesControl::tryAgainButton;
}

AppSettings DeliverySetupModel::completed(AppSettings settings)
{
    settings.hasCompletedSetup = true;
    return settings;
}
