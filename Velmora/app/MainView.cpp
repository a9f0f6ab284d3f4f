/*
 * Shows a sidebar list and a detail pane side by side in a splitter. Each sidebar row stores its
 * item as an int under itemRole. A change of selection builds a fresh screen through the screen
 * factory, wraps it in a NavigationStack and swaps that stack into the splitter's second slot. The
 * store's changed signal refreshes the count on the add row, which the delegate draws. Until the
 * user drags the divider, each resize of the splitter puts the sidebar back at its ideal width.
 */
#include "app/MainView.h"
#include "ui-kit/LocaleText.h"

#include "ui-kit/NavigationStack.h"
#include "app/RootRouting.h"
#include "calendar/CalendarLink.h"
#include "calendar/CalendarLinkView.h"
#include "family/FamilyShare.h"
#include "calendar/CalendarLink.h"
#include "calendar/CalendarLinkView.h"
#include "screens/away/AwayView.h"
#include "screens/birthdays/AddBirthdaysView.h"
#include "screens/birthdays/BirthdayListView.h"
#include "screens/birthdays/HistoryView.h"
#include "screens/birthdays/SettingsView.h"
#include "screens/family/FamilyListView.h"
#include "screens/holidays/HolidaysView.h"
#include "store/AppStore.h"
#include "store/Circles.h"
#include "store/Holidays.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QListWidget>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>

namespace {

// Draws a row's badge count, right-aligned, in the secondary text colour.
class BadgeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The style's own focus mark is a faint dotted line; the focused row gets a ring that reads on the
        // selection (white) and on the sidebar (accent) alike.
        QStyleOptionViewItem unmarked(option);
        // Clearing the focus flag keeps the style from drawing its own mark. The ring drawn below
        // replaces it.
        unmarked.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, unmarked, index);
        const auto* view = qobject_cast<const QWidget*>(option.widget);
        // The ring shows only while the list itself has focus, so the current row of an unfocused
        // list gets none.
        if ((option.state & QStyle::State_HasFocus) && view && view->hasFocus()) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const bool onSelection = option.state & QStyle::State_Selected;
            painter->setPen(QPen(onSelection ? QColor(Qt::white) : Theme::accentText(option.palette), 2));
            painter->setBrush(Qt::NoBrush);
            // A 2 px pen is centred on its path, so the 1.5 px inset keeps the whole stroke inside
            // the row.
            painter->drawRoundedRect(QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
            painter->restore();
        }
        // Rows without badge data give 0, and any count of zero or below draws nothing.
        const int count = index.data(MainView::badgeRole).toInt();
        if (count <= 0)
            return;
        painter->save();
        const QFont font = Typography::font(Typography::Style::callout, option.font);
        painter->setFont(font);
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : Theme::secondaryText(option.palette));
        // The count stops 10 px short of the row's right edge.
        const QRect area = option.rect.adjusted(0, 0, -10, 0);
        painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, LocaleText::number(count));
        painter->restore();
    }
};

} // namespace

MainView::MainView(AppStore& store, QWidget* parent) : MainView(store, &MainView::makeAppScreen, parent) {}

MainView::MainView(AppStore& store, ScreenFactory makeScreen, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_makeScreen(std::move(makeScreen))
    , m_splitter(new QSplitter(Qt::Horizontal, this))
    , m_sidebar(new QListWidget(m_splitter))
{
    m_sidebar->setAccessibleName(QStringLiteral("Sidebar"));
    m_sidebar->setItemDelegate(new BadgeDelegate(m_sidebar));
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    // Rows follow the order of allSidebarItems(). select and updateBadge find rows by their index
    // in that same list.
    for (SidebarItem item : allSidebarItems()) {
        auto* row = new QListWidgetItem(Symbols::icon(sidebarSymbol(item)), sidebarLabel(item), m_sidebar);
        row->setData(itemRole, int(item));
    }
    m_splitter->addWidget(m_sidebar);
    m_splitter->setCollapsible(0, false);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    // The first row is made current before the selection handler is connected. The first detail
    // therefore comes from this direct call, with m_selection as initialised.
    m_sidebar->setCurrentRow(0);
    showDetail();
    // Sizes given before the splitter has its width are scaled to it, so the ideal width is set on each
    // resize instead, until the user moves the divider.
    m_splitter->installEventFilter(this);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_sidebarMoved = true; });
    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, &MainView::selectionChanged);

    // Called once here so the count is right before the store first changes.
    updateBadge();
    connect(&m_store, &AppStore::changed, this, &MainView::updateBadge);
}

