#pragma once

#include "model/AppSettings.h"
#include "platform/PhoneDevice.h"

#include <QList>
#include <QString>

#include <optional>

// The state of the delivery setup screen and what it shows in each state, without widgets. Every visit
// starts afresh: no Messages check yet, login switch on, no test sheet, the phones not listed yet.
class DeliverySetupModel {
public:
    // The result of the last automation check on this screen; absent until one has run.
    std::optional<bool> messagesOK;
    // The user's choice for starting at login; applied only by "Done".
    bool openAtLogin = true;
    // Whether the test text sheet is up.
    bool showingTest = false;

    // The phones paired with this computer through KDE Connect, as last listed; absent before the first
    // listing. listError says why the list could not be read.
    std::optional<QList<PhoneDevice>> phones;
    std::optional<QString> listError;
    // The phone texts leave through (kept in this computer's user defaults); none keeps them here.
    std::optional<QString> chosenPhoneID;
    QString chosenPhoneName;

    // What stands at the end of the Messages row.
    enum class MessagesControl { allowButton, tryAgainButton, allowedLabel };
    MessagesControl messagesControl() const;
    // The last check failed because the chosen phone can't send now (rather than for want of consent).
    bool phoneNotReady = false;

    // The orange hint towards the Automation settings, after a refused check.
    bool showsAutomationHint() const { return messagesOK == false && !phoneNotReady; }
    // The phone's problem after a failed check.
    bool showsPhoneHint() const { return messagesOK == false && phoneNotReady; }
    // A test text needs a successful check on this visit.
    bool canSendTest() const { return messagesOK == true; }

    // The phone card's line under its title: where texts go.
    QString phoneSummary() const;
    // One phone's state beside its name.
    static QString phoneState(const PhoneDevice& phone);
    // How to pair a phone, shown while none is paired.
    bool showsPairingHelp() const { return phones && phones->isEmpty(); }
    static QString pairingHelp();

    static inline const QString keptHereText =
        QStringLiteral("Without a phone, texts are kept on this computer and not sent.");

    // The settings with setup recorded as complete.
    static AppSettings completed(AppSettings settings);
};
