#pragma once

#include "screens/away/WorkEmailModel.h"

#include <QWidget>

class AwayMode;
class FormSection;
class GroupedForm;
class QLabel;
class UserDefaults;

// The one-time setup guide of Away Mode: the "I'm away" switch, how replies get sent (it follows the
// replying device), the work e-mail card and the voicemail greeting. It only explains; the work e-mail
// card is the one thing in it that stores a choice.
class AwaySetupView : public QWidget {
    Q_OBJECT

public:
    explicit AwaySetupView(AwayMode& away, WorkEmailModel::Detect detect = {}, UserDefaults* defaults = nullptr,
                           QWidget* parent = nullptr);

    // The steps of the second card for the replying device.
    static QString replyTitle(bool macReplies);
    static QStringList replySteps(bool macReplies);
    static QString replyNote(bool macReplies);

signals:
    void done();

private:
    void refresh();

    AwayMode& m_away;
    UserDefaults* m_defaults;
    FormSection* m_reply;
    QWidget* m_replyRows = nullptr;
    QLabel* m_replyNote = nullptr;
};
