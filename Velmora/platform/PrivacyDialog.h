#pragma once

#include "platform/PrivacyConsents.h"

#include <QDialog>

class QComboBox;
class QLabel;

// Our "Privacy & Security" settings: the place where the user switches what the app may reach (Contacts,
// Automation: Messages, Calendars) and reads where the Messages database lives, which Away Mode reads when
// the file can be opened. The app's "Open Settings" links open it at the matching section.
class PrivacyDialog : public QDialog {
    Q_OBJECT
public:
    enum class Section { contacts, automation, calendars, fullDiskAccess };
    Q_ENUM(Section)

    explicit PrivacyDialog(PrivacyConsents& consents, QWidget* parent = nullptr);

    // Shows the app's one dialog (on PrivacyConsents::shared()), raised and with the section's switch
    // focused; creates it when none is open. Does not block.
    static PrivacyDialog* open(Section section, QWidget* parent = nullptr);
    // The dialog open shows, while it is open.
    static PrivacyDialog* current();

    void showSection(Section section);

    QComboBox* contactsBox() const { return m_contacts; }
    QComboBox* automationBox() const { return m_automation; }
    QComboBox* calendarsBox() const { return m_calendars; }
    QLabel* messagesDatabaseLabel() const { return m_messagesDatabase; }

    // Asks the user in a modal message box whether the app may use the service; true = allow.
    static bool askUser(PrivacyConsents::Service service, QWidget* parent = nullptr);
    // askUser as a prompter for PrivacyConsents::setPrompter.
    static PrivacyConsents::Prompter prompter(QWidget* parent = nullptr);

private:
    void reload();

    PrivacyConsents& m_consents;
    QComboBox* m_contacts = nullptr;
    QComboBox* m_automation = nullptr;
    QComboBox* m_calendars = nullptr;
    QLabel* m_messagesDatabase = nullptr;
    bool m_reloading = false;
};
