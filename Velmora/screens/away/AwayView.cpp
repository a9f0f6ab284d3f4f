/*
 * Shows and edits Away Mode through an AwayPresenter, which owns all the state. The view builds
 * its widgets once in build() and then redraws them all in refresh() whenever AwayMode, the sender
 * computer's replier or the app store announces a change, and again each time it is shown. Edits
 * flow back through presenter setters. Because refresh() sets checkboxes and editors, which emit
 * the same signals users do, m_refreshing marks those writes so the handlers skip them. The
 * check-a-number result and the setup sheet add their own small flows: an event filter that keeps
 * the result scrolled into view, and a modal dialog wrapping AwaySetupView.
 */
#include "screens/away/AwayView.h"

#include "ui-kit/DateTimeCommit.h"
#include "ui-kit/NavigationStack.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "away/MacAwayReplier.h"
#include "screens/away/AwaySetupView.h"
#include "screens/away/BirthdayThanksCard.h"
#include "screens/away/VoicemailScriptView.h"
#include "store/AppStore.h"
#include "store/Circles.h"
#include "ui-kit/Card.h"
#include "ui-kit/CardHeader.h"
#include "ui-kit/FormSection.h"
#include "ui-kit/GroupedForm.h"
#include "ui-kit/LayoutContent.h"
#include "ui-kit/MessageBubble.h"
#include "ui-kit/NavigationRow.h"
#include "ui-kit/Divider.h"
#include "ui-kit/SegmentedControl.h"
#include "ui-kit/Symbols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Style = OnboardingViewStyle;

QFont styled(Typography::Style style) { return Typography::font(style); }

QLabel* footnote(const QString& text = QString())
{
    return GroupedForm::label(text, Typography::Style::footnote, GroupedForm::Tone::secondary, true);
}

// A symbol beside a footnote, both in one tint.
QWidget* statusLabel(const QString& symbol, const QString& text, Style::Tint tint)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFont small = styled(Typography::Style::footnote);
    layout->addWidget(Style::symbol(symbol, small, tint, Symbols::sizeFor(small) + 2), 0, Qt::AlignTop);
    layout->addWidget(Style::text(text, small, tint), 1);
    return row;
}

// Wires the presenter to the app-wide shared AwayMode, replier and Circles. macSends captures the
// store by reference, so the store must outlive the view and its presenter.
AwayPresenter::Services sharedServices(AppStore& store)
{
    AwayPresenter::Services services;
    services.away = &AwayMode::shared();
    services.mac = &MacAwayReplier::shared();
    services.circles = &Circles::shared();
    services.macSends = [&store] { return store.settings().macSends(); };
    return services;
}

} // namespace

// Adds store changes as a fourth redraw trigger, after the delegated constructor has already built
// and refreshed once.
AwayView::AwayView(AppStore& store, QWidget* parent) : AwayView(sharedServices(store), parent)
{
    connect(&store, &AppStore::changed, this, &AwayView::refresh);
}

AwayView::AwayView(AwayPresenter::Services services, QWidget* parent)
    : QWidget(parent), m_presenter(std::move(services))
{
    // Widgets must exist before the connects and the first refresh(), which dereferences them all.
    build();
    connect(&m_presenter.away(), &AwayMode::changed, this, &AwayView::refresh);
    connect(&m_presenter.mac(), &MacAwayReplier::changed, this, &AwayView::refresh);
    refresh();
}

