/*
 * Builds one person's page on top of ContactDetailModel and keeps it in step with the store. The
 * constructor lays out the header, the texts card, the When, Message and Gift ideas sections and
 * the actions card once. reload() then fills every widget from the model, both at construction and
 * on every AppStore::changed, and closes the page once the person is gone. Controls write straight
 * into the model, and the store change they cause comes back through reload. reload sets the
 * toggle and the phone list with their signals blocked, and leaves editors alone when they echo or
 * hold text, so no write loops back. Confirming a send and changing the birthday open windows that
 * are children of the page.
 */
#include "screens/birthdays/ContactDetailView.h"

#include "platform/ContinueIn.h"

#include "ui-kit/ActionRow.h"
#include "ui-kit/LocaleText.h"

#include "ui-kit/NavigationStack.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "ui-kit/PageHeader.h"
#include "screens/birthdays/BirthdayEntrySheet.h"
#include "screens/birthdays/SymbolLine.h"
#include "store/AppStore.h"
#include "ui-kit/Avatar.h"
#include "ui-kit/Card.h"
#include "ui-kit/CardHeader.h"
#include "ui-kit/CountdownPill.h"
#include "ui-kit/DateTimeCommit.h"
#include "ui-kit/TimeField.h"
#include "ui-kit/Divider.h"
#include "ui-kit/MessageBubble.h"
#include "ui-kit/MessageCommit.h"
#include "ui-kit/SegmentedControl.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/TokenChips.h"
#include "ui-kit/Typography.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

using Style = OnboardingViewStyle;
using TextStyle = Typography::Style;

namespace {

// A card that opens with the choice between the standard and the person's own; own(true) runs when the
// person's own is picked.
enum Choice { standardChoice, ownChoice };

// Segment ids are the Choice values, and the chosen signal turns them into a bool that is true for
// the own segment. Object names are the name with "default" or "custom" in front, so "Time" gives
// "defaultTime" and "customTime".
Card* choiceCard(SegmentedControl* choice, const QString& standard, const QString& own, const QString& name,
                 QObject* owner, const std::function<void(bool)>& choose)
{
    choice->setObjectName(name);
    choice->addSegment(standard, standardChoice)->setObjectName(QStringLiteral("default") + name);
    choice->addSegment(own, ownChoice)->setObjectName(QStringLiteral("custom") + name);
    QObject::connect(choice, &SegmentedControl::chosen, owner, [choose](int id) { choose(id == ownChoice); });
    auto* card = new Card(16);
    card->addWidget(choice);
    return card;
}

// One of the page's actions, as a row of its card.
ActionRow* actionRow(const QString& title, const QString& symbol, const QString& objectName)
{
    auto* row = new ActionRow(title, symbol);
    row->setObjectName(objectName);
    return row;
}

QWidget* section(const QString& title, Card* card)
{
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new CardHeader(title));
    layout->addWidget(card);
    return block;
}

// Keeps an editor's text in step with the store without moving the cursor when the store only echoes
// what was typed.
void showText(QPlainTextEdit* editor, const QString& text)
{
    // Returning when the text already matches leaves the cursor where the user is typing, and an
    // editor that holds edits keeps its unsaved text over the stored one. Blocking signals stops
    // setPlainText from firing textChanged and writing the text back.
    if (editor->toPlainText() == text || MessageCommit::isHolding(editor))
        return;
    const QSignalBlocker block(editor);
    editor->setPlainText(text);
}

} // namespace

ContactDetailView::ContactDetailView(AppStore& store, const QString& contactID, QWidget* parent)
    : ContactDetailView(store, contactID, {}, parent)
{
}

