/*
 * Shows the birthday list screen: a header with search and Refresh, and a scrolling, centred
 * column whose sections are all built once and then shown, hidden or refilled. Each rebuild() asks
 * the presenter for a fresh Content for the search text and apply() pushes it into the widgets.
 * Store changes and phone-choice changes restart a single-shot timer, so a burst of them becomes
 * one rebuild, while typing in the search rebuilds at once. Month rows are not made here: the
 * month view calls back into the presenter with the stored copy of the content. Opening a person
 * or Add birthdays pushes a new page onto the nearest navigation stack.
 */
#include "screens/birthdays/BirthdayListView.h"

#include "platform/ContinueIn.h"
#include "platform/PhoneLink.h"
#include "platform/PrivacyDialog.h"
#include "screens/birthdays/AddBirthdaysView.h"
#include "screens/birthdays/ContactDetailView.h"
#include "screens/birthdays/LinkArea.h"
#include "screens/birthdays/MonthGroupsView.h"
#include "screens/birthdays/StatusBanner.h"
#include "screens/birthdays/StatusLabel.h"
#include "screens/birthdays/TodayCard.h"
#include "screens/birthdays/UpNextCard.h"
#include "store/AppStore.h"
#include "store/Holidays.h"
#include "ui-kit/Card.h"
#include "ui-kit/CardHeader.h"
#include "ui-kit/FriendlyEmpty.h"
#include "ui-kit/LayoutContent.h"
#include "ui-kit/NavigationStack.h"
#include "ui-kit/PageHeader.h"
#include "ui-kit/SearchField.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Plain text, so a name or emoji containing markup characters shows as typed rather than being
// read as rich text.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// The status carries no text, so the label draws only the symbol in the tone's colour.
StatusLabel* symbolOnly(const QString& symbol, StatusText::Tone tone, Typography::Style style)
{
    auto* label = new StatusLabel(style);
    label->setStatus(StatusText{QString(), symbol, tone});
    return label;
}

} // namespace

// The page is handed to push(), which either gives it to the navigation stack or deletes it.
QWidget* BirthdayListView::makePersonPage(AppStore& store, const QString& contactID)
{
    return new ContactDetailView(store, contactID);
}

// Wires the presenter to the shared holiday settings and phone link; recipients are worked out
// from the store's raw contacts at the time each card is built, not when the view is made.
BirthdayListView::BirthdayListView(AppStore& store, QString searchText, QWidget* parent)
    : BirthdayListView(store,
                       BirthdayListPresenter::Dependencies{
                           [] { return static_cast<const HolidaySettingsSource*>(&Holidays::shared()); },
                           [&store](const Holiday& holiday) {
                               return Holidays::shared().recipients(holiday, store.rawContacts());
                           },
                           [] { return PhoneLink::shared().hasChosenPhone(); }},
                       std::move(searchText), parent)
{
    // Choosing or forgetting the phone changes what the banner says.
    connect(&PhoneLink::shared(), &PhoneLink::choiceChanged, &m_rebuildTimer, qOverload<>(&QTimer::start));
}

