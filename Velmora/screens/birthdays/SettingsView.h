#pragma once

#include "screens/birthdays/TestSendSheet.h"
#include "screens/birthdays/ContactAccountsModel.h"
#include "screens/birthdays/FeedbackFormModel.h"
#include "screens/birthdays/SettingsModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppStore;
class FormSection;
class GroupedForm;
class MessageBubble;
class NavigationRow;
class PhoneLink;
class SegmentedControl;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class TimeField;
class QVBoxLayout;

// The settings screen: the default send time and message with its extra versions, the heads-up, whether
// and where texts are sent, starting at login, who gets texts, the appearance, a test text and feedback.
// There is no Save button: every control writes the store at once, and the screen follows the store.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // What the screen reaches beyond the store; empty members use the app's own.
    struct Services {
        SettingsModel::LoginItemAccess loginItem;
        TestSendSheet::SendFunction send;              // the test text's sender
        ContactAccountsModel::StatsReader contactStats; // what the last Contacts read counted
        std::optional<FeedbackFormModel::Submit> feedbackSubmit; // none: the endpoint of this run
        // The calendar row: the screen it opens and whether birthdays are mirrored. Without a screen the
        // Calendar section stays hidden.
        std::function<QWidget*()> calendarScreen;
        std::function<bool()> calendarOn;
        PhoneLink* phone = nullptr; // the phone that carries the texts: PhoneLink::shared()
    };

    explicit SettingsView(AppStore& store, QWidget* parent = nullptr);
    SettingsView(AppStore& store, Services services, QWidget* parent = nullptr);

    const SettingsModel& model() const { return m_model; }
    GroupedForm* form() const { return m_form; }
    TestSendSheet* testSheet() const { return m_sheet; }

    void openContactAccounts();
    void openPhone();
    void updatePhoneRow();
    void openCalendar();
    void openFeedback();
    void showTestSheet();
    // Scrolls to where this computer joins the family list (the shared folder and the account).
    void showFamilySection();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildMessageSection();
    void buildHeadsUpSection();
    void buildSendingSection();
    void buildRecipientsSection();
    void buildCalendarSection();
    void buildFamilySection();
    void buildAppearanceSection();
    void buildMoreSection();
    void rebuildVersionRows();
    // Puts the cursor in a version field, its text chosen, and scrolls it into view.
    void revealVersion(QPlainTextEdit* field);
    void scrollToVersion(QPointer<QPlainTextEdit> field, int turns);
    void update();
    void updateCalendarRow();
    // Shows the page over this one, with a way back.
    void push(QWidget* page);

    AppStore& m_store;
    Services m_services;
    SettingsModel m_model;

    GroupedForm* m_form = nullptr;
    FormSection* m_messageSection = nullptr;
    TimeField* m_sendTime = nullptr;
    QPlainTextEdit* m_message = nullptr;
    MessageBubble* m_preview = nullptr;
    QVBoxLayout* m_versionRows = nullptr;
    QList<QPlainTextEdit*> m_versionFields;
    // The number of versions once the one asked for by "Add another version" is there; 0 when none is awaited.
    qsizetype m_awaitedVersions = 0;
    QComboBox* m_headsUp = nullptr;
    FormSection* m_sendingSection = nullptr;
    QCheckBox* m_sending = nullptr;
    QWidget* m_computerSendsRow = nullptr;
    QCheckBox* m_computerSends = nullptr;
    QCheckBox* m_launchAtLogin = nullptr;
    QCheckBox* m_includeNew = nullptr;
    NavigationRow* m_accounts = nullptr;
    NavigationRow* m_phone = nullptr;
    FormSection* m_calendarSection = nullptr;
    NavigationRow* m_calendar = nullptr;
    FormSection* m_familySection = nullptr;
    SegmentedControl* m_appearance = nullptr;
    QPointer<TestSendSheet> m_sheet;
};
