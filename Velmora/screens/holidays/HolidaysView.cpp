/*
 * The holidays screen, rebuilt in full from the presenter whenever the holidays, the groups or the
 * store change. A fixed header sits above a scrolling page whose content column is capped in width
 * and centred. Holiday rows and the two link cards are link areas; activating one builds a page
 * and pushes it onto the nearest navigation stack. The screen itself never edits anything.
 */
#include "screens/holidays/HolidaysView.h"

#include "ui-kit/NavigationStack.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "screens/birthdays/LinkArea.h"
#include "screens/holidays/HolidayBadge.h"
#include "screens/holidays/HolidayDetailView.h"
#include "screens/holidays/SortPeopleView.h"
#include "store/AppStore.h"
#include "store/Circles.h"
#include "store/Holidays.h"
#include "ui-kit/Card.h"
#include "ui-kit/Divider.h"
#include "ui-kit/LayoutContent.h"
#include "ui-kit/PageHeader.h"
#include "ui-kit/ScrollingPage.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Tint = OnboardingViewStyle::Tint;

namespace {

// Wider windows leave the extra room to the spacers on either side of the content column.
constexpr int contentMaximumWidth = 720;

// The trailing chevron shared by every holiday row and link card; each call makes a new label
// because a widget can sit in only one layout.
QLabel* chevron()
{
    return OnboardingViewStyle::symbol(QStringLiteral("chevron.right"), Typography::font(Typography::Style::body),
                                       Tint::tertiary, 16);
}

} // namespace

