/*
 * Runs the "Privacy & Security" window and the one-off consent questions. Each of the three boxes
 * holds the consent statuses as int item data: a user's pick is written to PrivacyConsents, and
 * the consents' changed signal triggers reload, which selects what is stored again. A single
 * window is kept in a static QPointer, so open reuses it while it lives and builds a new one once
 * it is closed and deleted. askUser asks about one service in a modal box, and prompter wraps it
 * for PrivacyConsents with a parent that may disappear.
 */
#include "platform/PrivacyDialog.h"

#include "platform/MessagesDatabase.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Plain text keeps a translated string or a file path from being taken as rich text, and word wrap
// lets the long Messages note fit the form.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

template<typename Status>
void selectStatus(QComboBox* box, Status status)
{
    // The enum is looked up by its int data, not by position. A status with no item gives index
    // -1, which leaves the box with nothing selected.
    const int index = box->findData(static_cast<int>(status));
    box->setCurrentIndex(index);
}

template<typename Status>
Status selectedStatus(const QComboBox* box)
{
    // Only called from activated handlers, after the user picked an item, so currentData holds one
    // of the ints added above.
    return static_cast<Status>(box->currentData().toInt());
}
}

PrivacyDialog::PrivacyDialog(PrivacyConsents& consents, QWidget* parent)
    : QDialog(parent)
    , m_consents(consents)
{
    setWindowTitle(tr("Privacy & Security"));

    m_contacts = new QComboBox(this);
    // Item order is free because selectStatus looks items up by data, not by index.
    m_contacts->addItem(tr("Ask when needed"), int(ContactsAuthorization::notDetermined));
    m_contacts->addItem(tr("Allowed"), int(ContactsAuthorization::authorized));
    m_contacts->addItem(tr("Not allowed"), int(ContactsAuthorization::denied));
    m_contacts->addItem(tr("Restricted"), int(ContactsAuthorization::restricted));
    m_contacts->setAccessibleName(tr("Contacts"));

    m_automation = new QComboBox(this);
    m_automation->addItem(tr("Ask when needed"), int(AutomationAuthorization::notDetermined));
    m_automation->addItem(tr("Allowed"), int(AutomationAuthorization::authorized));
    m_automation->addItem(tr("Not allowed"), int(AutomationAuthorization::denied));
    m_automation->setAccessibleName(tr("Sending texts"));

    m_calendars = new QComboBox(this);
    m_calendars->addItem(tr("Ask when needed"), int(CalendarAuthorization::notDetermined));
    m_calendars->addItem(tr("Full Access"), int(CalendarAuthorization::fullAccess));
    m_calendars->addItem(tr("Not allowed"), int(CalendarAuthorization::denied));
    m_calendars->setAccessibleName(tr("Calendars"));

    auto* form = new QFormLayout;
    form->addRow(plainLabel(tr("Contacts"), this), m_contacts);
    form->addRow(plainLabel(tr("Sending texts"), this), m_automation);
    form->addRow(plainLabel(tr("Calendars"), this), m_calendars);
    // Reading the Messages database needs no consent here, only a file the app can open.
    m_messagesDatabase = plainLabel(tr("Away Mode reads the texts your phone receives from %1 on this computer. "
                                       "Quellory can answer them while the file exists and your user can read it.")
                                        .arg(MessagesDatabase::defaultPath()),
                                    this);
    // Selectable so the user can copy the database path shown in the text.
    m_messagesDatabase->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(plainLabel(tr("Received texts"), this), m_messagesDatabase);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role. Through reject the dialog closes, and when open made it,
    // WA_DeleteOnClose deletes it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(tr("Choose what Quellory may use."), this));
    layout->addLayout(form);
    layout->addWidget(buttons);

    // activated fires only on user interaction, not on setCurrentIndex. The m_reloading check also
    // keeps reload's own selections from being written back as choices.
    connect(m_contacts, &QComboBox::activated, this, [this] {
        if (!m_reloading)
            m_consents.setContactsStatus(selectedStatus<ContactsAuthorization>(m_contacts));
    });
    connect(m_automation, &QComboBox::activated, this, [this] {
        if (!m_reloading)
            m_consents.setMessagesAutomationStatus(selectedStatus<AutomationAuthorization>(m_automation));
    });
    connect(m_calendars, &QComboBox::activated, this, [this] {
        if (!m_reloading)
            m_consents.setCalendarsStatus(selectedStatus<CalendarAuthorization>(m_calendars));
    });
    // Every setter is followed by this reload. If a write did not take, the box snaps back to the
    // stored value instead of showing the unsaved choice.
    connect(&m_consents, &PrivacyConsents::changed, this, &PrivacyDialog::reload);
    // Fills the boxes before the dialog is first shown, so nothing starts unselected.
    reload();
}

