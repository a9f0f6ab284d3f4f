/*
 * The settings page: a GroupedForm of sections whose controls write each change through
 * SettingsModel, while update reads every value back whenever the store changes. Switches are
 * refreshed under a QSignalBlocker so showing a stored value never writes it again. Services let a
 * caller supply the login item, phone link, calendar screen, feedback submitter and test sender;
 * empty ones fall back to the shared defaults. Sub-pages (phone, contact accounts, calendar,
 * feedback) are pushed onto the enclosing NavigationStack. The extra message versions are rows
 * rebuilt whenever their count changes, and a row just added gets focus and is scrolled into view.
 */
#include "screens/birthdays/SettingsView.h"
#include "ui-kit/LocaleText.h"

#include "ui-kit/NavigationStack.h"
#include "screens/birthdays/ContactAccountsView.h"
#include "screens/birthdays/FeedbackKitView.h"
#include "screens/birthdays/PhoneChooser.h"
#include "platform/PhoneLink.h"
#include "screens/family/FamilyRecordsSection.h"
#include "store/AppStore.h"
#include "ui-kit/ActionRow.h"
#include "ui-kit/Card.h"
#include "ui-kit/DateTimeCommit.h"
#include "ui-kit/TimeField.h"
#include "ui-kit/FormSection.h"
#include "ui-kit/GroupedForm.h"
#include "ui-kit/LayoutContent.h"
#include "ui-kit/MessageBubble.h"
#include "ui-kit/MessageCommit.h"
#include "ui-kit/NavigationRow.h"
#include "ui-kit/SegmentedControl.h"
#include "ui-kit/StoredText.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/TokenChips.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The default message's editor: a framed field of the person page's height, like every message field.
class MessageEditor : public QPlainTextEdit {
public:
    MessageEditor()
    {
        // A fixed 100-pixel height, matching the person page's message field.
        setFixedHeight(100);
        // Tab moves to the next control instead of typing a tab.
        setTabChangesFocus(true);
    }
};

// A version's text field: one line high, growing a line at a time as the text wraps.
class VersionField : public QPlainTextEdit {
public:
    VersionField()
    {
        setPlaceholderText(QStringLiteral("Another version"));
        setTabChangesFocus(true);
        // No scroll bar: fitHeight grows the field to show every line.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QPlainTextEdit::textChanged, this, &VersionField::fitHeight);
        fitHeight();
    }

protected:
    // A new width can rewrap the text, so the height is measured again.
    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight()
    {
        // The plain-text layout measures the document in lines, wrapped ones included.
        const int lines = qMax(1, int(document()->documentLayout()->documentSize().height()));
        const int height = lines * fontMetrics().lineSpacing() + 2 * int(document()->documentMargin())
            + 2 * frameWidth() + contentsMargins().top() + contentsMargins().bottom();
        // Only a real change resizes, so a resize event that leaves the height unchanged stops
        // here.
        if (height != this->height())
            setFixedHeight(height);
    }
};

// The switches are plain check boxes; the object name lets them be found by name.
QCheckBox* switchControl(const QString& objectName)
{
    auto* box = new QCheckBox;
    box->setObjectName(objectName);
    return box;
}

} // namespace

// Empty Services: every dependency takes its default.
SettingsView::SettingsView(AppStore& store, QWidget* parent) : SettingsView(store, Services{}, parent) {}

