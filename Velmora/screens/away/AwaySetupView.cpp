#include "screens/away/AwaySetupView.h"

#include "ui-kit/NavigationStack.h"
#include "away/AwayMode.h"
#include "platform/MessagesDatabase.h"
#include "ui-kit/NumberedRow.h"
#include "screens/away/VoicemailScriptView.h"
#include "screens/away/WorkEmailCard.h"
#include "ui-kit/Card.h"
#include "ui-kit/CardHeader.h"
#include "ui-kit/FormSection.h"
#include "ui-kit/GroupedForm.h"
#include "ui-kit/NavigationRow.h"
#include "ui-kit/Symbols.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* note(const QString& text)
{
    return GroupedForm::label(text, Typography::Style::footnote, GroupedForm::Tone::secondary, true);
}

QWidget* numberedRows(const QStringList& steps)
{
    auto* rows = new QWidget;
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (qsizetype i = 0; i < steps.size(); ++i)
        layout->addWidget(new NumberedRow(int(i) + 1, steps[i]));
    return rows;
}

} // namespace

QString AwaySetupView::replyTitle(bool macReplies)
{
    return macReplies ? QStringLiteral("Step 2 · Let this computer reply") : QStringLiteral("Step 2 · Reply automatically");
}

QStringList AwaySetupView::replySteps(bool macReplies)
{
    if (macReplies)
        return {QStringLiteral("On this computer, open Quellory ▸ Away Mode and choose “This computer” to send replies."),
                QStringLiteral("Make sure Quellory can read the Messages database at ") + MessagesDatabase::defaultPath() +
                    QStringLiteral(" (Away Mode shows whether it can) so it sees new texts."),
                QStringLiteral("Make sure this computer sends texts (Settings ▸ Sending), and that your texts reach "
                               "its Messages database while you're away.")};
    return {QStringLiteral("In Shortcuts, tap Automation, then + and Message."),
            QStringLiteral("Sender: Any. Choose Run Immediately, then tap Next."),
            QStringLiteral("Tap New Blank Automation and add “Vacation Reply” (from Quellory). Set Sender to Shortcut "
                           "Input ▸ Sender, and Message to Shortcut Input ▸ Message."),
            QStringLiteral("Add “If”. Set it to: Vacation Reply ▸ has any value."),
            QStringLiteral("Inside the If, add “Send Message”. Message: Vacation Reply. Recipient: Shortcut Input ▸ "
                           "Sender. Tap Done.")};
}

QString AwaySetupView::replyNote(bool macReplies)
{
    if (macReplies)
        return QStringLiteral("Leave this computer on while you're away. Quellory replies within about 20 seconds.");
    return QStringLiteral("The automation runs for every text, but Vacation Reply only answers when you're away, your "
                          "Vacation Focus is on, and the person should get a reply. The rest of the time it does "
                          "nothing.");
}

AwaySetupView::AwaySetupView(AwayMode& away, WorkEmailModel::Detect detect, UserDefaults* defaults, QWidget* parent)
    : QWidget(parent), m_away(away), m_defaults(defaults)
{
    auto* form = new GroupedForm(QStringLiteral("Away Mode Setup"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Done"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("done"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(form, 1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &AwaySetupView::done);

    FormSection* intro = form->addSection();
    intro->card()->hide();
    intro->setFooter(QStringLiteral("Do this once. After that, just set your dates and turn on your Vacation Focus "
                                    "when you leave."));

    FormSection* focus = form->addSection(QStringLiteral("Step 1 · Make a Vacation Focus"));
    focus->addRow(numberedRows(
        {QStringLiteral("On this computer your Vacation Focus is Quellory's “Away Mode” switch. Turn it on when you "
                        "leave, in a terminal: quellory-shortcuts run \"Away Mode\" awayReplies=true"),
         QStringLiteral("Turn it off when you're back: quellory-shortcuts run \"Away Mode\" awayReplies=false"),
         QStringLiteral("To use a key instead, bind these two commands to keyboard shortcuts in your desktop's "
                        "settings (for example Settings ▸ Keyboard ▸ Custom Shortcuts).")}));
    focus->addRow(note(QStringLiteral("Your other computers that share Quellory's folder see the Focus turn on and off "
                                      "with your Away Mode settings; there is nothing more to share.")));

    m_reply = form->addSection();

    FormSection* mail = form->addSection(QStringLiteral("Step 3 · Quiet your work email"));
    mail->card()->hide();
    mail->layout()->addWidget(new WorkEmailCard(away, std::move(detect)));

    FormSection* voicemail = form->addSection(QStringLiteral("Step 4 · Your voicemail"));
    voicemail->addRow(GroupedForm::label(QStringLiteral("Apps can't change what your voicemail or Call Screening says, "
                                                        "so record a short away greeting yourself."),
                                         Typography::Style::subheadline, GroupedForm::Tone::primary, true));
    auto* script = new NavigationRow(QStringLiteral("Get a greeting script"));
    script->setObjectName(QStringLiteral("greetingScript"));
    script->setIcon(Symbols::icon(QStringLiteral("recordingtape")));
    voicemail->addRow(script);
    connect(script, &NavigationRow::clicked, this, [this] {
        if (NavigationStack* stack = NavigationStack::of(this))
            stack->push(new VoicemailScriptView(m_away, m_defaults));
    });

    connect(&m_away, &AwayMode::changed, this, &AwaySetupView::refresh);
    refresh();
}

void AwaySetupView::refresh()
{
    const bool mac = m_away.settings().sender == AwaySender::mac;
    m_reply->setHeader(replyTitle(mac));
    delete m_replyRows;
    delete m_replyNote;
    m_replyRows = numberedRows(replySteps(mac));
    m_replyNote = note(replyNote(mac));
    m_reply->addRow(m_replyRows);
    m_reply->addRow(m_replyNote);
}
