#pragma once

#include "platform/PhoneDevice.h"
#include "platform/PhoneLink.h"

#include <QList>
#include <QString>

#include <optional>

// What the phone chooser shows, without widgets: the phones paired with this computer through KDE Connect,
// the one texts leave through, and how to pair one when there is none.
class PhoneChoiceModel {
public:
    // As last listed; absent before the first listing. listError says why the last listing could not be read
    // (the phones listed before it stay).
    std::optional<QList<PhoneDevice>> phones;
    std::optional<QString> listError;
    PhoneLink::Problem listProblem = PhoneLink::Problem::none;
    // A listing is on its way: the daemon is asked without waiting.
    bool refreshing = false;

    // Takes a listing's answer. One that could not be read keeps the phones listed before and says why.
    void apply(const PhoneLink::Listing& listing);
    // The phone texts leave through (kept in this computer's user defaults); none keeps them here.
    std::optional<QString> chosenID;
    QString chosenName;
    // The phone's own reason why it can't send now, after a failed check; shown with the help.
    std::optional<QString> problem;

    // The line under the chooser's title: where texts go.
    QString summary() const;
    // One phone's state beside its name.
    static QString state(const PhoneDevice& phone);
    // The text under the list: the phone's problem, why the list could not be read, and how to pair a
    // phone when none is paired (or KDE Connect isn't running and no phone is chosen yet); empty when all
    // is well. A daemon that does not answer says so and nothing more: it tells nothing about pairing.
    QString help() const;
    static QString pairingHelp();

    static inline const QString keptHereText =
        QStringLiteral("Without a phone, texts are kept on this computer and not sent.");
    static inline const QString keepHereChoice = QStringLiteral("Keep texts on this computer");
};