void AwayView::build()
{
    auto* form = new GroupedForm(QStringLiteral("Away Mode"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    buildHeader(form);
    buildMessage(form);
    buildDates(form);
    buildSkipping(form);
    buildSender(form);
    // Sections appear top to bottom in this call order; the birthday card is added last, below the
    // replies.
    buildSetup(form);
    buildCheck(form);
    buildReplies(form);
    m_thanks = new BirthdayThanksCard(m_presenter.away());
    form->addSection(QStringLiteral("Birthday thank-yous"))->addRow(m_thanks);
}

void AwayView::buildHeader(GroupedForm* form)
{
    FormSection* section = form->addSection();
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    // The symbol is drawn at a 40-point font, scaled like the text styles.
    const QFont big = Style::displayFont(40);
    // Both airplane symbols get the same width, so swapping one for the other in refresh() keeps
    // the text beside them from moving.
    const int width = Symbols::sizeFor(big) + 4;
    m_activeSymbol = Style::symbol(QStringLiteral("airplane.circle.fill"), big, Style::Tint::accent, width);
    m_activeSymbol->setObjectName(QStringLiteral("activeSymbol"));
    m_idleSymbol = Style::symbol(QStringLiteral("airplane.circle"), big, Style::Tint::secondary, width);
    m_idleSymbol->setObjectName(QStringLiteral("idleSymbol"));
    row->addWidget(m_activeSymbol);
    row->addWidget(m_idleSymbol);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->addWidget(GroupedForm::label(QStringLiteral("Auto-reply while you're away"), Typography::Style::headline,
                                        GroupedForm::Tone::primary, true));
    m_status = GroupedForm::label(QString(), Typography::Style::subheadline, GroupedForm::Tone::secondary, true);
    m_status->setObjectName(QStringLiteral("status"));
    lines->addWidget(m_status);
    row->addLayout(lines, 1);
    m_enabled = new QCheckBox;
    m_enabled->setObjectName(QStringLiteral("enabled"));
    m_enabled->setAccessibleName(QStringLiteral("Away Mode"));
    row->addWidget(m_enabled);
    section->addRow(row);
    section->addRow(footnote(QStringLiteral("People who text you get your away message once. Your skip group, short "
                                            "codes and automated texts never do.")));
    // Handlers that write to the presenter skip while m_refreshing is set, so refresh() putting
    // the stored value back into a widget is not sent back as an edit.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            m_presenter.setEnabled(on);
    });
}

void AwayView::buildMessage(GroupedForm* form)
{
    FormSection* section = form->addSection(QStringLiteral("Away message"));
    m_message = new QPlainTextEdit;
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setAccessibleName(QStringLiteral("Away message"));
    // Tab moves focus out of the editor instead of typing a tab into the message.
    m_message->setTabChangesFocus(true);
    m_message->setMinimumHeight(90);
    // The message editor is kept between 90 and 120 pixels tall.
    m_message->setMaximumHeight(120);
    section->addRow(m_message);
    m_bubble = new MessageBubble;
    m_bubble->setObjectName(QStringLiteral("bubble"));
    section->addRow(m_bubble);
    m_suggested = new QPushButton(QStringLiteral("Use the suggested message"));
    m_suggested->setObjectName(QStringLiteral("useSuggested"));
    m_suggested->setFont(styled(Typography::Style::footnote));
    m_suggested->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Added to the card directly, not as a row, so it is aligned to the leading edge rather than
    // stretched.
    section->card()->addWidget(m_suggested, 0, Qt::AlignLeading);
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_refreshing)
            m_presenter.setMessage(m_message->toPlainText());
    });
    connect(m_suggested, &QPushButton::clicked, this, [this] { m_presenter.useSuggestedMessage(); });
}

void AwayView::buildDates(GroupedForm* form)
{
    FormSection* section = form->addSection(QStringLiteral("Dates"));
    m_start = new QDateEdit;
    m_start->setObjectName(QStringLiteral("start"));
    m_end = new QDateEdit;
    m_end->setObjectName(QStringLiteral("end"));
    for (QDateEdit* picker : {m_start, m_end}) {
        picker->setCalendarPopup(true);
        // Both pickers show the locale's short date format and open a calendar popup.
        picker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    }
    m_start->setAccessibleName(QStringLiteral("Leaving"));
    m_end->setAccessibleName(QStringLiteral("Back"));
    section->addLabelledRow(QStringLiteral("Leaving"), m_start);
    section->addLabelledRow(QStringLiteral("Back"), m_end);
    m_awayNow = new QCheckBox(QStringLiteral("I'm away"));
    m_awayNow->setObjectName(QStringLiteral("awayNow"));
    section->addRow(m_awayNow);
    section->addRow(footnote(QStringLiteral("Replies go out from the start of the first day to the end of the last "
                                            "day, only while “I'm away” is on.")));
    connect(m_awayNow, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            m_presenter.setAway(on);
    });
    // The picker reports a date-time; only its date goes to the presenter.
    DateTimeCommit::attach(m_start, [this](const QDateTime& day) {
        if (!m_refreshing)
            m_presenter.setStart(day.date());
    });
    DateTimeCommit::attach(m_end, [this](const QDateTime& day) {
        if (!m_refreshing)
            m_presenter.setEnd(day.date());
    });
}

