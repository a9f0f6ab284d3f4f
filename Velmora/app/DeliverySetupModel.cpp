#include "app/DeliverySetupModel.h"

DeliverySetupModel::MessagesControl DeliverySetupModel::messagesControl() const
{
    if (!messagesOK)
        return MessagesControl::allowButton;
    return *messagesOK ? MessagesControl::allowedLabel : MessagesControl::tryAgainButton;
}

QString DeliverySetupModel::phoneSummary() const
{
    if (!chosenPhoneID)
        return keptHereText;
    const QString name = chosenPhoneName.isEmpty() ? QStringLiteral("your phone") : chosenPhoneName;
    return QStringLiteral("Texts go out as SMS through %1.").arg(name);
}

QString DeliverySetupModel::phoneState(const PhoneDevice& phone)
{
    const QString reach = phone.reachable ? QStringLiteral("Reachable") : QStringLiteral("Not reachable");
    const QString sms = phone.smsEnabled ? QStringLiteral("SMS on") : QStringLiteral("SMS off");
    return reach + QStringLiteral(" · ") + sms;
}

QString DeliverySetupModel::pairingHelp()
{
    return QStringLiteral("No phone is paired with this computer. To send texts from your phone: install KDE "
                          "Connect on the phone and on this computer, pair the two in KDE Connect, and allow SMS "
                          "on the phone when it asks. Then press Refresh.");
}

AppSettings DeliverySetupModel::completed(AppSettings settings)
{
    settings.hasCompletedSetup = true;
    return settings;
}
