/*
 * Turns the phone chooser's state into its texts: the summary, a phone's state line and the help
 * under the list. apply folds a listing's answer into that state.
 */
#include "screens/birthdays/PhoneChoiceModel.h"

QString PhoneChoiceModel::summary() const
{
    if (!chosenID)
        return keptHereText;
    // A chosen phone with no stored name is called "your phone".
    const QString name = chosenName.isEmpty() ? QStringLiteral("your phone") : chosenName;
    return QStringLiteral("Texts go out as SMS through %1.").arg(name);
}

QString PhoneChoiceModel::state(const PhoneDevice& phone)
{
    const QString reach = phone.reachable ? QStringLiteral("Reachable") : QStringLiteral("Not reachable");
    const QString sms = phone.smsEnabled ? QStringLiteral("SMS on") : QStringLiteral("SMS off");
    // For example "Reachable · SMS off".
    return reach + QStringLiteral(" · ") + sms;
}

void PhoneChoiceModel::apply(const PhoneLink::Listing& listing)
{
    refreshing = false;
    listError = listing.error;
    // The problem is kept only with an error, and on an error the phones listed before stay.
    listProblem = listing.error ? listing.problem : PhoneLink::Problem::none;
    if (!listing.error)
        phones = listing.devices;
}

QString PhoneChoiceModel::help() const
{
    QStringList parts;
    if (problem)
        parts.append(*problem + u'.');
    // The listing error is skipped when it repeats the phone's problem.
    if (listError && *listError != problem)
        parts.append(*listError + u'.');
    // Only a listing read without error that came back empty counts; phones never listed do not.
    const bool noneListed = !listError && phones && phones->isEmpty();
    const bool noDaemonYet = listProblem == PhoneLink::Problem::noDaemon && !chosenID;
    if (noneListed || noDaemonYet)
        parts.append(pairingHelp());
    return parts.join(u' ');
}

QString PhoneChoiceModel::pairingHelp()
{
    return QStringLiteral("No phone is paired with this computer. To send texts from your phone: install KDE "
                          "Connect on the phone and on this computer, pair the two in KDE Connect, and allow SMS "
                          "on the phone when it asks. Then press Refresh.");
}
