#pragma once

#include "screens/away/AwayPresenter.h"

#include <QWidget>

class AppStore;
class BirthdayThanksCard;
class CardHeader;
class GroupedForm;
class MessageBubble;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class SegmentedControl;

// The Away Mode screen: the switch and its state, the away message, the dates, who is skipped, which
// device replies (and whether this computer is ready to), the setup guide and the voicemail script, a
// check of one sender against the rules, the trip's replies and the birthday thank-yous. It keeps no
// Away Mode state: it shows the services and redraws whenever they announce a change.
class AwayView : public QWidget {
    Q_OBJECT

public:
    // Over the app's shared services.
    explicit AwayView(AppStore& store, QWidget* parent = nullptr);
    AwayView(AwayPresenter::Services services, QWidget* parent = nullptr);

    AwayPresenter& presenter() { return m_presenter; }

signals:
    // The setup guide was asked for (the screen shows it itself; tests may watch this).
    void setupRequested();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void revealTestResult();
    void build();
    void buildHeader(GroupedForm* form);
    void buildMessage(GroupedForm* form);
    void buildDates(GroupedForm* form);
    void buildSkipping(GroupedForm* form);
    void buildSender(GroupedForm* form);
    void buildSetup(GroupedForm* form);
    void buildCheck(GroupedForm* form);
    void buildReplies(GroupedForm* form);
    void refresh();
    void refreshGroups();
    void refreshReplies();
    void openSetup();
    void openVoicemailScript();

    AwayPresenter m_presenter;
    bool m_refreshing = false;
    bool m_revealResult = false;

    QLabel* m_activeSymbol = nullptr;
    QLabel* m_idleSymbol = nullptr;
    QLabel* m_status = nullptr;
    QCheckBox* m_enabled = nullptr;
    QPlainTextEdit* m_message = nullptr;
    MessageBubble* m_bubble = nullptr;
    QPushButton* m_suggested = nullptr;
    QDateEdit* m_start = nullptr;
    QDateEdit* m_end = nullptr;
    QCheckBox* m_awayNow = nullptr;
    QCheckBox* m_skipFamily = nullptr;
    QLabel* m_sortedLine = nullptr;
    QComboBox* m_groups = nullptr;
    QLabel* m_groupLine = nullptr;
    SegmentedControl* m_sender = nullptr;
    QLabel* m_senderText = nullptr;
    QWidget* m_ready = nullptr;
    QWidget* m_needsAccess = nullptr;
    QPushButton* m_openAccess = nullptr;
    QWidget* m_notSending = nullptr;
    QLabel* m_lastError = nullptr;
    QLineEdit* m_testSender = nullptr;
    QPushButton* m_check = nullptr;
    QLabel* m_testResult = nullptr;
    CardHeader* m_repliedHeader = nullptr;
    QVBoxLayout* m_replyRows = nullptr;
    QLabel* m_noReplies = nullptr;
    QPushButton* m_clear = nullptr;
    BirthdayThanksCard* m_thanks = nullptr;
};