// Takes the dependencies from outside, so the presenter can be given holiday and phone sources
// other than the shared ones.
BirthdayListView::BirthdayListView(AppStore& store, BirthdayListPresenter::Dependencies dependencies,
                                   QString searchText, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_presenter(store, std::move(dependencies))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildHeader(outer);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The rows take the keys and scroll themselves into view; the area itself is no tab stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column grows up to 720 px; beyond that the two stretches take the leftover width on
    // either side, which keeps the column centred.
    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    m_columnWidget = new QWidget(page);
    m_columnWidget->setMaximumWidth(720);
    m_columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centring->addStretch(0);
    centring->addWidget(m_columnWidget, 1);
    centring->addStretch(0);
    auto* column = new QVBoxLayout(m_columnWidget);
    column->setContentsMargins(16, 8, 16, 30);
    column->setSpacing(18);
    buildColumn(column);
    m_scroll->setWidget(page);
    outer->addWidget(m_scroll, 1);

    // Set before textChanged is connected, so the initial text does not cause a rebuild of its
    // own; the rebuild() below covers it.
    m_search->setText(searchText);
    // Single-shot: each restart pushes the timeout back, so several store changes within
    // coalesceMs give one rebuild.
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(coalesceMs);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &BirthdayListView::rebuild);
    connect(&m_store, &AppStore::changed, &m_rebuildTimer, qOverload<>(&QTimer::start));
    connect(m_search, &QLineEdit::textChanged, this, &BirthdayListView::rebuild);
    connect(m_months, &MonthGroupsView::personActivated, this, &BirthdayListView::openPerson);
    // Keeps a row moved to by keyboard in view: the point is the row's middle with a vertical
    // margin of half its height plus 8, so the whole row and 8 px around it show.
    connect(m_months, &MonthGroupsView::selectionMoved, this, [this](const QRect& row) {
        const QPoint top = m_months->mapTo(m_scroll->widget(), row.topLeft());
        m_scroll->ensureVisible(top.x(), top.y() + row.height() / 2, 0, row.height() / 2 + 8);
    });
    rebuild();
}

void BirthdayListView::buildHeader(QVBoxLayout* outer)
{
    auto* header = new PageHeader(QStringLiteral("Birthdays"), this);
    m_search = new SearchField;
    header->addTrailing(m_search, 1);

    // The shortcut only fires while focus is inside this view, so F5 on another screen does not
    // refresh here.
    m_refresh = new QAction(QStringLiteral("Refresh"), this);
    m_refresh->setShortcut(QKeySequence::Refresh);
    m_refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_refresh->setToolTip(QStringLiteral("Read your contacts again (F5)"));
    addAction(m_refresh);
    connect(m_refresh, &QAction::triggered, this, &BirthdayListView::refresh);
    auto* refreshButton = new QToolButton(this);
    refreshButton->setDefaultAction(m_refresh);
    refreshButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    header->addTrailing(refreshButton);
    outer->addWidget(header);
}

void BirthdayListView::buildColumn(QVBoxLayout* column)
{
    m_banner = new StatusBanner;
    column->addWidget(m_banner);
    // The banner only shows an action when the content says sending is blocked, and that action
    // leads to the automation part of the privacy settings.
    connect(m_banner, &StatusBanner::actionClicked, this,
            [this] { PrivacyDialog::open(PrivacyDialog::Section::automation, this); });

    m_holidayBox = new QWidget;
    auto* holidays = new QVBoxLayout(m_holidayBox);
    holidays->setContentsMargins(0, 0, 0, 0);
    holidays->setSpacing(18);
    column->addWidget(m_holidayBox);

    m_emptyBox = new QWidget;
    auto* empty = new QVBoxLayout(m_emptyBox);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(8);
    empty->addWidget(new FriendlyEmpty(
        QStringLiteral("birthday.cake.fill"), QStringLiteral("No birthdays yet"),
        QStringLiteral("Add birthdays for the people you want to text. It only takes a few seconds each.")));
    m_addBirthdays = new QPushButton(QStringLiteral("Add birthdays"));
    m_addBirthdays->setFont(Typography::font(Typography::Style::headline));
    m_addBirthdays->setDefault(true);
    m_addBirthdays->setMaximumWidth(260);
    // Eight pixels taller than the button would choose, to make the empty state's only action
    // stand out.
    m_addBirthdays->setMinimumHeight(m_addBirthdays->sizeHint().height() + 8);
    connect(m_addBirthdays, &QPushButton::clicked, this, &BirthdayListView::openAddBirthdays);
    empty->addWidget(m_addBirthdays, 0, Qt::AlignHCenter);
    column->addWidget(m_emptyBox);

    m_todayHeader = new CardHeader(QStringLiteral("Today"));
    column->addWidget(m_todayHeader);
    m_todayBox = new QWidget;
    auto* today = new QVBoxLayout(m_todayBox);
    today->setContentsMargins(0, 0, 0, 0);
    today->setSpacing(18);
    column->addWidget(m_todayBox);

    m_upNextHeader = new CardHeader(QStringLiteral("Up next"));
    column->addWidget(m_upNextHeader);
    m_upNext = new UpNextCard;
    // Opens whoever the card currently shows, read at the moment of the click.
    connect(m_upNext, &LinkArea::activated, this, [this] { openPerson(m_upNext->card().contactID); });
    column->addWidget(m_upNext);

    m_missingRow = new LinkArea;
    m_missingRow->setRingRadius(Card::cornerRadius);
    auto* missingLayout = new QVBoxLayout(m_missingRow);
    missingLayout->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(16);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(symbolOnly(QStringLiteral("person.crop.circle.badge.plus"), StatusText::Tone::accent,
                              Typography::Style::title2));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(plainLabel(QStringLiteral("Add missing birthdays"), Typography::font(Typography::Style::headline)));
    m_missingLine = new StatusLabel(Typography::Style::subheadline);
    m_missingLine->setWordWrap(true);
    lines->addWidget(m_missingLine);
    row->addLayout(lines, 1);
    row->addWidget(symbolOnly(QStringLiteral("chevron.right"), StatusText::Tone::tertiary, Typography::Style::body));
    card->addLayout(row);
    missingLayout->addWidget(card);
    connect(m_missingRow, &LinkArea::activated, this, &BirthdayListView::openAddBirthdays);
    column->addWidget(m_missingRow);

    m_months = new MonthGroupsView;
    column->addWidget(m_months);

    // The message is filled on each build from Content::noMatch.
    m_noMatch = new FriendlyEmpty(QStringLiteral("magnifyingglass"), QStringLiteral("No match"), QString());
    column->addWidget(m_noMatch);
    column->addStretch(1);
}

