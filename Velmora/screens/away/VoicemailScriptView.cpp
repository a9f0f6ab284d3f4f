/*
 * Builds a voicemail greeting from the user's name and the last day in Away Mode's settings, shows
 * it in a grouped form with recording instructions, and copies it to the clipboard on request. The
 * name is kept in UserDefaults under nameKey and written on every user edit, while the trip's end
 * is read from AwayMode each time the greeting is built. refresh redraws the greeting and the Copy
 * button on edits, copies, AwayMode::changed and each show. m_copied keeps the button reading
 * "Copied" until the name is edited again.
 */
#include "screens/away/VoicemailScriptView.h"

#include "ui-kit/NavigationStack.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "away/AwayMode.h"
#include "model/Calendar.h"
#include "platform/UserDefaults.h"
#include "ui-kit/FormSection.h"
#include "ui-kit/GroupedForm.h"
#include "ui-kit/Symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QString VoicemailScriptView::greeting(const QString& name, const QDateTime& lastDay, const Calendar& calendar)
{
    QString text = QStringLiteral("Hi");
    if (!name.isEmpty())
        text += QStringLiteral(", this is ") + name;
    text += QStringLiteral(". I'm away until ") + calendar.formatted(lastDay, QStringLiteral("EEEEMMMMd"));
    text += QStringLiteral(" and checking messages only now and then. Please leave your name, number and a short "
                           "message, and I'll call you back when I return. If it's urgent, send me a text. Thanks!");
    return text;
}

VoicemailScriptView::VoicemailScriptView(AwayMode& away, UserDefaults* defaults, QWidget* parent)
    : QWidget(parent)
    , m_away(away)
    , m_defaults(defaults ? *defaults : UserDefaults::standard())
    , m_form(new GroupedForm(QStringLiteral("Voicemail Greeting")))
    , m_name(new QLineEdit)
    , m_greeting(GroupedForm::label(QString(), Typography::Style::title3, GroupedForm::Tone::primary, true))
    , m_copy(OnboardingViewStyle::prominentButton(QStringLiteral("Copy"), Typography::font(Typography::Style::body)))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    FormSection* script = m_form->addSection();
    m_name->setObjectName(QStringLiteral("voicemailName"));
    m_name->setPlaceholderText(QStringLiteral("Your name (optional)"));
    // The stored name, or empty when none is stored; setText does not emit textEdited, so filling
    // the field writes nothing back.
    m_name->setText(m_defaults.string(QString::fromLatin1(nameKey)).value_or(QString()));
    script->addRow(m_name);
    m_greeting->setObjectName(QStringLiteral("greeting"));
    m_greeting->setTextInteractionFlags(Qt::TextSelectableByMouse);
    script->addRow(m_greeting);
    m_copy->setObjectName(QStringLiteral("copy"));
    script->addRow(m_copy);

    FormSection* record = m_form->addSection(QStringLiteral("Record it"));
    record->addRow(GroupedForm::label(QStringLiteral("On your phone, open your voicemail (in the Phone app, or call "
                                                     "your voicemail number), choose a custom greeting, record it "
                                                     "and read the script. Switch back to the default greeting "
                                                     "when you're home."),
                                      Typography::Style::body, GroupedForm::Tone::primary, true));
    record->addRow(GroupedForm::label(QStringLiteral("Calls you don't answer go to voicemail, so callers will hear "
                                                     "this."),
                                      Typography::Style::footnote, GroupedForm::Tone::secondary, true));

    // textEdited comes only from the user's typing, so each edit saves the name, drops the
    // "Copied" state and rebuilds the greeting.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& name) {
        m_defaults.setString(QString::fromLatin1(nameKey), name);
        m_copied = false;
        refresh();
    });
    connect(m_copy, &QPushButton::clicked, this, &VoicemailScriptView::copy);
    // The trip's end date lives in the settings, so a changed date redraws the greeting.
    connect(&m_away, &AwayMode::changed, this, &VoicemailScriptView::refresh);
    refresh();
}

QString VoicemailScriptView::greeting() const
{
    // Uses the field's current text rather than the stored value, and the settings' end as the
    // last day.
    return greeting(m_name->text(), m_away.settings().end, Calendar::current());
}

void VoicemailScriptView::copy()
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(greeting());
    // The button reads "Copied" with a checkmark until the name is next edited; a refresh from
    // AwayMode keeps that state.
    m_copied = true;
    refresh();
}

void VoicemailScriptView::refresh()
{
    m_greeting->setText(greeting());
    m_copy->setText(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    m_copy->setIcon(Symbols::icon(m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), Qt::white));
}

void VoicemailScriptView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Redraws on each show, so the greeting reflects the current calendar and settings whenever
    // the view comes back into sight.
    refresh();
}