SettingsView::SettingsView(AppStore& store, Services services, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_services(std::move(services))
    , m_model(store, m_services.loginItem)
    , m_form(new GroupedForm(QStringLiteral("Settings")))
{
    setObjectName(QStringLiteral("settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    // Sections appear in call order. All of them must exist before update, which touches their
    // controls.
    buildMessageSection();
    buildHeadsUpSection();
    buildSendingSection();
    buildRecipientsSection();
    buildCalendarSection();
    buildFamilySection();
    buildAppearanceSection();
    buildMoreSection();

    // Filled once before the connection; after that every store change refreshes the whole page.
    update();
    connect(&m_store, &AppStore::changed, this, &SettingsView::update);
}

void SettingsView::buildMessageSection()
{
    m_messageSection = m_form->addSection(QStringLiteral("Birthday message"));

    m_sendTime = new TimeField;
    m_sendTime->setObjectName(QStringLiteral("sendTime"));
    // The view's locale decides how the time is shown.
    m_sendTime->setLocale(locale());
    DateTimeCommit::attach(m_sendTime, [this](const QTime& picked) { m_model.setSendTime(picked); });
    m_messageSection->addLabelledRow(QStringLiteral("Send at"), m_sendTime);

    auto* message = new QVBoxLayout;
    message->setSpacing(10);
    message->setContentsMargins(0, 4, 0, 4);
    message->addWidget(GroupedForm::label(QStringLiteral("Message"), Typography::Style::subheadline, GroupedForm::Tone::secondary));
    m_message = new MessageEditor;
    m_message->setObjectName(QStringLiteral("messageEditor"));
    m_message->setAccessibleName(QStringLiteral("Message"));
    // While someone's birthday is today the editor holds its typing until the edit ends; then the
    // text is written as the default message.
    MessageCommit::attach(m_message, [this] { return m_model.birthdayToday(); },
                          [this](const QString& text) { m_model.setDefaultMessage(text); });
    // The preview follows the typing also while the editor holds it back.
    connect(m_message, &QPlainTextEdit::textChanged, this,
            [this] { m_preview->setText(m_model.previewText(m_message->toPlainText())); });
    message->addWidget(m_message);
    // Chips insert placeholders into this editor.
    message->addWidget(new TokenChips(m_message));
    m_preview = new MessageBubble;
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setContentsMargins(0, 4, 0, 0);
    message->addWidget(m_preview);
    m_messageSection->addRow(message);

    m_versionRows = new QVBoxLayout;
    m_versionRows->setContentsMargins(0, 0, 0, 0);
    m_versionRows->setSpacing(Card::spacing);
    m_messageSection->addRow(m_versionRows);

    auto* add = new ActionRow(QStringLiteral("Add another version"), QStringLiteral("plus.circle"));
    add->setObjectName(QStringLiteral("addVersion"));
    // The expected count is recorded before the add: when the store's change rebuilds the rows, a
    // match shows the new row came from this button. Two versions plus a click expect 3.
    connect(add, &ActionRow::clicked, this, [this] {
        m_awaitedVersions = m_model.extraMessageCount() + 1;
        m_model.addExtraMessage();
    });
    m_messageSection->addRow(add);
}

void SettingsView::buildHeadsUpSection()
{
    FormSection* section = m_form->addSection(QString(), SettingsModel::headsUpFooter());
    m_headsUp = new QComboBox;
    m_headsUp->setObjectName(QStringLiteral("headsUp"));
    m_headsUp->addItems(SettingsModel::headsUpTitles());
    // activated fires only on a user's pick, not on the setCurrentIndex in update, so refreshing
    // the picker writes nothing.
    connect(m_headsUp, &QComboBox::activated, this, [this](int index) { m_model.setHeadsUpIndex(index); });
    section->addLabelledRow(QStringLiteral("Remind me before a birthday"), m_headsUp);
}

void SettingsView::buildSendingSection()
{
    m_sendingSection = m_form->addSection(QStringLiteral("Sending"));
    m_sending = switchControl(QStringLiteral("sendingSwitch"));
    // toggled fires on programmatic changes too, which is why update blocks it.
    connect(m_sending, &QCheckBox::toggled, this, [this](bool on) { m_model.setSendingEnabled(on); });
    m_sendingSection->addLabelledRow(QStringLiteral("Send birthday texts"), m_sending);

    m_computerSends = switchControl(QStringLiteral("computerSendsSwitch"));
    connect(m_computerSends, &QCheckBox::toggled, this, [this](bool on) { m_model.setComputerSends(on); });
    m_computerSendsRow = m_sendingSection->addLabelledRow(QStringLiteral("This computer sends the texts"), m_computerSends);

    m_launchAtLogin = switchControl(QStringLiteral("launchAtLoginSwitch"));
    // Set before the connection, so this first state is not written.
    m_launchAtLogin->setChecked(m_model.launchAtLogin());
    connect(m_launchAtLogin, &QCheckBox::toggled, this, [this](bool on) {
        m_model.setLaunchAtLogin(on);
        // The box is set to what the login item really reports, without firing toggled again. If
        // turning it on fails, the box unchecks itself quietly.
        const QSignalBlocker blocker(m_launchAtLogin);
        m_launchAtLogin->setChecked(m_model.launchAtLogin());
    });
    m_sendingSection->addLabelledRow(QStringLiteral("Open Quellory when I log in"), m_launchAtLogin);

    // The phone that carries the texts; without one they stay on this computer.
    if (!m_services.phone)
        m_services.phone = &PhoneLink::shared();
    // The footer and the phone row ask the same link.
    m_model.setPhoneChosen([phone = m_services.phone] { return phone->hasChosenPhone(); });
    // Chosen or forgotten anywhere (the delivery set-up, the phone page): the row and the footer follow.
    connect(m_services.phone, &PhoneLink::choiceChanged, this, &SettingsView::updatePhoneRow);
    m_phone = new NavigationRow(QStringLiteral("Phone"));
    m_phone->setObjectName(QStringLiteral("phoneRow"));
    connect(m_phone, &NavigationRow::clicked, this, &SettingsView::openPhone);
    m_sendingSection->addRow(m_phone);
    // Fills the row and the footer for the first time.
    updatePhoneRow();
}

void SettingsView::updatePhoneRow()
{
    m_phone->setValue(m_services.phone->hasChosenPhone() ? m_services.phone->chosenDeviceName()
                                                         : QStringLiteral("None"));
    // The footer mentions the phone choice, so it is refreshed on a choice change as well as in
    // update.
    m_sendingSection->setFooter(m_model.sendingFooter());
}

void SettingsView::openPhone()
{
    auto* form = new GroupedForm(QStringLiteral("Phone"));
    form->setObjectName(QStringLiteral("phonePage"));
    FormSection* section = form->addSection(
        QString(), QStringLiteral("Quellory hands each text to the phone paired with this computer through KDE "
                                  "Connect, which sends it as an SMS."));
    // The chooser takes the store's clock; refresh asks for the phones without waiting, and the
    // list fills in when the answer arrives.
    auto* chooser = new PhoneChooser(*m_services.phone, [this] { return m_store.now(); });
    section->addRow(chooser);
    chooser->refresh();
    push(form);
}

void SettingsView::buildRecipientsSection()
{
    FormSection* section = m_form->addSection(QStringLiteral("Who gets texts"),
                                              QStringLiteral("Turn off to pick people one by one on their page."));
    m_includeNew = switchControl(QStringLiteral("includeNewSwitch"));
    connect(m_includeNew, &QCheckBox::toggled, this, [this](bool on) { m_model.setIncludeNewContacts(on); });
    section->addLabelledRow(QStringLiteral("Text everyone with a birthday"), m_includeNew);

    m_accounts = new NavigationRow(QStringLiteral("Contact accounts"));
    m_accounts->setObjectName(QStringLiteral("contactAccountsRow"));
    connect(m_accounts, &NavigationRow::clicked, this, &SettingsView::openContactAccounts);
    section->addRow(m_accounts);
}

void SettingsView::buildCalendarSection()
{
    // The calendar screen arrives with the calendar mirror; until a screen is given the section waits hidden.
    m_calendarSection = m_form->addSection(QStringLiteral("Calendar"));
    m_calendar = new NavigationRow(QStringLiteral("Show birthdays on a calendar"));
    m_calendar->setObjectName(QStringLiteral("calendarRow"));
    connect(m_calendar, &NavigationRow::clicked, this, &SettingsView::openCalendar);
    m_calendarSection->addRow(m_calendar);
    // Hidden when no calendar screen was given; the row would have nothing to open.
    m_calendarSection->setVisible(bool(m_services.calendarScreen));
}

void SettingsView::buildFamilySection()
{
    m_familySection = m_form->addSection(FamilyRecordsSection::title, FamilyRecordsSection::footer);
    m_familySection->addRow(new FamilyRecordsSection);
}

void SettingsView::showFamilySection()
{
    // After the page has its layout, or there is nowhere to scroll to yet.
    QMetaObject::invokeMethod(this, [this] { m_form->ensureWidgetVisible(m_familySection, 0, 0); }, Qt::QueuedConnection);
}

void SettingsView::buildAppearanceSection()
{
    FormSection* section = m_form->addSection(QStringLiteral("Appearance"));
    m_appearance = new SegmentedControl;
    m_appearance->setObjectName(QStringLiteral("appearance"));
    for (AppAppearance appearance : allAppAppearances())
        m_appearance->addSegment(SettingsModel::appearanceTitle(appearance), int(appearance));
    connect(m_appearance, &SegmentedControl::chosen, this, [this](int id) { m_model.setAppearance(AppAppearance(id)); });
    section->addLabelledRow(QStringLiteral("Appearance"), m_appearance);
}

void SettingsView::buildMoreSection()
{
    // A section with no title holding the test and feedback rows.
    FormSection* section = m_form->addSection();
    auto* test = new ActionRow(QStringLiteral("Send a test text\u2026"));
    test->setObjectName(QStringLiteral("testTextButton"));
    connect(test, &ActionRow::clicked, this, &SettingsView::showTestSheet);
    section->addRow(test);

    auto* feedback = new NavigationRow(QStringLiteral("Send feedback"));
    feedback->setObjectName(QStringLiteral("feedbackRow"));
    connect(feedback, &NavigationRow::clicked, this, &SettingsView::openFeedback);
    section->addRow(feedback);
}

void SettingsView::rebuildVersionRows()
{
    // Rows are identified by position; the list only changes length through its own buttons or a sync, so
    // the rows are made again then. The old ones go later: one of them may be running its button's click.
    LayoutContent::removeAll(m_versionRows);
    // The stored pointers go with the old rows.
    m_versionFields.clear();
    for (qsizetype index = 0; index < m_model.extraMessageCount(); ++index) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* field = new VersionField;
        // The object name counts from 0, the spoken name from 2: position 0 is announced as
        // "Version 2".
        field->setObjectName(QStringLiteral("version%1").arg(index));
        field->setAccessibleName(QStringLiteral("Version %1").arg(index + 2));
        field->setPlainText(m_model.extraMessage(index));
        MessageCommit::attach(field, [this] { return m_model.birthdayToday(); },
                              [this, index](const QString& text) { m_model.setExtraMessage(index, text); });
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("removeVersion%1").arg(index));
        remove->setAccessibleName(QStringLiteral("Remove version %1").arg(index + 2));
        remove->setIcon(Symbols::icon(QStringLiteral("minus.circle.fill"), Theme::red(palette())));
        remove->setAutoRaise(true);
        // The removal changes the store, whose change signal brings update, which sees a shorter
        // list and rebuilds.
        connect(remove, &QToolButton::clicked, this, [this, index] { m_model.removeExtraMessage(index); });
        layout->addWidget(field, 1, Qt::AlignTop);
        layout->addWidget(remove, 0, Qt::AlignTop);
        m_versionRows->addWidget(row);
        m_versionFields.append(field);
    }
    // The version just added is the one the person means to write.
    const bool added = m_awaitedVersions > 0 && m_versionFields.size() == m_awaitedVersions;
    m_awaitedVersions = 0;
    if (added)
        revealVersion(m_versionFields.last());
}

void SettingsView::revealVersion(QPlainTextEdit* field)
{
    field->setFocus(Qt::OtherFocusReason);
    // Selecting the new version's starting text lets typing replace it at once.
    field->selectAll();
    // Eight turns of the event loop.
    scrollToVersion(field, 8);
}

void SettingsView::scrollToVersion(QPointer<QPlainTextEdit> field, int turns)
{
    // The new row gets its place as the layouts above it catch up, one level per turn of the event loop;
    // asking again on each of the next few turns leaves it in view once they have.
    QMetaObject::invokeMethod(this, [this, field, turns] {
        // A later rebuild may have deleted the row; the QPointer is then null.
        if (!field)
            return;
        // 8 pixels of vertical margin keep the field off the edge.
        m_form->ensureWidgetVisible(field, 0, 8);
        if (turns > 1)
            scrollToVersion(field, turns - 1);
    }, Qt::QueuedConnection);
}

void SettingsView::update()
{
    DateTimeCommit::show(m_sendTime, m_model.sendTime());
    showStoredText(m_message, m_model.defaultMessage());
    // The preview uses the editor's text, not the stored one, so a held-back edit still previews
    // as typed.
    m_preview->setText(m_model.previewText(m_message->toPlainText()));
    // Rows are rebuilt only when the length differs; otherwise their texts are refreshed in place.
    if (m_versionFields.size() != m_model.extraMessageCount())
        rebuildVersionRows();
    for (qsizetype index = 0; index < m_versionFields.size(); ++index)
        showStoredText(m_versionFields.at(index), m_model.extraMessage(index));
    m_messageSection->setFooter(m_model.messageFooter());

    // -1 leaves the picker without a selection when the stored days match no option.
    m_headsUp->setCurrentIndex(m_model.headsUpIndex().value_or(-1));

    const auto check = [](QCheckBox* box, bool on) {
        // Blocks toggled, so showing the stored value does not call the setter.
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    };
    check(m_sending, m_model.sendingEnabled());
    check(m_computerSends, m_model.computerSends());
    // Hidden while sending is off.
    m_computerSendsRow->setVisible(m_model.showsComputerSendsSwitch());
    m_sendingSection->setFooter(m_model.sendingFooter());
    check(m_includeNew, m_model.includeNewContacts());
    m_accounts->setValue(m_model.accountsValue());
    updateCalendarRow();
    m_appearance->setCurrent(int(m_model.appearance()));
}

void SettingsView::updateCalendarRow()
{
    // Without calendarOn the row's value is left unchanged.
    if (m_services.calendarOn)
        m_calendar->setValue(m_services.calendarOn() ? QStringLiteral("On") : QStringLiteral("Off"));
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Back from the calendar screen: the mirror is not part of the store, so its row is read again here.
    updateCalendarRow();
}

void SettingsView::push(QWidget* page)
{
    NavigationStack* stack = NavigationStack::of(this);
    // Outside a navigation stack nothing would show or own the page, so it is deleted.
    if (!stack) {
        delete page;
        return;
    }
    stack->push(page);
}

void SettingsView::openContactAccounts()
{
    auto* page = new ContactAccountsView(m_store, m_services.contactStats);
    push(page);
}

void SettingsView::openCalendar()
{
    if (m_services.calendarScreen)
        push(m_services.calendarScreen());
}

void SettingsView::openFeedback()
{
    auto* page = new FeedbackKitView(SettingsModel::appName(), SettingsModel::feedbackTopics(),
                                     m_services.feedbackSubmit.value_or(FeedbackFormModel::configuredSubmit()));
    push(page);
    // Looked up from the page after the push; dismissing the form pops it.
    if (NavigationStack* stack = NavigationStack::of(page))
        connect(page, &FeedbackKitView::dismissRequested, stack, &NavigationStack::pop);
}

void SettingsView::showTestSheet()
{
    // While a sheet is held, another request does nothing.
    if (m_sheet)
        return;
    m_sheet = TestSendSheet::present(m_store, this, m_services.send, m_services.phone);
}