// Shows what is stored now, also after a write that failed or a change made elsewhere.
void PrivacyDialog::reload()
{
    // Raised for the whole reload so the three selections count as display, not as user choices.
    m_reloading = true;
    selectStatus(m_contacts, m_consents.contactsStatus());
    selectStatus(m_automation, m_consents.messagesAutomationStatus());
    selectStatus(m_calendars, m_consents.calendarsStatus());
    m_reloading = false;
}

void PrivacyDialog::showSection(Section section)
{
    // Reloads first, since a reused dialog may show values changed elsewhere since it was last
    // shown.
    reload();
    switch (section) {
    case Section::contacts: m_contacts->setFocus(); break;
    case Section::automation: m_automation->setFocus(); break;
    case Section::calendars: m_calendars->setFocus(); break;
    // This section has no switch, so focus goes to the read-only database note instead.
    case Section::fullDiskAccess: m_messagesDatabase->setFocus(); break;
    }
}

namespace {
QPointer<PrivacyDialog>& theDialog()
{
    // Function-local static: built on first use, and the QPointer turns null once the dialog is
    // deleted.
    static QPointer<PrivacyDialog> dialog;
    return dialog;
}
} // namespace

PrivacyDialog* PrivacyDialog::current()
{
    return theDialog();
}

PrivacyDialog* PrivacyDialog::open(Section section, QWidget* parent)
{
    QPointer<PrivacyDialog>& dialog = theDialog();
    // parent is used only when the dialog is created; a dialog that already exists keeps its first
    // parent.
    if (!dialog) {
        dialog = new PrivacyDialog(PrivacyConsents::shared(), parent);
        // Closing deletes the dialog and clears the QPointer, so the next open builds a fresh one.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->showSection(section);
    return dialog;
}

bool PrivacyDialog::askUser(PrivacyConsents::Service service, QWidget* parent)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(tr("Privacy & Security"));
    box.setTextFormat(Qt::PlainText);
    // Only calendars relabel the allow button; contacts and texts use "OK".
    QString allowText = tr("OK");
    switch (service) {
    case PrivacyConsents::Service::contacts:
        box.setText(tr("“Quellory” would like to access your contacts."));
        break;
    case PrivacyConsents::Service::messagesAutomation:
        box.setText(tr("“Quellory” would like to send texts."));
        box.setInformativeText(tr("Texts go out through the phone you paired in KDE Connect; without a phone they are "
                                  "kept on this computer."));
        break;
    case PrivacyConsents::Service::calendars:
        box.setText(tr("“Quellory” would like full access to your calendars."));
        allowText = tr("Allow Full Access");
        break;
    }
    QPushButton* deny = box.addButton(tr("Don’t Allow"), QMessageBox::RejectRole);
    QPushButton* allow = box.addButton(allowText, QMessageBox::AcceptRole);
    // Escape presses Don't Allow, so only an explicit click on the allow button returns true.
    box.setEscapeButton(deny);
    box.setDefaultButton(allow);
    box.exec();
    return box.clickedButton() == allow;
}

PrivacyConsents::Prompter PrivacyDialog::prompter(QWidget* parent)
{
    // If the parent is deleted before the prompter runs, data() yields null and the box opens
    // without a parent instead of on a dangling pointer.
    QPointer<QWidget> guardedParent(parent);
    return [guardedParent](PrivacyConsents::Service service) { return askUser(service, guardedParent.data()); };
}