HolidaysView::HolidaysView(Holidays& holidays, Circles& circles, AppStore& store, QWidget* parent)
    : QWidget(parent), m_holidays(holidays), m_circles(circles), m_store(store), m_presenter(holidays, circles, store)
{
    setWindowTitle(QStringLiteral("Holidays"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The title stays put above the list, at the edge and size of every other screen's.
    layout->addWidget(new PageHeader(windowTitle(), this));
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget;
    m_content->setMaximumWidth(contentMaximumWidth);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The zero-stretch spacers on both sides take whatever room is left once the content reaches
    // its maximum width, keeping the column centred.
    outer->addStretch(0);
    outer->addWidget(m_content, 1);
    outer->addStretch(0);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(16, 8, 16, 30);
    m_column->setSpacing(18);
    layout->addWidget(new ScrollingPage(page, this), 1);

    // Any of the three change signals rebuilds the whole column. The direct call below fills the
    // screen the first time.
    connect(&holidays, &Holidays::changed, this, &HolidaysView::rebuild);
    connect(&circles, &Circles::changed, this, &HolidaysView::rebuild);
    connect(&store, &AppStore::changed, this, &HolidaysView::rebuild);
    rebuild();
}

QWidget* HolidaysView::makeDetail(const Holiday& holiday, Holidays& holidays, Circles& circles, AppStore& store)
{
    return new HolidayDetailView(holiday, holidays, circles, store);
}

QWidget* HolidaysView::makeSortPeople(Circles& circles, AppStore& store)
{
    return new SortPeopleView(circles, store);
}

// Ownership of the page passes to push: a null page is ignored, and without a navigation stack
// among the ancestors the page is deleted rather than left unowned.
void HolidaysView::push(QWidget* page)
{
    if (!page)
        return;
    if (NavigationStack* stack = NavigationStack::of(this))
        stack->push(page);
    else
        delete page;
}

QWidget* HolidaysView::holidayRow(const HolidaysPresenter::Row& row)
{
    auto* area = new LinkArea;
    // A row's object name is "holiday." followed by the holiday's id, so each row can be found by
    // name.
    area->setObjectName(QStringLiteral("holiday.") + row.holiday.id);
    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(14);
    auto* emoji = new QLabel(row.holiday.emoji);
    emoji->setTextFormat(Qt::PlainText);
    emoji->setFont(Typography::font(Typography::Style::title2));
    emoji->setAlignment(Qt::AlignCenter);
    emoji->setFixedWidth(34);
    layout->addWidget(emoji);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(OnboardingViewStyle::text(row.holiday.name, Typography::font(Typography::Style::headline)));
    lines->addWidget(OnboardingViewStyle::text(row.dateLine, Typography::font(Typography::Style::subheadline),
                                               Tint::secondary));
    layout->addLayout(lines, 1);
    // An enabled holiday's badge, such as "3 people", is drawn as a badge widget. A disabled one's
    // "Off" is plain secondary text aligned to the trailing edge.
    if (row.enabled)
        layout->addWidget(new HolidayBadge(row.badge));
    else
        layout->addWidget(OnboardingViewStyle::text(row.badge, Typography::font(Typography::Style::subheadline),
                                                    Tint::secondary, Qt::AlignTrailing | Qt::AlignVCenter, false));
    layout->addWidget(chevron());
    // The holiday is copied into the lambda, because the row it came from belongs to a list that
    // rebuild discards.
    const Holiday holiday = row.holiday;
    connect(area, &LinkArea::activated, this,
            [this, holiday] { push(makeDetail(holiday, m_holidays, m_circles, m_store)); });
    return area;
}

QWidget* HolidaysView::linkCard(const QString& symbol, int symbolPoints, const QString& title, const QString& text)
{
    auto* area = new LinkArea;
    area->setRingRadius(Card::cornerRadius);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(16);
    QFont symbolFont = Typography::font(Typography::Style::body);
    // The symbol is sized relative to a 13-point base. For example, a symbolPoints of 22 scales
    // the body font by 22/13.
    symbolFont.setPointSizeF(symbolFont.pointSizeF() * symbolPoints / 13.0);
    QHBoxLayout* row = OnboardingViewStyle::symbolRow(symbol, title, text, symbolFont, 34, Qt::AlignVCenter);
    row->setSpacing(14);
    row->addWidget(chevron());
    card->addLayout(row);
    areaLayout->addWidget(card);
    // Both link cards, the first-sort one and the groups one, open the sorting screen.
    connect(area, &LinkArea::activated, this, [this] { push(makeSortPeople(m_circles, m_store)); });
    return area;
}

void HolidaysView::rebuild()
{
    // Every earlier widget is cleared first, so repeated rebuilds never stack duplicate cards.
    LayoutContent::removeAll(m_column);

    auto* intro = OnboardingViewStyle::text(
        QStringLiteral("Send a holiday text to your Family, Friends or Work people, the same way your birthday "
                       "texts go out."),
        Typography::font(Typography::Style::body), Tint::secondary);
    intro->setContentsMargins(6, 0, 6, 0);
    m_column->addWidget(intro);

    // This card appears only while none of the three groups has anyone in it.
    if (m_presenter.showsFirstSort()) {
        QWidget* first = linkCard(QStringLiteral("hand.draw.fill"), 22, QStringLiteral("First, sort your contacts"),
                                  QStringLiteral("Swipe through them once to pick Family, Friends or Work."));
        first->setObjectName(QStringLiteral("firstSort"));
        m_column->addWidget(first);
    }

    auto* list = new Card(0);
    list->setObjectName(QStringLiteral("holidayList"));
    list->contentLayout()->setSpacing(0);
    const QList<HolidaysPresenter::Row> rows = m_presenter.rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        list->addWidget(holidayRow(rows.at(i)));
        // Dividers go only between rows: n rows get n − 1 dividers, and a single row gets none.
        if (i + 1 < rows.size())
            list->addWidget(new Divider(64));
    }
    m_column->addWidget(list);

    // The row brings its own padding, as in the list above, so its emoji and name line up with theirs.
    auto* anniversaryCard = new Card(0);
    anniversaryCard->setObjectName(QStringLiteral("anniversaryCard"));
    // The anniversary gets its own card below the dated list, built through the same row code.
    anniversaryCard->addWidget(holidayRow(m_presenter.row(Holiday::anniversary())));
    m_column->addWidget(anniversaryCard);

    QWidget* groups = linkCard(QStringLiteral("person.3.fill"), 20, QStringLiteral("Family, Friends & Work"),
                               m_presenter.groupsLine());
    groups->setObjectName(QStringLiteral("groupsCard"));
    m_column->addWidget(groups);
    // The trailing stretch keeps the cards packed at the top when the page is taller than its
    // content.
    m_column->addStretch(1);
    // Widgets added to a screen already on show stay hidden until told otherwise.
    for (int i = 0; i < m_column->count(); ++i)
        if (QWidget* widget = m_column->itemAt(i)->widget())
            widget->show();
}

void HolidaysView::changeEvent(QEvent* event)
{
    // The shared style follows palette changes first, then the base class handles the event as
    // usual.
    OnboardingViewStyle::followPalette(this, event);
    QWidget::changeEvent(event);
}
