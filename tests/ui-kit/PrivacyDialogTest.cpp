/*
 * Tests the privacy dialog against a PrivacyConsents store kept in a temporary home. The dialog's
 * combo boxes show and change the stored statuses, follow changes made to the store directly, and
 * label the rows and the database path in plain text. A second test swaps the store's prompter for
 * the dialog's and answers each modal question by queuing a click before the request that opens
 * the box. The two helpers stand in for the user: one picks a combo entry as a click would, the
 * other answers the next message box.
 */
#include "platform/PrivacyDialog.h"

#include "support/LayoutCheck.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void choose(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    // ASSERT here returns from this helper only, not from the test; the streamed text names the
    // entry that was missing.
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    // setCurrentIndex alone emits currentIndexChanged but not activated, which Qt sends only for
    // user picks, so the signal is emitted by hand to mimic a click.
    emit box->activated(index);
}

// Answers the next message box by pressing the button with the given text; records what it asked.
void answerNextMessageBox(const QString& buttonText, QString* question)
{
    // Queued with a zero delay, the lambda runs from the event loop of the modal box once it is
    // open, so it must be armed before the call that shows the box.
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        *question = box->text();
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        // Every button whose text matches is clicked; with no match none is, and the box stays
        // open.
        for (QAbstractButton* button : box->buttons())
            if (button->text() == buttonText)
                button->click();
    });
}

} // namespace

TEST(PrivacyDialog, ShowsAndSwitchesTheStoredConsents)
{
    TestHome home;
    PrivacyConsents consents(home.dataDir() + "/Velmora/privacy.json");
    // Set before the dialog exists, so the first check reads the value the dialog loaded when it
    // was built.
    consents.setContactsStatus(ContactsAuthorization::denied);
    PrivacyDialog dialog(consents);
    EXPECT_EQ(dialog.windowTitle(), "Privacy & Security");
    EXPECT_EQ(dialog.contactsBox()->currentText(), "Not allowed");
    EXPECT_EQ(dialog.automationBox()->currentText(), "Ask when needed");

    choose(dialog.contactsBox(), "Allowed");
    choose(dialog.automationBox(), "Not allowed");
    choose(dialog.calendarsBox(), "Full Access");
    EXPECT_EQ(consents.contactsStatus(), ContactsAuthorization::authorized);
    EXPECT_EQ(consents.messagesAutomationStatus(), AutomationAuthorization::denied);
    EXPECT_EQ(consents.calendarsStatus(), CalendarAuthorization::fullAccess);

    // A change made elsewhere in the app shows at once.
    consents.setCalendarsStatus(CalendarAuthorization::notDetermined);
    // No choose() here: the box updates from the store alone.
    EXPECT_EQ(dialog.calendarsBox()->currentText(), "Ask when needed");

    // The rows are named by what they allow here.
    QStringList rows;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        rows.append(label->text());
    EXPECT_TRUE(rows.contains("Sending texts"));
    EXPECT_TRUE(rows.contains("Received texts"));
    EXPECT_FALSE(rows.contains("Automation: Messages"));
    EXPECT_FALSE(rows.contains("Full Disk Access"));

    // Reading Messages is no consent: the dialog says which file Away Mode reads.
    EXPECT_TRUE(dialog.messagesDatabaseLabel()->text().contains(home.dataDir() + "/Velmora/Messages/chat.db"));
    EXPECT_EQ(dialog.messagesDatabaseLabel()->textFormat(), Qt::PlainText);
}

TEST(PrivacyDialog, ThePrompterStoresWhatTheUserAnswers)
{
    TestHome home;
    PrivacyConsents consents(home.dataDir() + "/Velmora/privacy.json");
    consents.setPrompter(PrivacyDialog::prompter());

    QString question;
    answerNextMessageBox("Don’t Allow", &question);
    EXPECT_FALSE(consents.requestContactsAccess());
    EXPECT_EQ(question, "“Quellory” would like to access your contacts.");
    EXPECT_EQ(consents.contactsStatus(), ContactsAuthorization::denied);

    answerNextMessageBox("Allow Full Access", &question);
    EXPECT_TRUE(consents.requestCalendarsFullAccess());
    EXPECT_EQ(consents.calendarsStatus(), CalendarAuthorization::fullAccess);

    // Sending asks about what happens on this computer, not about controlling another platform's app.
    answerNextMessageBox("OK", &question);
    EXPECT_TRUE(consents.requestMessagesAutomation());
    EXPECT_EQ(question, "“Quellory” would like to send texts.");
    EXPECT_EQ(consents.messagesAutomationStatus(), AutomationAuthorization::authorized);
}

TEST(PrivacyDialog, FitsAtTheSizeItOpensAt)
{
    TestHome home;
    PrivacyConsents consents(home.dataDir() + "/Velmora/privacy.json");
    PrivacyDialog dialog(consents);
    dialog.adjustSize();
    EXPECT_TRUE(LayoutCheck::fitsAt(&dialog, dialog.size()));
}
