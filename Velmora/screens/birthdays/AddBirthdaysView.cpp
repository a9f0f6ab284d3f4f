/*
 * Shows the contacts that have no birthday as a searchable list on one card, with the last save's
 * outcome above it and empty-state panels below. AddBirthdaysModel owns the state:
 * MissingBirthdaysList turns its filtered positions into rows, MissingBirthdayDelegate paints each
 * row, and PeopleList sizes the view to its rows. Every model change runs reload, which updates
 * the labels, resets the row model, works out the list's height and picks which panel shows.
 * Clicking or activating a row opens BirthdayEntrySheet, whose save goes back through the model.
 */
#include "screens/birthdays/AddBirthdaysView.h"

#include "ui-kit/OnboardingViewStyle.h"
#include "calendar/CalendarLink.h"
#include "platform/PrivacyConsents.h"
#include "screens/birthdays/AddBirthdaysModel.h"
#include "ui-kit/ElidedLabel.h"
#include "ui-kit/PageHeader.h"
#include "ui-kit/SearchField.h"
#include "screens/birthdays/BirthdayEntrySheet.h"
#include "screens/birthdays/SymbolLine.h"
#include "store/AppStore.h"
#include "ui-kit/Avatar.h"
#include "ui-kit/Card.h"
#include "ui-kit/CardHeader.h"
#include "ui-kit/CardRow.h"
#include "ui-kit/FriendlyEmpty.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using Style = OnboardingViewStyle;
using TextStyle = Typography::Style;

namespace {

// The people without a birthday that the search leaves, as rows of a list view: only the rows on screen
// are drawn, so a keystroke over thousands of people costs what is in view.
class MissingBirthdaysList : public QAbstractListModel {
public:
    MissingBirthdaysList(AppStore& store, AddBirthdaysModel& model, QObject* parent)
        : QAbstractListModel(parent), m_store(store), m_model(model)
    {
    }

    void reload()
    {
        // m_people and m_positions are taken together, so every position indexes the snapshot it
        // was computed against even if the store changes before the next reload.
        beginResetModel();
        m_people = m_store.missingBirthdays();
        m_positions = m_model.positions();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A flat list: only the invisible root has rows.
        return parent.isValid() ? 0 : int(m_positions.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_positions.size())
            return {};
        // The row maps through m_positions into the full snapshot: row 0 of a search that matched
        // positions 4 and 9 shows m_people[4].
        const RawContact& person = m_people.at(m_positions.at(index.row()));
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
            return person.fullName;
        case Qt::AccessibleDescriptionRole:
        // Assistive tools read the same line that is shown under the name.
        case AddBirthdaysView::DetailRole:
            if (const std::optional<AddBirthdaysModel::Detail> detail = m_model.detail(person))
                return detail->text;
            return {};
        case AddBirthdaysView::SuggestionRole: {
            const std::optional<AddBirthdaysModel::Detail> detail = m_model.detail(person);
            // True only for a calendar suggestion; a phone number line gives false.
            return detail && detail->isSuggestion;
        }
        case AddBirthdaysView::ContactIDRole:
            return person.id;
        default:
            return {};
        }
    }

private:
    AppStore& m_store;
    AddBirthdaysModel& m_model;
    QList<RawContact> m_people;
    QList<int> m_positions;
};

