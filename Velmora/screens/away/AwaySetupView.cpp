/*
 * Builds the one-time Away Mode setup guide as a form with four numbered sections and a Done
 * button that emits done(). Steps 1, 3 and 4 are built once in the constructor. Step 2 is an empty
 * section that refresh() fills from the static replyTitle, replySteps and replyNote texts, chosen
 * by whether AwayMode's sender is this computer. Because refresh() is connected to
 * AwayMode::changed, switching the sender elsewhere rewrites step 2 while the guide is open.
 */
#include "screens/away/AwaySetupView.h"

#include "ui-kit/NavigationStack.h"
#include "away/AwayMode.h"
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

// Secondary-toned footnote label; the trailing true is passed the same way for every label in this
// guide.
QLabel* note(const QString& text)
{
    return GroupedForm::label(text, Typography::Style::footnote, GroupedForm::Tone::secondary, true);
}

// Stacks the given steps under one zero-margin container, numbered from 1 in list order, so three
// strings become rows 1, 2 and 3.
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

// The only difference between the two titles is who sends: this computer, or the user's script.
QString AwaySetupView::replyTitle(bool macReplies)
{
    return macReplies ? QStringLiteral("Step 2 · Let this computer reply") : QStringLiteral("Step 2 · Reply from your own script");
}

QStringList AwaySetupView::replySteps(bool macReplies)
{
    // The three steps for this computer cover choosing it as sender, pairing the phone so texts
    // arrive and replies leave through it, and granting the access needed to read new messages.
    if (macReplies)
        return {QStringLiteral("On this computer, open Quellory ▸ Away Mode and choose “This computer” to send replies."),
                QStringLiteral("Pair your phone with this computer in KDE Connect and choose it in Settings ▸ Sending ▸ "
                               "Phone, so the texts you get reach Quellory and the replies go out through it."),
                QStringLiteral("Check that Away Mode says Quellory can read new messages; if not, open Quellory ▸ "
                               "Privacy & Security.")};
    // Nothing on this computer runs such a script by itself: the user's own script asks for the reply and
    // sends it, so the steps name exactly what it runs.
    return {QStringLiteral("Choose “My own script” under Who sends the replies. Quellory then sends no replies itself."),
            QStringLiteral("For each text you get, have your script run: quellory-shortcuts run \"Vacation Reply\" "
                           "sender=\"<their number>\" message=\"<their text>\""),
            QStringLiteral("When that prints a reply, send it to their number, for example: kdeconnect-cli -d "
                           "<your phone's ID> --send-sms \"<the reply>\" --destination \"<their number>\""),
            QStringLiteral("When it prints nothing, send nothing.")};
}

QString AwaySetupView::replyNote(bool macReplies)
{
    // The note differs with the sender: for this computer it asks the user to keep it running, and
    // for a script it explains why the script often prints nothing.
    if (macReplies)
        return QStringLiteral("Leave this computer on while you're away. Quellory replies within about 20 seconds.");
    return QStringLiteral("The script runs for every text, but Vacation Reply only answers when you're away, “I'm "
                          "away” is on, and the person should get a reply. The rest of the time it prints nothing.");
}

// The guide only reads AwayMode here; it passes detect to the work e-mail card and defaults to the
// voicemail page.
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
    // The intro section shows only its footer, so its card is hidden.
    intro->card()->hide();
    intro->setFooter(QStringLiteral("Do this once. After that, just set your dates and turn on “I'm away” when you "
                                    "leave."));

    FormSection* focus = form->addSection(QStringLiteral("Step 1 · Your “I'm away” switch"));
    focus->addRow(numberedRows(
        {QStringLiteral("On the Away Mode screen, turn Away Mode on and set the first and last day of your trip."),
         QStringLiteral("When you leave, turn on “I'm away” (under Dates). Replies go out only while it's on."),
         QStringLiteral("Turn it off when you're back.")}));
    focus->addRow(note(QStringLiteral("Your other computers that share Quellory's folder see “I'm away” turn on and off "
                                      "too.")));

    // Placeholder for step 2, created here so it sits between steps 1 and 3; refresh() sets its
    // header and rows.
    m_reply = form->addSection();

    FormSection* mail = form->addSection(QStringLiteral("Step 3 · Quiet your work email"));
    // The work e-mail card brings its own card look, so the section's card is hidden and the card
    // goes straight into the layout.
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
    // The voicemail page opens only when the guide sits inside a NavigationStack; with none, the
    // click does nothing.
    connect(script, &NavigationRow::clicked, this, [this] {
        if (NavigationStack* stack = NavigationStack::of(this))
            stack->push(new VoicemailScriptView(m_away, m_defaults));
    });

    connect(&m_away, &AwayMode::changed, this, &AwaySetupView::refresh);
    // Must come after m_reply is created, since refresh() writes into it.
    refresh();
}

// Rebuilds step 2 for the current sender.
void AwaySetupView::refresh()
{
    const bool mac = m_away.settings().sender == AwaySender::mac;
    m_reply->setHeader(replyTitle(mac));
    // The old rows and note are deleted before new ones are added, so repeated changes never stack
    // duplicate steps. Both start as nullptr, and deleting nullptr on the first call does nothing.
    delete m_replyRows;
    delete m_replyNote;
    m_replyRows = numberedRows(replySteps(mac));
    m_replyNote = note(replyNote(mac));
    // The new widgets go to the end of the section, after nothing else, so their order stays steps
    // then note.
    m_reply->addRow(m_replyRows);
    m_reply->addRow(m_replyNote);
}