QString BirthdayListView::searchText() const
{
    return m_search->text();
}

int BirthdayListView::monthsTop() const
{
    return m_months->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
}

// Stops the timer first, so a coalesced rebuild still pending does not run a second time after
// this one.
void BirthdayListView::rebuild()
{
    m_rebuildTimer.stop();
    // Keep the person at the top of the view where they are, whatever changed above them.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    std::optional<std::pair<QString, int>> anchor;
    // Only worth anchoring when the months are shown and the view is scrolled; at the top nothing
    // above can push rows away. Example: scroll value 500, months top 300, personAt(200) returns a
    // row at 180, so the anchor offset is 300 + 180 - 500 = -20, the row's top being 20 px above
    // the view.
    if (m_months->isVisible() && bar->value() > 0) {
        if (const auto at = m_months->personAt(bar->value() - monthsTop()))
            anchor = std::pair(at->first, monthsTop() + at->second - bar->value());
    }

    apply(m_presenter.build(m_search->text()));

    if (anchor) {
        // Lay the column out now (not at the next event turn), so the row's new place is known.
        m_columnWidget->layout()->activate();
        m_scroll->setWidgetResizable(true); // resizes the page to its new height
        m_scroll->widget()->layout()->activate();
        if (const std::optional<int> top = m_months->rowTop(anchor->first))
            bar->setValue(monthsTop() + *top - anchor->second);
    }
    // Emitted after the scroll position is restored, so listeners see the final layout.
    emit rebuilt();
}

// Copies the content into m_content before the months are given their row callback: the callback
// holds a pointer to m_content, so it always formats from the latest build, and the positions in
// each Month index into that copy's contacts.
void BirthdayListView::apply(const BirthdayListPresenter::Content& content)
{
    m_content = content;
    m_banner->setStatus(content.banner);
    m_banner->setAction(content.bannerOpensPrivacy ? QStringLiteral("Open Privacy & Security") : QString());
    applyHolidays(content.holidays);

    m_emptyBox->setVisible(content.isEmpty);
    m_addBirthdays->setVisible(content.offersAddBirthdays);

    applyToday(content.today);
    m_upNextHeader->setVisible(content.upNext.has_value());
    m_upNext->setVisible(content.upNext.has_value());
    // Refills the card only when it differs, so an unchanged card is not redrawn on every store
    // change.
    if (content.upNext && *content.upNext != m_upNext->card())
        m_upNext->setCard(*content.upNext);

    m_missingRow->setVisible(content.missingLine.has_value());
    // Set even when hidden, then to an empty text, so a stale count is never left behind.
    m_missingLine->setStatus(StatusText{content.missingLine.value_or(QString()), QString(), StatusText::Tone::secondary});

    m_months->setVisible(!content.months.isEmpty());
    const BirthdayListPresenter* presenter = &m_presenter;
    const BirthdayListPresenter::Content* shown = &m_content;
    m_months->setMonths(content.months, content.contacts,
                        [presenter, shown](int position) { return presenter->row(*shown, position); });

    m_noMatch->setVisible(content.noMatch.has_value());
    m_noMatch->setMessage(content.noMatch.value_or(QString()));
}