ContactDetailView::ContactDetailView(AppStore& store, const QString& contactID, ContactDetailModel::SendNow send,
                                     QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_model(store, contactID, std::move(send))
{
    setObjectName(QStringLiteral("contactDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The name stands large under the avatar; the header carries only the way back.
    outer->addWidget(new PageHeader(QString(), this));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(20, 20, 20, 20);
    auto* column = new QWidget;
    // Caps the column width on wide windows; Style::centred then places it in the middle.
    column->setMaximumWidth(maximumColumnWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(18);
    columnLayout->addWidget(buildHeader());
    columnLayout->addWidget(buildTextsCard());
    columnLayout->addWidget(buildSections());
    columnLayout->addWidget(buildActionsCard());
    contentLayout->addLayout(Style::centred(column));
    contentLayout->addStretch(1);
    scroll->setWidget(content);

    connect(&m_store, &AppStore::changed, this, &ContactDetailView::reload);
    Style::refresh(this);
    // The first fill. If the person is already gone, closePage finds no stack yet and only hides
    // the page; showEvent closes it once it is pushed.
    reload();
}

QWidget* ContactDetailView::buildHeader()
{
    auto* header = new QWidget;
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(10);
    m_avatar = new Avatar(QString(), 92);
    layout->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_name = Style::text(QString(), Typography::font(TextStyle::title, QFont::Bold), Style::Tint::primary, Qt::AlignCenter);
    m_name->setObjectName(QStringLiteral("name"));
    layout->addWidget(m_name);
    m_dateLine = Style::text(QString(), Typography::font(TextStyle::subheadline), Style::Tint::secondary, Qt::AlignCenter);
    m_dateLine->setObjectName(QStringLiteral("dateLine"));
    layout->addWidget(m_dateLine);
    m_pill = new CountdownPill;
    layout->addWidget(m_pill, 0, Qt::AlignHCenter);
    return header;
}

QWidget* ContactDetailView::buildTextsCard()
{
    auto* card = new Card(16);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    QLabel* title = Style::text(QStringLiteral("Send a birthday text"), Typography::font(TextStyle::headline));
    labels->addWidget(title);
    m_status = Style::text(QString(), Typography::font(TextStyle::subheadline), Style::Tint::secondary);
    m_status->setObjectName(QStringLiteral("status"));
    labels->addWidget(m_status);
    row->addLayout(labels, 1);
    m_toggle = new QCheckBox;
    m_toggle->setObjectName(QStringLiteral("sendToggle"));
    m_toggle->setAccessibleName(QStringLiteral("Send a birthday text"));
    // The title's mnemonic moves focus to the switch.
    title->setBuddy(m_toggle);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    card->addLayout(row);
    // Only user clicks reach this, because reload blocks the toggle's signals while it shows the
    // stored state.
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) { m_model.setEnabled(on); });

    m_phonePicker = new QWidget;
    auto* picker = new QVBoxLayout(m_phonePicker);
    picker->setContentsMargins(0, 0, 0, 0);
    picker->setSpacing(Card::spacing);
    picker->addWidget(new Divider);
    auto* pickerRow = new QHBoxLayout;
    QLabel* sendTo = Style::text(QStringLiteral("Send to"), Typography::font(TextStyle::body), Style::Tint::primary,
                                 Qt::AlignLeading | Qt::AlignVCenter, false);
    m_phones = new QComboBox;
    m_phones->setObjectName(QStringLiteral("sendTo"));
    // The width follows a minimum of 12 characters, not the longest entry.
    m_phones->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_phones->setMinimumContentsLength(12);
    sendTo->setBuddy(m_phones);
    pickerRow->addWidget(sendTo);
    pickerRow->addWidget(m_phones, 1);
    picker->addLayout(pickerRow);
    card->addWidget(m_phonePicker);
    // activated fires only on a user's pick, not on the setCurrentIndex in reloadPhones. Each
    // item's data holds the bare number that choosePhone expects.
    connect(m_phones, &QComboBox::activated, this, [this](int index) {
        m_model.choosePhone(m_phones->itemData(index).toString());
    });

    m_noPhone = new SymbolLine(QStringLiteral("exclamationmark.triangle.fill"), Style::Tint::orange,
                               Typography::font(TextStyle::subheadline),
                               QStringLiteral("This contact has no phone number. Add one to their card in your address book."));
    card->addWidget(m_noPhone);
    return card;
}

QWidget* ContactDetailView::buildSections()
{
    m_sections = new QWidget;
    auto* layout = new QVBoxLayout(m_sections);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    // When.
    m_timeChoice = new SegmentedControl;
    // The default segment's title includes the default time. reload sets it again, since that time
    // can change in the settings.
    Card* when = choiceCard(m_timeChoice, m_model.defaultTimeTitle(), QStringLiteral("Custom time"), QStringLiteral("Time"),
                            this, [this](bool own) { m_model.useCustomTime(own); });
    m_sendAtRow = new QWidget;
    auto* sendAtRow = new QHBoxLayout(m_sendAtRow);
    sendAtRow->setContentsMargins(0, 0, 0, 0);
    QLabel* sendAtLabel = Style::text(QStringLiteral("Send at"), Typography::font(TextStyle::body), Style::Tint::primary,
                                      Qt::AlignLeading | Qt::AlignVCenter, false);
    m_sendAt = new TimeField;
    m_sendAt->setObjectName(QStringLiteral("sendAt"));
    m_sendAt->setLocale(m_store.calendar().locale());
    sendAtLabel->setBuddy(m_sendAt);
    sendAtRow->addWidget(sendAtLabel);
    sendAtRow->addStretch(1);
    sendAtRow->addWidget(m_sendAt);
    m_sendAtRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    when->addWidget(m_sendAtRow);
    // A picked time is written only when it differs from the stored own time, so showing the
    // stored time back does not write it again.
    DateTimeCommit::attach(m_sendAt, [this](const QTime& picked) {
        const SendTime time{picked.hour(), picked.minute()};
        const std::optional<BirthdayContact> person = m_model.person();
        if (person && !(m_model.customTime(*person) == time))
            m_model.setCustomTime(time);
    });
    layout->addWidget(section(QStringLiteral("When"), when));

    // Message.
    m_messageChoice = new SegmentedControl;
    Card* message = choiceCard(m_messageChoice, QStringLiteral("Default message"), QStringLiteral("Custom message"),
                               QStringLiteral("Message"), this, [this](bool own) { m_model.useCustomMessage(own); });
    m_message = new QPlainTextEdit;
    m_message->setObjectName(QStringLiteral("messageEditor"));
    m_message->setAccessibleName(QStringLiteral("Message"));
    m_message->setFixedHeight(100);
    m_message->setFont(Typography::font(TextStyle::body));
    m_message->setTabChangesFocus(true);
    message->addWidget(m_message);
    // The first function decides whether the editor holds typed text until the edit ends, which it
    // does only while today's text could still go out. The second writes the text.
    MessageCommit::attach(m_message, [this] {
        const std::optional<BirthdayContact> person = m_model.person();
        return person && m_model.holdsMessageEdits(*person);
    }, [this](const QString& text) { m_model.setCustomMessage(text); });
    m_chips = new TokenChips(m_message);
    message->addWidget(m_chips);
    message->addWidget(Style::text(QStringLiteral("Preview"), Typography::font(TextStyle::caption), Style::Tint::secondary));
    m_preview = new MessageBubble;
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    message->addWidget(m_preview);
    // The preview follows the typing also while the editor holds it back.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        if (const std::optional<BirthdayContact> person = m_model.person(); person && MessageCommit::isHolding(m_message))
            m_preview->setText(m_model.previewText(*person, m_message->toPlainText()));
    });
    layout->addWidget(section(QStringLiteral("Message"), message));

    // Gift ideas.
    auto* gifts = new Card(16);
    m_note = new QPlainTextEdit;
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setAccessibleName(QStringLiteral("Gift ideas"));
    m_note->setPlaceholderText(QStringLiteral("Notes, gift ideas…"));
    m_note->setTabChangesFocus(true);
    m_note->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    gifts->addWidget(m_note);
    // Grows with its text from one line to five, then scrolls.
    const auto fitNote = [this] {
        // For a plain-text editor the document height is counted in lines, clamped here to 1
        // through 5. A note of 8 lines gets 5 line heights plus the margin and frame on both
        // sides, and the editor scrolls the rest.
        const int lines = qBound(1, int(m_note->document()->size().height()), 5);
        const int height = lines * m_note->fontMetrics().lineSpacing()
            + 2 * (int(m_note->document()->documentMargin()) + m_note->frameWidth()) + 2;
        m_note->setFixedHeight(height);
    };
    connect(m_note->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, fitNote);
    fitNote();
    // Every keystroke writes the note; an emptied note is stored as absent.
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] { m_model.setNote(m_note->toPlainText()); });
    gifts->addWidget(Style::text(QStringLiteral("Shows in your heads-up reminder before the birthday (Settings)."),
                                 Typography::font(TextStyle::caption), Style::Tint::secondary));
    layout->addWidget(section(QStringLiteral("Gift ideas"), gifts));
    return m_sections;
}

