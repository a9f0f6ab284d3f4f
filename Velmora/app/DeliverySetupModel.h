#pragma once

#include "model/AppSettings.h"
#include "sending/MessageSender.h"

#include <optional>

// The state of the delivery setup screen and what it shows in each state, without widgets. Every visit
// starts afresh: no Messages check yet, login switch on, no test sheet.
class DeliverySetupModel {
public:
    // The result of the last automation check on this screen; absent until one has run.
    std::optional<bool> messagesOK;
    // The user's choice for starting at login; applied only by "Done".
    bool openAtLogin = true;
    // Whether the test text sheet is up.
    bool showingTest = false;
    // A check is on its way (asked without waiting: the phone's daemon may take a while or not answer).
    bool checking = false;

    // What stands at the end of the Messages row.
    enum class MessagesControl { allowButton, tryAgainButton, allowedLabel };
    MessagesControl messagesControl() const;
    // The last check failed because the chosen phone can't send now (rather than for want of consent).
    bool phoneNotReady = false;
    // The phone's own reason, after such a check.
    QString phoneProblem;

    // Takes the answer of a check.
    void apply(const MessageSender::Check& check);

    // The orange hint towards the Automation settings, after a refused check.
    bool showsAutomationHint() const { return messagesOK == false && !phoneNotReady; }
    // The phone's problem after a failed check.
    bool showsPhoneHint() const { return messagesOK == false && phoneNotReady; }
    // A test text needs a successful check on this visit.
    bool canSendTest() const { return messagesOK == true; }
    // The check's button takes no second press while a check is on its way.
    bool canCheck() const { return !checking; }

    // The settings with setup recorded as complete.
    static AppSettings completed(AppSettings settings);
};