QWidget* MainView::makeAppScreen(SidebarItem item, AppStore& store)
{
    switch (item) {
    case SidebarItem::birthdays: return new BirthdayListView(store, QString());
    case SidebarItem::holidays: return new HolidaysView(Holidays::shared(), Circles::shared(), store);
    case SidebarItem::family: return new FamilyListView(FamilyShare::shared(), store);
    case SidebarItem::add: return new AddBirthdaysView(store);
    case SidebarItem::sent: return new HistoryView(store);
    case SidebarItem::away: return new AwayView(store);
    case SidebarItem::settings: {
        SettingsView::Services services;
        // Both closures run only when the settings screen asks, not while the screen is being
        // built.
        services.calendarScreen = [] { return new CalendarLinkView(CalendarLink::shared()); };
        services.calendarOn = [] { return CalendarLink::shared().settings().mode != CalendarLink::Mode::off; };
        return new SettingsView(store, std::move(services));
    }
    }
    // Reached only for a value outside the enum's cases.
    return new BirthdayListView(store, QString());
}

bool MainView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_splitter && event->type() == QEvent::Resize && !m_sidebarMoved) {
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        // With a 900 px splitter, an ideal width of 220 and a 6 px handle, the sizes are {220,
        // 674}. qMax keeps the detail at 0 when the splitter is narrower than the sidebar.
        m_splitter->setSizes({sidebarIdealWidth, qMax(0, width - sidebarIdealWidth - m_splitter->handleWidth())});
    }
    return QWidget::eventFilter(watched, event);
}

void MainView::select(std::optional<SidebarItem> item)
{
    if (!item) {
        // Clearing the selection triggers selectionChanged, which shows the screen RootRouting
        // gives for no selection.
        m_sidebar->clearSelection();
        return;
    }
    // Making the row current selects it, and the selection signal then goes through
    // selectionChanged.
    m_sidebar->setCurrentRow(int(allSidebarItems().indexOf(*item)));
}

void MainView::selectionChanged()
{
    const QList<QListWidgetItem*> selected = m_sidebar->selectedItems();
    std::optional<SidebarItem> selection;
    if (!selected.isEmpty())
        selection = SidebarItem(selected.first()->data(itemRole).toInt());
    // Reselecting the same item keeps the current stack and anything pushed on it.
    if (selection == m_selection)
        return;
    m_selection = selection;
    showDetail();
}

void MainView::showDetail()
{
    // A fresh stack per selection: whatever was pushed on the previous one goes with it.
    QWidget* screen = m_makeScreen(RootRouting::screen(m_selection), m_store);
    // Only the family screen is wired to this view. Other screens get no connections here.
    if (auto* family = qobject_cast<FamilyListView*>(screen))
        connect(family, &FamilyListView::settingsRequested, this, &MainView::showFamilySettings);
    auto* stack = new NavigationStack(screen);
    if (m_detail) {
        m_splitter->replaceWidget(1, stack);
        // Later, as the old stack may be what asked for this; kept as our child meanwhile, so a window closed
        // first takes it along instead of leaving its screens listening to the app's shared objects.
        m_detail->setParent(this);
        m_detail->hide();
        m_detail->deleteLater();
    } else {
        m_splitter->addWidget(stack);
    }
    m_detail = stack;
    // Set after the stack occupies slot 1, so the flag applies to the widget now there.
    m_splitter->setCollapsible(1, false);
}

// The family screen asks for the settings where this computer signs in to the family list.
void MainView::showFamilySettings()
{
    select(SidebarItem::settings);
    // Searches the detail stack that select has just put in place. If settings was already
    // selected, the existing stack is searched instead. A stack without a SettingsView is left as
    // it is.
    if (auto* settings = m_detail->findChild<SettingsView*>())
        settings->showFamilySection();
}

void MainView::updateBadge()
{
    const int index = int(allSidebarItems().indexOf(SidebarItem::add));
    // item() gives null for an index with no row, so the count is then skipped. The delegate draws
    // nothing when it is zero.
    if (QListWidgetItem* row = m_sidebar->item(index))
        row->setData(badgeRole, int(m_store.missingBirthdays().size()));
}