QWidget* ContactDetailView::buildActionsCard()
{
    auto* card = new Card(16);
    m_sendNow = actionRow(QStringLiteral("Send this text now"), QStringLiteral("paperplane"), QStringLiteral("sendNow"));
    card->addWidget(m_sendNow);
    connect(m_sendNow, &ActionRow::clicked, this, &ContactDetailView::confirmSend);
    m_sendResult = Style::text(QString(), Typography::font(TextStyle::caption), Style::Tint::secondary);
    m_sendResult->setObjectName(QStringLiteral("sendResult"));
    // Selectable so an error message can be copied.
    m_sendResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->addWidget(m_sendResult);

    m_birthdayActions = new QWidget;
    auto* birthday = new QVBoxLayout(m_birthdayActions);
    birthday->setContentsMargins(0, 0, 0, 0);
    birthday->setSpacing(Card::spacing);
    birthday->addWidget(new Divider);
    m_change = actionRow(QStringLiteral("Change birthday"), QStringLiteral("calendar"), QStringLiteral("changeBirthday"));
    birthday->addWidget(m_change);
    m_removeDivider = new Divider;
    birthday->addWidget(m_removeDivider);
    m_remove = actionRow(QStringLiteral("Remove birthday"), QStringLiteral("trash"), QStringLiteral("removeBirthday"));
    m_remove->setDestructive(true);
    birthday->addWidget(m_remove);
    m_birthdayActions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->addWidget(m_birthdayActions);
    connect(m_change, &ActionRow::clicked, this, &ContactDetailView::changeBirthday);
    // Removing asks for no confirmation. The store change that follows runs reload, which hides
    // Remove once the kept birthday is gone.
    connect(m_remove, &ActionRow::clicked, this, [this] { m_model.removeBirthday(); });
    return card;
}