void AwayView::buildSkipping(GroupedForm* form)
{
    FormSection* section = form->addSection(QStringLiteral("Don't reply to"));
    m_skipFamily = new QCheckBox(QStringLiteral("Family and Friends"));
    m_skipFamily->setObjectName(QStringLiteral("skipFamilyFriends"));
    section->addRow(m_skipFamily);
    m_sortedLine = footnote();
    m_sortedLine->setObjectName(QStringLiteral("sortedLine"));
    section->addRow(m_sortedLine);
    section->addRow(new Divider);
    m_groups = new QComboBox;
    m_groups->setObjectName(QStringLiteral("skipGroup"));
    m_groups->setAccessibleName(QStringLiteral("Also skip a Contacts group"));
    m_groups->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    section->addLabelledRow(QStringLiteral("Also skip a Contacts group"), m_groups);
    m_groupLine = footnote();
    m_groupLine->setObjectName(QStringLiteral("groupLine"));
    section->addRow(m_groupLine);
    connect(m_skipFamily, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            m_presenter.setSkipFamilyFriends(on);
    });
    // QComboBox::activated fires only on user choices, so refreshGroups() refilling the list needs
    // no m_refreshing guard. An item with no data stands for no group and becomes std::nullopt.
    connect(m_groups, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_groups->itemData(index);
        m_presenter.chooseSkipGroup(id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt);
    });
}

void AwayView::buildSender(GroupedForm* form)
{
    FormSection* section = form->addSection(QStringLiteral("Who sends the replies"));
    m_sender = new SegmentedControl;
    m_sender->setObjectName(QStringLiteral("sender"));
    m_sender->setAccessibleName(QStringLiteral("Sent by"));
    // Each segment's id is the AwaySender value cast to int, which refresh() uses to select it and
    // the chosen handler maps back.
    m_sender->addSegment(QStringLiteral("My own script"), int(AwaySender::iphone));
    m_sender->addSegment(QStringLiteral("This computer"), int(AwaySender::mac));
    section->addRow(m_sender);
    m_senderText = footnote();
    m_senderText->setObjectName(QStringLiteral("senderText"));
    section->addRow(m_senderText);

    m_ready = statusLabel(QStringLiteral("checkmark.circle.fill"),
                          QStringLiteral("Quellory can read new messages on this computer."), Style::Tint::green);
    m_ready->setObjectName(QStringLiteral("macReady"));
    section->addRow(m_ready);
    m_needsAccess = new QWidget;
    m_needsAccess->setObjectName(QStringLiteral("macNeedsAccess"));
    auto* needs = new QVBoxLayout(m_needsAccess);
    needs->setContentsMargins(0, 0, 0, 0);
    needs->setSpacing(8);
    needs->addWidget(statusLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                 QStringLiteral("Quellory can't read the texts your phone receives on this computer, so "
                                                "it doesn't see new messages."),
                                 Style::Tint::orange));
    // The doubled ampersand shows as one, since a single one in a button text marks a shortcut
    // key.
    m_openAccess = new QPushButton(QStringLiteral("Open Privacy && Security settings"));
    m_openAccess->setObjectName(QStringLiteral("openAccess"));
    m_openAccess->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    needs->addWidget(m_openAccess, 0, Qt::AlignLeading);
    section->addRow(m_needsAccess);
    // m_ready, m_needsAccess and m_notSending each match one MacStatus value; refresh() shows only
    // the one matching the current status.
    m_notSending = statusLabel(QStringLiteral("info.circle"),
                               QStringLiteral("This computer is set not to send texts (Settings ▸ Sending). Another "
                                              "computer sends the replies."),
                               Style::Tint::primary);
    m_notSending->setObjectName(QStringLiteral("macNotSending"));
    section->addRow(m_notSending);
    m_lastError = Style::text(QString(), styled(Typography::Style::footnote), Style::Tint::orange);
    m_lastError->setObjectName(QStringLiteral("lastError"));
    section->addRow(m_lastError);

    connect(m_sender, &SegmentedControl::chosen, this,
            [this](int id) { m_presenter.setSender(id == int(AwaySender::mac) ? AwaySender::mac : AwaySender::iphone); });
    connect(m_openAccess, &QPushButton::clicked, this, [this] { m_presenter.mac().openFullDiskAccessSettings(); });
}