// Draws one row, on its piece of the card the rows sit on: the avatar, the name and the line under it, and
// the "+" at the end. A long name is cut with an ellipsis so that the "+" always shows.
class MissingBirthdayDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int avatar = 38;
    static constexpr int plus = 24;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Two text lines with a 2-pixel gap: fonts 17 and 13 pixels tall give 32, so the 38-pixel
        // avatar sets the height, and padding is added above and below. The width is only a
        // default.
        const int lines = QFontMetrics(Typography::font(TextStyle::body)).height() + 2
            + QFontMetrics(Typography::font(TextStyle::caption)).height();
        return QSize(240, qMax(avatar, lines) + 2 * CardRow::verticalPadding);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QPalette& palette = option.palette;
        const QRect area = option.rect;
        const bool leftToRight = option.direction == Qt::LeftToRight;
        const bool last = index.row() == index.model()->rowCount() - 1;
        // The first row takes the card's top corners and the last its bottom ones, and a single
        // row takes all four, so the rows together draw one rounded card.
        const int corners = (index.row() == 0 ? Card::topCorners : 0) | (last ? Card::bottomCorners : 0);
        painter->save();
        Card::paintBackground(*painter, area, palette, corners);
        painter->setRenderHint(QPainter::Antialiasing);
        // Focus or selection shows as chosen, ahead of hover; mouse tracking on the view is what
        // sets State_MouseOver.
        const bool current = (option.state & QStyle::State_HasFocus) || (option.state & QStyle::State_Selected);
        const CardRow::Highlight highlight = current ? CardRow::Highlight::chosen
            : option.state & QStyle::State_MouseOver ? CardRow::Highlight::hovered
                                                     : CardRow::Highlight::none;
        if (highlight != CardRow::Highlight::none) {
            // Inside the card's rounded corners; clipping only here keeps the common row cheap.
            painter->save();
            if (corners)
                painter->setClipPath(Card::shape(area, corners));
            CardRow::paintHighlight(*painter, area, highlight, palette);
            painter->restore();
        }
        // The last row gets no divider, since the card's edge ends it; dividers start at the text,
        // past the avatar.
        if (!last)
            CardRow::paintDivider(*painter, area, CardRow::textInset(avatar), palette, option.direction);

        const int padding = CardRow::horizontalPadding;
        const int gap = CardRow::spacing;
        // Mirrored for right-to-left: in a 400-pixel row with 16-pixel padding the avatar starts
        // at 16, or at 400 - 16 - 38 = 346.
        const int avatarX = leftToRight ? area.left() + padding : area.right() + 1 - padding - avatar;
        const QRectF circle(avatarX, area.top() + (area.height() - avatar) / 2.0, avatar, avatar);
        const QString name = index.data(Qt::DisplayRole).toString();
        Avatar::paint(*painter, circle, name, option.font, option.direction);

        // The "+" takes the end opposite the avatar.
        const int plusX = leftToRight ? area.right() + 1 - padding - plus : area.left() + padding;
        const int textLeft = leftToRight ? avatarX + avatar + gap : plusX + plus + gap;
        const int textRight = leftToRight ? plusX - gap : avatarX - gap;
        // The text fills what lies between avatar and "+"; a row too narrow gets width 0 rather
        // than a negative one.
        const int textWidth = qMax(0, textRight - textLeft);
        const QFont body = Typography::font(TextStyle::body);
        const QFont caption = Typography::font(TextStyle::caption);
        const QFontMetrics bodyMetrics(body);
        const QFontMetrics captionMetrics(caption);
        const QString detail = index.data(AddBirthdaysView::DetailRole).toString();
        // The text block is centred as a whole; with no detail only the name's height is centred.
        const int linesHeight = bodyMetrics.height() + (detail.isEmpty() ? 0 : 2 + captionMetrics.height());
        int y = area.top() + (area.height() - linesHeight) / 2;
        const int align = int(Qt::AlignLeading | Qt::AlignVCenter);
        painter->setFont(body);
        painter->setPen(Theme::primaryText(palette));
        painter->drawText(QRect(textLeft, y, textWidth, bodyMetrics.height()), align | Qt::TextSingleLine,
                          bodyMetrics.elidedText(name, Qt::ElideRight, textWidth));
        y += bodyMetrics.height() + 2;
        if (!detail.isEmpty()) {
            const bool suggestion = index.data(AddBirthdaysView::SuggestionRole).toBool();
            int left = textLeft;
            int width = textWidth;
            if (suggestion) {
                const int symbol = 14;
                // The calendar symbol leads the caption: at its left edge for left-to-right, or
                // ending at textRight for right-to-left, where the text keeps its left and only
                // loses width.
                const int symbolX = leftToRight ? left : textRight - symbol;
                painter->drawPixmap(QRect(symbolX, y + (captionMetrics.height() - symbol) / 2, symbol, symbol),
                                    Symbols::pixmap(QStringLiteral("calendar"), symbol, Theme::accentText(palette),
                                                    painter->device()->devicePixelRatioF()));
                if (leftToRight)
                    left += symbol + 4;
                // The 14-pixel symbol and a 4-pixel gap come off the caption's width.
                width = qMax(0, width - symbol - 4);
            }
            painter->setFont(caption);
            // A suggestion is drawn in the accent colour, a phone number in secondary text.
            painter->setPen(suggestion ? Theme::accentText(palette) : Theme::secondaryText(palette));
            painter->drawText(QRect(left, y, width, captionMetrics.height()), align | Qt::TextSingleLine,
                              captionMetrics.elidedText(detail, Qt::ElideRight, width));
        }
        painter->drawPixmap(QRect(plusX, area.top() + (area.height() - plus) / 2, plus, plus),
                            Symbols::pixmap(QStringLiteral("plus.circle.fill"), plus, Theme::accent(palette),
                                            painter->device()->devicePixelRatioF()));
        // Pairs with the save at the start, undoing font, pen, render hint and clip before the
        // next row.
        painter->restore();
    }
};