// Visibility is set before the equality check, so an unchanged list still shows or hides the box;
// any change in the cards rebuilds all of their widgets.
void BirthdayListView::applyHolidays(const QList<BirthdayListPresenter::HolidayCard>& cards)
{
    m_holidayBox->setVisible(!cards.isEmpty());
    if (cards == m_holidayCards)
        return;
    m_holidayCards = cards;
    QLayout* layout = m_holidayBox->layout();
    LayoutContent::removeAll(layout);
    for (const BirthdayListPresenter::HolidayCard& holiday : cards) {
        auto* card = new Card(16);
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        row->addWidget(plainLabel(holiday.emoji, Typography::font(Typography::Style::largeTitle)));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        lines->addWidget(plainLabel(holiday.title, Typography::font(Typography::Style::headline)));
        auto* subtitle = new StatusLabel(Typography::Style::subheadline);
        subtitle->setWordWrap(true);
        subtitle->setStatus(StatusText{holiday.subtitle, QString(), holiday.subtitleTone});
        lines->addWidget(subtitle);
        row->addLayout(lines, 1);
        card->addLayout(row);
        layout->addWidget(card);
        // Shown now rather than at the next event turn, so the layout counts the card straight
        // away, as the anchoring in rebuild() needs.
        card->setVisible(true);
    }
}

void BirthdayListView::applyToday(const QList<BirthdayListPresenter::TodayCard>& cards)
{
    m_todayHeader->setVisible(!cards.isEmpty());
    m_todayBox->setVisible(!cards.isEmpty());
    // Cards are kept and refilled; only a change in their number adds or removes widgets.
    while (m_todayCards.size() > cards.size())
        delete m_todayCards.takeLast();
    while (m_todayCards.size() < cards.size()) {
        auto* card = new TodayCard;
        connect(card, &TodayCard::personActivated, this, &BirthdayListView::openPerson);
        m_todayBox->layout()->addWidget(card);
        card->setVisible(true); // now, not at the next event turn, so the layout counts it at once
        m_todayCards.append(card);
    }
    // Only cards whose content changed are refilled.
    for (int i = 0; i < cards.size(); ++i) {
        if (m_todayCards.at(i)->card() != cards.at(i))
            m_todayCards.at(i)->setCard(cards.at(i));
    }
}

// The action stays disabled until the callback given to continueIn for the store's refresh runs,
// so a second F5 or click cannot start another refresh meanwhile.
void BirthdayListView::refresh()
{
    if (!m_refresh->isEnabled())
        return;
    m_refresh->setEnabled(false);
    continueIn(this, m_store.refresh(), [this] { m_refresh->setEnabled(true); });
}

// With no navigation stack above this view, the page would have no owner, so it is deleted.
void BirthdayListView::push(QWidget* page)
{
    if (NavigationStack* stack = NavigationStack::of(this))
        stack->push(page);
    else
        delete page;
}

// Selects the row first, so the month list marks the person on return, whichever card or row
// opened them.
void BirthdayListView::openPerson(const QString& contactID)
{
    m_months->select(contactID);
    emit personOpened(contactID);
    push(makePersonPage(m_store, contactID));
}

// Announces the opening before the page is pushed, the same order as openPerson.
void BirthdayListView::openAddBirthdays()
{
    emit addBirthdaysOpened();
    push(new AddBirthdaysView(m_store));
}