void AwayView::buildSetup(GroupedForm* form)
{
    FormSection* section = form->addSection(QStringLiteral("Setup"));
    QPushButton* setup = Style::prominentButton(QStringLiteral("Set up Away Mode (one time)"), styled(Typography::Style::body));
    setup->setObjectName(QStringLiteral("openSetup"));
    setup->setIcon(Symbols::icon(QStringLiteral("list.number"), Qt::white));
    section->addRow(setup);
    auto* voicemail = new NavigationRow(QStringLiteral("Voicemail greeting script"));
    voicemail->setObjectName(QStringLiteral("openVoicemail"));
    voicemail->setIcon(Symbols::icon(QStringLiteral("recordingtape")));
    section->addRow(voicemail);
    connect(setup, &QPushButton::clicked, this, &AwayView::openSetup);
    connect(voicemail, &NavigationRow::clicked, this, &AwayView::openVoicemailScript);
}

void AwayView::buildCheck(GroupedForm* form)
{
    FormSection* section = form->addSection(QStringLiteral("Check a number"));
    auto* row = new QHBoxLayout;
    m_testSender = new QLineEdit;
    m_testSender->setObjectName(QStringLiteral("testSender"));
    m_testSender->setPlaceholderText(QStringLiteral("Phone, email or contact name"));
    // The placeholder goes once something is typed; the section's title names the field.
    m_testSender->setAccessibleName(QStringLiteral("Check a number"));
    m_testSender->setAccessibleDescription(m_testSender->placeholderText());
    m_testSender->setClearButtonEnabled(true);
    row->addWidget(m_testSender, 1);
    m_check = new QPushButton(QStringLiteral("Check"));
    m_check->setObjectName(QStringLiteral("check"));
    // Starts disabled; it is enabled only while AwayPresenter::canCheck accepts the typed text.
    m_check->setEnabled(false);
    row->addWidget(m_check);
    section->addRow(row);
    m_testResult = GroupedForm::label(QString(), Typography::Style::subheadline, GroupedForm::Tone::primary, true);
    m_testResult->setObjectName(QStringLiteral("testResult"));
    // Its line is kept while hidden, so the first result lands where the screen already made room for it.
    QSizePolicy keepsItsLine = m_testResult->sizePolicy();
    keepsItsLine.setRetainSizeWhenHidden(true);
    m_testResult->setSizePolicy(keepsItsLine);
    // The view watches the result's resizes to scroll it back into view when its wrapped text
    // changes height.
    m_testResult->installEventFilter(this);
    m_testResult->hide();
    section->addRow(m_testResult);
    section->addRow(footnote(QStringLiteral("Shows whether they'd get your reply right now. Nothing is sent.")));
    connect(m_testSender, &QLineEdit::textChanged, this,
            [this](const QString& text) {
                m_check->setEnabled(AwayPresenter::canCheck(text));
                // Editing the sender stops the result from being re-scrolled into view on later
                // resizes.
                m_revealResult = false;
            });
    // Return only clicks Check when it is enabled, so text canCheck rejects never runs a check.
    connect(m_testSender, &QLineEdit::returnPressed, m_check, [this] {
        if (m_check->isEnabled())
            m_check->click();
    });
    connect(m_check, &QPushButton::clicked, this, [this] {
        // The check only computes a message for the typed sender; what it says comes from the
        // presenter.
        m_testResult->setText(m_presenter.check(m_testSender->text()));
        m_testResult->show();
        revealTestResult();
    });
}