void ContactDetailView::reload()
{
    // The person left the birthday list, so the page closes instead of showing stale data.
    const std::optional<BirthdayContact> found = m_model.person();
    if (!found) {
        closePage();
        return;
    }
    const BirthdayContact& person = *found;

    m_avatar->setName(person.fullName);
    m_name->setText(person.fullName);
    m_dateLine->setText(m_model.dateLine(person));
    m_pill->setDays(int(m_model.daysUntilBirthday(person)));

    const bool enabled = m_model.isEnabled(person);
    {
        // Blocked so that showing the stored state does not call setEnabled.
        const QSignalBlocker block(m_toggle);
        m_toggle->setChecked(enabled);
    }
    m_status->setText(m_model.statusText(person));
    reloadPhones(person);

    // The When, Message and Gift ideas sections show only for people who get texts.
    m_sections->setVisible(enabled);
    m_timeChoice->setSegmentTitle(standardChoice, m_model.defaultTimeTitle());
    const std::optional<SendTime> customTime = m_model.customTime(person);
    m_timeChoice->setCurrent(customTime ? ownChoice : standardChoice);
    // The time field appears only while an own time is set.
    m_sendAtRow->setVisible(customTime.has_value());
    if (customTime)
        DateTimeCommit::show(m_sendAt, QTime(int(customTime->hour), int(customTime->minute)));
    const std::optional<QString> customMessage = m_model.customMessage(person);
    m_messageChoice->setCurrent(customMessage ? ownChoice : standardChoice);
    m_message->setVisible(customMessage.has_value());
    m_chips->setVisible(customMessage.has_value());
    if (customMessage)
        showText(m_message, *customMessage);
    // While the editor holds, the preview renders the editor's text, the same way the textChanged
    // handler does.
    m_preview->setText(MessageCommit::isHolding(m_message) ? m_model.previewText(person, m_message->toPlainText())
                                                           : m_model.previewText(person));
    showText(m_note, m_model.note(person));

    m_sendNow->setVisible(m_model.offersSendNow(person));
    // The button shows whenever there is a number, but is enabled only when the text would not be
    // empty.
    m_sendNow->setEnabled(m_model.canSendNow(person));
    m_sendResult->setText(m_model.sendResult().value_or(QString()));
    // The result line shows only after a send, and only while sending is offered.
    m_sendResult->setVisible(m_model.offersSendNow(person) && m_model.sendResult().has_value());
    m_birthdayActions->setVisible(m_model.canChangeBirthday(person));
    // Remove and its divider need a birthday the app keeps, while Change needs only a birthday
    // that can be changed.
    m_removeDivider->setVisible(m_model.canRemoveBirthday(person));
    m_remove->setVisible(m_model.canRemoveBirthday(person));
}