// The list of people: as tall as its rows when the window has room, so the footer button sits right under
// the card; shorter, it scrolls.
class PeopleList : public QListView {
public:
    QSize sizeHint() const override
    {
        // Its preferred height is all its rows; with the Maximum size policy it may shrink and
        // scroll, but never grow past them.
        const int rows = model() ? model()->rowCount() : 0;
        const int row = rows > 0 ? sizeHintForRow(0) : 0;
        // Far more rows than any window holds are as good as infinitely many.
        const qint64 height = qint64(rows) * row + 2 * frameWidth();
        return QSize(QListView::sizeHint().width(), int(qMin<qint64>(height, QWIDGETSIZE_MAX / 2)));
    }
    QSize minimumSizeHint() const override
    {
        // Room for two rows, or fewer when the list has fewer, before it is squeezed further.
        const int rows = model() ? qMin(model()->rowCount(), 2) : 0;
        return QSize(QListView::minimumSizeHint().width(), rows * (rows > 0 ? sizeHintForRow(0) : 0) + 2 * frameWidth());
    }
};

// Builds the line that reports a save; text is set to the line's label so reload can change its
// words later.
QWidget* outcomeRow(const QString& symbol, Style::Tint tint, QLabel*& text)
{
    auto* row = new SymbolLine(symbol, tint, Typography::font(TextStyle::body));
    // The symbol's drawing lines up with the card's caption (the symbol sits centred in a wider box).
    row->setContentsMargins(2, 0, 6, 0);
    text = row->label();
    text->setObjectName(QStringLiteral("lastSaved"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return row;
}

} // namespace

// Uses the shared calendar link and consents.
AddBirthdaysView::AddBirthdaysView(AppStore& store, QWidget* parent)
    : AddBirthdaysView(store, CalendarLink::shared(), PrivacyConsents::shared(), parent)
{
}

AddBirthdaysView::AddBirthdaysView(AppStore& store, CalendarLink& calendarLink, PrivacyConsents& consents,
                                   QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_model(new AddBirthdaysModel(store, calendarLink, consents, this))
{
    setObjectName(QStringLiteral("addBirthdays"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* top = new PageHeader(QStringLiteral("Add Birthdays"), this);
    m_search = new SearchField(QStringLiteral("Search contacts"));
    top->addTrailing(m_search, 1);
    // Opening the page means looking for someone: the keyboard it is given goes to the search.
    setFocusProxy(m_search);
    outer->addWidget(top);

    // The list scrolls by itself; what stands around it stays put.
    auto* list = new QVBoxLayout;
    outer->addLayout(list, 1);
    // The rows sit on one card, as the birthday list's months do, with its caption above.
    list->setContentsMargins(PageHeader::horizontalMargin, 4, PageHeader::horizontalMargin, 16);
    list->setSpacing(6);
    // Two separate lines, one per outcome; reload shows at most one of them.
    m_savedRow = outcomeRow(QStringLiteral("checkmark.circle.fill"), Style::Tint::green, m_savedText);
    m_failedRow = outcomeRow(QStringLiteral("exclamationmark.triangle.fill"), Style::Tint::orange, m_failedText);
    list->addWidget(m_savedRow);
    list->addWidget(m_failedRow);
    m_header = new CardHeader;
    m_header->setObjectName(QStringLiteral("sectionHeader"));
    list->addSpacing(6);
    list->addWidget(m_header);
    // m_people is always this MissingBirthdaysList, which reload relies on when casting it back.
    m_people = new MissingBirthdaysList(m_store, *m_model, this);
    m_list = new PeopleList;
    // Maximum vertically: the list never takes more than its rows' height, and the stretch at the
    // end takes the rest, which keeps the footer button under the card.
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_list->setObjectName(QStringLiteral("people"));
    m_list->setAccessibleName(QStringLiteral("Contacts without a birthday"));
    m_list->setModel(m_people);
    m_list->setItemDelegate(new MissingBirthdayDelegate(m_list));
    // All rows are the same height, so the view sizes from one row instead of measuring each,
    // which keeps large lists cheap.
    m_list->setUniformItemSizes(true);
    // Needed for hover: without it rows never get State_MouseOver.
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Neither the view nor its viewport fills a background, so the page shows around the card the
    // delegate draws.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    list->addWidget(m_list);
    m_findInCalendar = new QPushButton(QStringLiteral("Find birthdays in my calendar"));
    m_findInCalendar->setObjectName(QStringLiteral("findInCalendar"));
    m_findInCalendar->setAutoDefault(false);
    list->addWidget(m_findInCalendar, 0, Qt::AlignLeading);
    m_everyoneHasOne = new FriendlyEmpty(QStringLiteral("checkmark.seal"), QStringLiteral("Everyone has a birthday"),
                                         QStringLiteral("All your contacts with phone numbers have a birthday saved."));
    list->addWidget(m_everyoneHasOne);
    m_noContacts = new FriendlyEmpty(QStringLiteral("person.2"), QStringLiteral("No contacts yet"),
                                     QStringLiteral("People with a phone number in your address book show up here."));
    list->addWidget(m_noContacts);
    m_noResults = new FriendlyEmpty(QStringLiteral("magnifyingglass"), QString(),
                                    QStringLiteral("Check the spelling or try a new search."));
    list->addWidget(m_noResults);
    list->addStretch(1);

    // Each keystroke updates the search, which emits changed and runs reload.
    connect(m_search, &QLineEdit::textChanged, m_model, &AddBirthdaysModel::setSearch);
    // The returned future is not kept; any suggestions arrive through changed.
    connect(m_findInCalendar, &QPushButton::clicked, m_model, [this] { m_model->findInCalendar(); });
    connect(m_model, &AddBirthdaysModel::changed, this, &AddBirthdaysView::reload);
    // A click, or Return on the current row, opens the entry sheet.
    connect(m_list, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { openSheet(index.data(ContactIDRole).toString()); });
    connect(m_list, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { openSheet(index.data(ContactIDRole).toString()); });
    Style::refresh(this);
    // The first fill, before the view is shown.
    reload();
}

void AddBirthdaysView::reload()
{
    const std::optional<AddBirthdaysModel::Outcome> saved = m_model->lastSaved();
    // Shows the success line or the failure line, never both; before any save, neither.
    m_savedRow->setVisible(saved && !saved->failed);
    m_failedRow->setVisible(saved && saved->failed);
    if (saved)
        (saved->failed ? m_failedText : m_savedText)->setText(saved->text);
    m_header->setTitle(m_model->headerText());

    // Resets the rows with fresh positions from the model.
    static_cast<MissingBirthdaysList*>(m_people)->reload();
    // The list is as tall as its rows. A keystroke over thousands of people usually leaves more rows than
    // the room the list has, before and after: its height stays, and laying the screen out again (which
    // costs more than drawing the rows) waits for the next resize.
    const int rows = m_people->rowCount();
    // Rows times one row's height, in 64 bits and capped like PeopleList's size hint.
    const int content = int(qMin<qint64>(rows > 0 ? qint64(rows) * m_list->sizeHintForRow(0) : 0, QWIDGETSIZE_MAX / 2));
    if (content != m_listHeight) {
        const int shown = m_list->height();
        // For example, with 600 pixels shown and the content going from 5000 to 3000, the list
        // stays 600 tall and the layout pass is skipped; going to 400 it calls updateGeometry now.
        const bool keepsItsHeight = m_list->isVisible() && m_listHeight > shown && content >= shown;
        m_listHeight = content;
        // Remembers the skipped update so the next resize applies it.
        m_listGeometryStale = keepsItsHeight;
        if (!keepsItsHeight)
            m_list->updateGeometry();
    }

    m_findInCalendar->setVisible(m_model->offersCalendarSearch());
    const AddBirthdaysModel::EmptyState empty = m_model->emptyState();
    m_everyoneHasOne->setVisible(empty == AddBirthdaysModel::EmptyState::everyoneHasOne);
    m_noContacts->setVisible(empty == AddBirthdaysModel::EmptyState::noContacts);
    // Rebuilt each time so the title quotes the search as it is now.
    m_noResults->setTitle(QStringLiteral("No Results for \u201C") + m_model->search() + QStringLiteral("\u201D"));
    m_noResults->setVisible(empty == AddBirthdaysModel::EmptyState::noSearchResults);
    // The list shows only when rows are left; each empty state has its own panel.
    m_list->setVisible(empty == AddBirthdaysModel::EmptyState::none);
}

void AddBirthdaysView::openSheet(const QString& contactID)
{
    // One sheet at a time: a style may report a click as an activation too.
    if (m_sheet)
        return;
    // The contact is looked up by id in the store's current list; an id no longer in it opens
    // nothing.
    for (const RawContact& person : m_store.missingBirthdays()) {
        if (person.id != contactID)
            continue;
        AddBirthdaysModel* model = m_model;
        // The save callback holds the model pointer and its own copy of the person, so it does not
        // depend on this loop or the list.
        m_sheet = BirthdayEntrySheet::present(m_store, person.fullName, model->sheetStart(person),
                                    [model, person](const LocalBirthday& birthday) { return model->save(person, birthday); },
                                    this);
        return;
    }
}

void AddBirthdaysView::resizeEvent(QResizeEvent* event)
{
    // Applies the layout update that reload held back, before the base class handles the resize.
    if (m_listGeometryStale) {
        m_listGeometryStale = false;
        m_list->updateGeometry();
    }
    QWidget::resizeEvent(event);
}

void AddBirthdaysView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // With calendar access, the model looks for suggestions each time the page comes into view.
    m_model->shown();
}

void AddBirthdaysView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Lets the style react to palette changes.
    Style::followPalette(this, event);
}
