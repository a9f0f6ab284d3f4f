/*
 * Shows and edits the birthday thank-you settings of Away Mode: a switch, a month and day picker,
 * the reply text and a note about the replying device. Each control writes its one field through
 * editSettings, which copies the settings, changes them and hands them back to AwayMode.
 * AwayMode::changed then runs refresh, which copies every field back into the controls. The
 * m_refreshing flag marks that copy-back, so signals the controls emit while being set are not
 * stored again as edits, and refresh cannot reenter itself.
 */
#include "screens/away/BirthdayThanksCard.h"

#include "away/AwayMode.h"
#include "ui-kit/GroupedForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// Copy, change, write back: every edit is one setSettings call, and the other fields keep their
// stored values.
void editSettings(AwayMode& away, const std::function<void(AwaySettings&)>& change)
{
    AwaySettings settings = away.settings();
    change(settings);
    away.setSettings(settings);
}

} // namespace

QStringList BirthdayThanksCard::monthNames(const QLocale& locale)
{
    QStringList names;
    // Months run 1 to 12, so index 0 is January; the month picker relies on index + 1 being the
    // month number.
    for (int month = 1; month <= 12; ++month)
        names.append(locale.standaloneMonthName(month, QLocale::ShortFormat));
    return names;
}

QString BirthdayThanksCard::deviceNote(bool macReplies)
{
    if (macReplies)
        return QStringLiteral("This computer replies through your phone, the same as Away Mode.");
    return QStringLiteral("Uses the same script as Away Mode (see Setup). Give Vacation Reply the text you got as "
                          "message=\"…\" so Quellory can see the words “happy birthday”.");
}

BirthdayThanksCard::BirthdayThanksCard(AwayMode& away, QWidget* parent)
    : QWidget(parent)
    , m_away(away)
    , m_enabled(new QCheckBox(QStringLiteral("Thank people on my birthday")))
    , m_details(new QWidget)
    , m_month(new QComboBox)
    , m_day(new QComboBox)
    , m_message(new QPlainTextEdit)
    , m_note(GroupedForm::label(QString(), Typography::Style::footnote, GroupedForm::Tone::secondary, true))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_enabled->setObjectName(QStringLiteral("thanksEnabled"));
    layout->addWidget(m_enabled);
    layout->addWidget(GroupedForm::label(QStringLiteral("When someone texts you “happy birthday” on your birthday, "
                                                      "Quellory replies once with your thank-you."),
                                       Typography::Style::footnote, GroupedForm::Tone::secondary, true));

    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(12);
    auto* birthday = new QHBoxLayout;
    birthday->addWidget(GroupedForm::label(QStringLiteral("My birthday"), Typography::Style::body), 1);
    m_month->setObjectName(QStringLiteral("birthMonth"));
    m_month->setAccessibleName(QStringLiteral("Month"));
    m_month->addItems(monthNames(QLocale()));
    m_day->setObjectName(QStringLiteral("birthDay"));
    m_day->setAccessibleName(QStringLiteral("Day"));
    // Index 0 holds day 1, and all 31 days are listed whatever the month.
    for (int day = 1; day <= 31; ++day)
        m_day->addItem(QString::number(day));
    birthday->addWidget(m_month);
    birthday->addWidget(m_day);
    details->addLayout(birthday);

    m_message->setObjectName(QStringLiteral("thanksMessage"));
    m_message->setPlaceholderText(QStringLiteral("Thank-you message"));
    m_message->setTabChangesFocus(true);
    // The box holds two to four lines of text: with 17-pixel line spacing it is 46 to 80 pixels
    // tall.
    const int line = m_message->fontMetrics().lineSpacing();
    m_message->setMinimumHeight(2 * line + 12);
    m_message->setMaximumHeight(4 * line + 12);
    details->addWidget(m_message);
    m_note->setObjectName(QStringLiteral("thanksNote"));
    details->addWidget(m_note);
    layout->addWidget(m_details);

    // setChecked in refresh also emits toggled; the m_refreshing check keeps that from being
    // stored again.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            editSettings(m_away, [on](AwaySettings& s) { s.setThanksEnabled(on); });
    });
    // activated is emitted only for a choice the user makes, not for setCurrentIndex in refresh,
    // so no m_refreshing check is needed here; choosing index 2 stores month 3.
    connect(m_month, &QComboBox::activated, this, [this](int index) {
        editSettings(m_away, [index](AwaySettings& s) { s.myBirthMonth = index + 1; });
    });
    connect(m_day, &QComboBox::activated, this, [this](int index) {
        editSettings(m_away, [index](AwaySettings& s) { s.myBirthDay = index + 1; });
    });
    // textChanged also fires when refresh calls setPlainText, hence the check.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_refreshing) {
            const QString text = m_message->toPlainText();
            editSettings(m_away, [&text](AwaySettings& s) { s.setThanksMessage(text); });
        }
    });
    connect(&m_away, &AwayMode::changed, this, &BirthdayThanksCard::refresh);
    // Fills the controls from the stored settings before the card is first shown.
    refresh();
}

void BirthdayThanksCard::refresh()
{
    // A settings write made while refreshing would emit changed again and land here; returning
    // ends that loop.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const AwaySettings& s = m_away.settings();
    m_enabled->setChecked(s.thanksEnabled());
    // The pickers, message and note stay hidden while thank-yous are off.
    m_details->setVisible(s.thanksEnabled());
    // Nothing is stored until an item is chosen; the pickers start at January and 1.
    m_month->setCurrentIndex(s.myBirthMonth && *s.myBirthMonth >= 1 && *s.myBirthMonth <= 12 ? int(*s.myBirthMonth) - 1 : 0);
    // The day follows the same mapping: a stored 15 selects index 14, and anything outside 1 to 31
    // selects day 1.
    m_day->setCurrentIndex(s.myBirthDay && *s.myBirthDay >= 1 && *s.myBirthDay <= 31 ? int(*s.myBirthDay) - 1 : 0);
    // Replacing the text while the user types would reset the cursor and undo history; since each
    // keystroke is stored first, the texts already match then and the box is left alone.
    if (m_message->toPlainText() != s.thanksMessage())
        m_message->setPlainText(s.thanksMessage());
    // The note follows the stored sender, so it changes when Away Mode's sender changes.
    m_note->setText(deviceNote(s.sender == AwaySender::mac));
    m_refreshing = false;
}