void AwayView::buildReplies(GroupedForm* form)
{
    // The count in this title is only a start value; refreshReplies() replaces the whole title
    // with repliedTitle().
    FormSection* section = form->addSection(QStringLiteral("Replied this trip (0)"));
    section->header()->setObjectName(QStringLiteral("repliedHeader"));
    m_repliedHeader = section->header();
    m_noReplies = GroupedForm::label(QStringLiteral("No one yet. Each person gets your reply once per trip."),
                                     Typography::Style::subheadline, GroupedForm::Tone::secondary, true);
    m_noReplies->setObjectName(QStringLiteral("noReplies"));
    section->addRow(m_noReplies);
    auto* rows = new QWidget;
    // Reply rows live in their own layout, so refreshReplies() can empty and refill it without
    // touching the rest of the section.
    m_replyRows = new QVBoxLayout(rows);
    m_replyRows->setContentsMargins(0, 0, 0, 0);
    m_replyRows->setSpacing(8);
    section->addRow(rows);
    m_clear = new QPushButton(QStringLiteral("Clear the list"));
    m_clear->setObjectName(QStringLiteral("clearReplies"));
    m_clear->setFont(styled(Typography::Style::footnote));
    m_clear->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    section->card()->addWidget(m_clear, 0, Qt::AlignLeading);
    section->addRow(footnote(QStringLiteral("The list starts over each time you turn Away Mode on.")));
    connect(m_clear, &QPushButton::clicked, this, [this] { m_presenter.clearReplies(); });
}

void AwayView::refresh()
{
    // A change announced while a refresh is running is dropped instead of starting a nested one;
    // the running refresh reads the presenter after the change anyway for the parts it has not
    // reached.
    if (m_refreshing)
        return;
    m_refreshing = true;
    const bool active = m_presenter.isActive();
    m_activeSymbol->setVisible(active);
    m_idleSymbol->setVisible(!active);
    m_status->setText(m_presenter.statusText());
    m_enabled->setChecked(m_presenter.away().settings().enabled);

    // Rewriting the editor while the user types would move the cursor; it only follows other changes.
    if (m_message->toPlainText() != m_presenter.message())
        m_message->setPlainText(m_presenter.message());
    // The preview bubble always follows the stored message, even when the editor already matched.
    m_bubble->setText(m_presenter.message());
    m_suggested->setVisible(m_presenter.offersSuggestedMessage());

    DateTimeCommit::show(m_start, m_presenter.start());
    DateTimeCommit::show(m_end, m_presenter.end());
    m_awayNow->setChecked(m_presenter.awayNow());

    m_skipFamily->setChecked(m_presenter.skipFamilyFriends());
    m_sortedLine->setText(m_presenter.sortedPeopleLine());
    // Groups are refilled before the group footnote is set, and the skip group ID is read afresh
    // each time.
    refreshGroups();
    m_groupLine->setText(m_presenter.skipGroupLine());

    m_sender->setCurrent(int(m_presenter.sender()));
    m_senderText->setText(m_presenter.senderText());
    const AwayPresenter::MacStatus status = m_presenter.macStatus();
    m_ready->setVisible(status == AwayPresenter::MacStatus::ready);
    m_needsAccess->setVisible(status == AwayPresenter::MacStatus::needsAccess);
    m_notSending->setVisible(status == AwayPresenter::MacStatus::notSending);
    const std::optional<QString> error = m_presenter.lastErrorLine();
    // With no error the label is emptied and hidden.
    m_lastError->setText(error.value_or(QString()));
    m_lastError->setVisible(error.has_value());

    refreshReplies();
    // Cleared only at the end, so every widget write above is ignored by the edit handlers.
    m_refreshing = false;
}

void AwayView::refreshGroups()
{
    const QList<AwayPresenter::GroupItem> items = m_presenter.groupItems();
    // Clearing also drops the old current index, so every refresh chooses it again from the
    // presenter.
    m_groups->clear();
    for (const AwayPresenter::GroupItem& item : items)
        m_groups->addItem(item.label, item.id ? QVariant(*item.id) : QVariant());
    const std::optional<QString> chosen = m_presenter.skipGroupID();
    // Index 0, the first item, stands for no skip group when none is chosen.
    int index = 0;
    if (chosen) {
        index = m_groups->findData(*chosen);
        if (index < 0) {
            // A stored group that is gone from Contacts still shows under its stored name.
            m_groups->addItem(m_presenter.away().settings().skipGroupName.value_or(QStringLiteral("this group")), *chosen);
            // Example: with three listed groups and a stored one that is missing, it is appended
            // as item 4 and selected at index 3.
            index = m_groups->count() - 1;
        }
    }
    m_groups->setCurrentIndex(index);
}