void ContactDetailView::reloadPhones(const BirthdayContact& person)
{
    const QList<ContactDetailModel::PhoneChoice> choices = m_model.phoneChoices(person);
    // The picker shows only with two or more numbers, and the warning only with none. With exactly
    // one number, neither shows.
    m_phonePicker->setVisible(choices.size() >= 2);
    m_noPhone->setVisible(choices.isEmpty());
    const QSignalBlocker block(m_phones);
    // The list is filled again only when a title or a number differs, so a store change that
    // leaves the numbers as they are does not rebuild it.
    bool same = m_phones->count() == choices.size();
    for (int i = 0; same && i < choices.size(); ++i)
        same = m_phones->itemText(i) == choices.at(i).title && m_phones->itemData(i).toString() == choices.at(i).number;
    if (!same) {
        m_phones->clear();
        for (const ContactDetailModel::PhoneChoice& choice : choices)
            m_phones->addItem(choice.title, choice.number);
    }
    // findData returns -1 when the chosen number is not listed, which leaves no item selected.
    m_phones->setCurrentIndex(m_phones->findData(m_model.chosenPhone(person).value_or(QString())));
}

void ContactDetailView::confirmSend()
{
    const std::optional<BirthdayContact> person = m_model.person();
    // Checked again, since the state may have changed after the button was last enabled.
    if (!person || !m_model.canSendNow(*person))
        return;
    const QString title = ContactDetailModel::confirmTitle(*person);
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("sendConfirmation"));
    // The dialog deletes itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(Style::text(title, Typography::font(TextStyle::headline)));
    QLabel* message = Style::text(m_model.sendNowText(*person), Typography::font(TextStyle::body));
    message->setObjectName(QStringLiteral("confirmationMessage"));
    layout->addWidget(message);
    if (const std::optional<QString> warning = m_model.sendNowWarning(*person)) {
        auto* line = new SymbolLine(QStringLiteral("exclamationmark.triangle.fill"), Style::Tint::orange,
                                    Typography::font(TextStyle::subheadline), *warning);
        line->setObjectName(QStringLiteral("alreadySentWarning"));
        layout->addWidget(line);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    buttons->addButton(QStringLiteral("Send"), QDialogButtonBox::AcceptRole);
    // A text that goes out can't be taken back: Return cancels, as in the other confirmations.
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setDefault(true);
    cancel->setFocus();
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // The send starts only on Send. reload runs after the outcome is stored, so the result line
    // appears.
    connect(dialog, &QDialog::accepted, this, [this] {
        continueIn(this, m_model.sendNow(), [this] { reload(); });
    });
    Style::refresh(dialog);
    // Window-modal and opened with open(), so this call returns at once.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void ContactDetailView::changeBirthday()
{
    const std::optional<BirthdayContact> person = m_model.person();
    // Nothing opens for someone who is gone or whose birthday can't be changed.
    if (!person || !m_model.canChangeBirthday(*person))
        return;
    // The sheet's save outlives nothing: the model goes with this page, and the sheet is its child.
    BirthdayEntrySheet::present(m_store, person->fullName, ContactDetailModel::sheetStart(*person),
                                [this](const LocalBirthday& birthday) { return m_model.changeBirthday(birthday); },
                                this);
}

void ContactDetailView::closePage()
{
    // closed is emitted only once, even when later store changes or showEvent call closePage
    // again.
    if (!m_closedSignalled) {
        m_closedSignalled = true;
        emit closed();
    }
    NavigationStack* stack = NavigationStack::of(this);
    if (!stack) {
        // Not on a stack yet: showEvent closes the page once it is pushed.
        hide();
        return;
    }
    // Set only once a stack is found, so a second call cannot pop or remove the page again while
    // the first is pending.
    if (m_closing)
        return;
    m_closing = true;
    // The top page is popped. A page with others above it is taken out of the stack and deleted
    // later.
    if (stack->top() == this) {
        stack->pop();
    } else {
        stack->removeWidget(this);
        deleteLater();
    }
}

void ContactDetailView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The palette is followed after the base class has handled the event.
    Style::followPalette(this, event);
}

void ContactDetailView::showEvent(QShowEvent* event)
{
    // The base class runs first. The close below is queued, so the stack is not changed during
    // this page's own show event.
    QWidget::showEvent(event);
    // A person who went between the pick and the push: leave again at once.
    if (!m_model.person())
        QMetaObject::invokeMethod(this, &ContactDetailView::closePage, Qt::QueuedConnection);
}