void AwayView::refreshReplies()
{
    m_repliedHeader->setTitle(m_presenter.repliedTitle());
    // Rows are rebuilt from scratch each refresh, in the order orderedReplies() gives.
    LayoutContent::removeAll(m_replyRows);
    const QList<AwayReply> replies = m_presenter.orderedReplies();
    for (const AwayReply& reply : replies) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("reply"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        QLabel* label = GroupedForm::label(reply.label, Typography::Style::body);
        // Ignored horizontal policy lets a long name shrink instead of widening the row, keeping
        // the date on screen.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(label, 1);
        layout->addWidget(GroupedForm::label(m_presenter.replyDate(reply), Typography::Style::caption,
                                             GroupedForm::Tone::secondary));
        m_replyRows->addWidget(row);
    }
    // The empty note and the list with its clear button are shown as opposites.
    m_replyRows->parentWidget()->setVisible(!replies.isEmpty());
    m_noReplies->setVisible(replies.isEmpty());
    m_clear->setVisible(!replies.isEmpty());
}

void AwayView::openSetup()
{
    // The signal goes out before the sheet is built; the sheet opens whatever listeners do.
    emit setupRequested();
    auto* sheet = new QDialog(window());
    // The sheet deletes itself once closed, and the guide and stack inside it go with it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(QStringLiteral("Away Mode Setup"));
    sheet->setModal(true);
    sheet->resize(520, 620);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The guide is built with no work e-mail detector or defaults, so it uses its constructor's
    // defaults.
    auto* guide = new AwaySetupView(m_presenter.away());
    // Wrapping the guide in a NavigationStack lets its greeting-script row push the voicemail page
    // inside the sheet.
    auto* stack = new NavigationStack(guide);
    layout->addWidget(stack);
    connect(guide, &AwaySetupView::done, sheet, &QDialog::accept);
    // open() shows the sheet window-modal and returns at once; Done accepts it and closes it.
    sheet->open();
}

void AwayView::openVoicemailScript()
{
    // Looked up before the page is made; either way the page ends up owned by the stack or by this
    // view.
    NavigationStack* stack = NavigationStack::of(this);
    auto* page = new VoicemailScriptView(m_presenter.away());
    if (stack) {
        stack->push(page);
        return;
    }
    // Outside the main window (a test) the script opens on its own.
    page->setAttribute(Qt::WA_DeleteOnClose);
    // As its own window parented to this view, it is deleted on close or with the view.
    page->setParent(this, Qt::Window);
    page->show();
}

// The result is scrolled into view now, and again each time the layouts give its line a new size (a longer
// text wraps), until the sender is edited.
void AwayView::revealTestResult()
{
    // The form found here is the one build() created; the margin leaves room around the result.
    if (auto* form = findChild<GroupedForm*>())
        form->ensureWidgetVisible(m_testResult, 0, GroupedForm::margin);
    // Set after the first scroll, so later resizes from wrapping also scroll until the sender text
    // changes.
    m_revealResult = true;
}

bool AwayView::eventFilter(QObject* watched, QEvent* event)
{
    // The scroll is queued so it runs after the layouts have finished placing the resized label.
    // The event is never consumed; it still goes on to the base filter.
    if (watched == m_testResult && event->type() == QEvent::Resize && m_revealResult)
        QMetaObject::invokeMethod(this, [this] {
            if (auto* form = findChild<GroupedForm*>())
                form->ensureWidgetVisible(m_testResult, 0, GroupedForm::margin);
        }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void AwayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The presenter is told first so the redraw that follows uses its updated state, on every show
    // and not only the first.
    m_presenter.appear();
    refresh();
}

void AwayView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Restyles the screen when the palette changes, for example on a switch between light and
    // dark.
    OnboardingViewStyle::followPalette(this, event);
}
