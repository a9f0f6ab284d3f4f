/*
 * Draws the birthday list as month titles, each followed by a card of people, and paints only the
 * rows that are exposed. Each row is a pixmap rendered from one hidden PersonRow stamp. setMonths
 * stores the content and a row formatter and clears the per-position caches. relayout then works
 * out each month's Placed entry and the total height, and painting, rowRect and indexAt all read
 * those entries. The selection is kept as a contact id rather than an index, and mouse, keys and
 * focus move it. Screen readers reach the view through a factory, installed once, that exposes
 * each drawn row as a list item and drops those items when the content is replaced.
 */
#include "screens/birthdays/MonthGroupsView.h"

#include "screens/birthdays/PersonRow.h"
#include "ui-kit/Card.h"
#include "ui-kit/CardRow.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include "ui-kit/CountdownStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>


namespace {

// One painted row as a screen reader sees it: a list item named after the person.
class MonthRowAccessible : public QAccessibleInterface {
public:
    // m_view is a QPointer, so a row interface that outlives the view turns invalid instead of
    // pointing at a deleted widget.
    MonthRowAccessible(MonthGroupsView* view, int index) : m_view(view), m_index(index) {}

    // Row interfaces come only from MonthGroupsAccessible::child, which rejects negative indices,
    // so only the upper bound is checked here.
    bool isValid() const override { return m_view && m_index < m_view->rowCount(); }
    // A painted row has no QObject of its own.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    // The view's interface is the one monthGroupsFactory makes, so rows and list agree on the
    // index space.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    // Only Name and Description are answered; every other kind is empty.
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name: return m_view->rowName(m_index);
        case QAccessible::Description: return m_view->rowDescription(m_index);
        default: return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // rowRect is in view coordinates and accessibility wants screen coordinates: a row at
        // (0,120) in a view whose origin sits at screen (300,200) reports (300,320).
        const QRect row = m_view->rowRect(m_index);
        return QRect(m_view->mapToGlobal(row.topLeft()), row.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = m_view->isRowSelected(m_index);
        // All rows share the view's single keyboard focus, so a row reads as focused only while it
        // is also the selected one.
        state.focused = state.selected && m_view->hasFocus();
        // A row scrolled out of an enclosing scroll area's viewport falls outside visibleRegion
        // and reads as invisible and offscreen.
        state.invisible = !m_view->visibleRegion().intersects(m_view->rowRect(m_index));
        state.offscreen = state.invisible;
        return state;
    }

private:
    QPointer<MonthGroupsView> m_view;
    int m_index;
};

// The month groups as a list whose items are the painted rows.
class MonthGroupsAccessible : public QAccessibleWidget {
public:
    explicit MonthGroupsAccessible(MonthGroupsView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~MonthGroupsAccessible() override { forgetRows(); }

    // This counts every row, including those whose interface has not been made yet.
    int childCount() const override { return view()->rowCount(); }

    // Row interfaces are made lazily and cached by index in m_rows, so asking twice gives the same
    // object. Registering hands them to QAccessible's cache, and forgetRows deletes them by id.
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= view()->rowCount())
            return nullptr;
        auto found = m_rows.constFind(index);
        if (found != m_rows.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto* row = new MonthRowAccessible(view(), index);
        m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    // Only interfaces already made are searched, so a row never asked for gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }

    // indexAt looks only at y, so rect().contains rejects points beside the view or outside it.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = view()->mapFromGlobal(QPoint(x, y));
        const int index = view()->indexAt(local.y());
        return index >= 0 && view()->rect().contains(local) ? child(index) : nullptr;
    }

    // The rows were replaced: interfaces made for the old ones go.
    void forgetRows()
    {
        // as_const keeps the range loop from detaching the hash.
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

private:
    MonthGroupsView* view() const { return static_cast<MonthGroupsView*>(widget()); }

    // mutable because child() is const yet fills the cache.
    mutable QHash<int, QAccessible::Id> m_rows;
};

// Any other class gets nullptr, which leaves it to Qt's own interfaces.
QAccessibleInterface* monthGroupsFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("MonthGroupsView") && object && object->isWidgetType())
        return new MonthGroupsAccessible(static_cast<MonthGroupsView*>(object));
    return nullptr;
}

} // namespace

// The stamp has no parent, so it is never a child of the view and is deleted by the destructor.
MonthGroupsView::MonthGroupsView(QWidget* parent)
    : QWidget(parent)
    , m_stamp(new PersonRow)
{
    // Before anything of the view is set: with a screen reader listening, setting the name asks for the
    // view's interface, and one made before the factory is in would be kept (a list without rows).
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(monthGroupsFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // StrongFocus takes both Tab and clicks. Mouse tracking makes hover follow the pointer without
    // a button held.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // The height is fixed to the content: relayout's m_height feeds sizeHint and heightForWidth.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The stamp is never shown: it is laid out and rendered row by row. Its parts are marked shown so that
    // rendering draws them.
    m_stamp->setAttribute(Qt::WA_DontShowOnScreen);
    for (QWidget* part : m_stamp->findChildren<QWidget*>())
        part->setVisible(true);
    // This font sets the month titles, so titleHeight and relayout depend on it.
    setFont(Typography::font(Typography::Style::title3, QFont::Bold));
    setAccessibleName(QStringLiteral("Birthdays by month"));
    relayout();
}

MonthGroupsView::~MonthGroupsView()
{
    delete m_stamp;
}

void MonthGroupsView::setMonths(const QList<BirthdayListPresenter::Month>& months,
                                const QList<BirthdayContact>& contacts, RowSource rows)
{
    // Both caches are keyed by positions of the old content, and the hover and press indices meant
    // old rows, so all of them are reset.
    m_months = months;
    m_contacts = contacts;
    m_rows = std::move(rows);
    m_formatted.clear();
    m_pixmaps.clear();
    m_hovered = -1;
    m_pressed = -1;
    // relayout must run before rowTop, which searches m_order. A selected person missing from the
    // new content loses the selection.
    relayout();
    if (m_selectedID && !rowTop(*m_selectedID))
        m_selectedID.reset();
    announceRows();
    update();
}

QString MonthGroupsView::rowName(int index) const
{
    // The index is in drawing order; m_order turns it into a position in m_contacts.
    return rowOf(m_order.at(index)).name;
}

QString MonthGroupsView::rowDescription(int index) const
{
    const BirthdayListPresenter::Row row = rowOf(m_order.at(index));
    QString text = row.dateLine + QStringLiteral(", ") + CountdownStyle::text(int(row.days));
    // The marker is appended only when it has text.
    if (row.marker && !row.marker->text.isEmpty())
        text += QStringLiteral(", ") + row.marker->text;
    return text;
}

bool MonthGroupsView::isRowSelected(int index) const
{
    // Rows are matched by contact id, so two contacts with the same id would both read as
    // selected.
    return m_selectedID && m_contacts.at(m_order.at(index)).id == *m_selectedID;
}

void MonthGroupsView::announceRows()
{
    // Only an interface already made (a screen reader asked) has row interfaces to forget.
    if (QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this))
        if (auto* groups = dynamic_cast<MonthGroupsAccessible*>(self))
            groups->forgetRows();
    // ObjectReorder is sent only while an assistive client listens; it makes the client read the
    // children again.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void MonthGroupsView::announceSelection()
{
    if (!QAccessible::isActive() || !m_selectedID)
        return;
    // Only the first row matching the selected id is announced. The Focus event follows only if
    // the view holds focus, so the reader speaks that row.
    for (int index = 0; index < m_order.size(); ++index) {
        if (isRowSelected(index)) {
            QAccessibleEvent selection(this, QAccessible::Selection);
            selection.setChild(index);
            QAccessible::updateAccessibility(&selection);
            if (hasFocus()) {
                QAccessibleEvent focus(this, QAccessible::Focus);
                focus.setChild(index);
                QAccessible::updateAccessibility(&focus);
            }
            return;
        }
    }
}

int MonthGroupsView::rowHeight() const
{
    // Every row shares this one height, taken from the stamp's layout.
    return m_stamp->sizeHint().height();
}

int MonthGroupsView::titleHeight() const
{
    // 6 is the gap above the title text; paintEvent draws the title at titleTop + 6.
    return 6 + fontMetrics().height();
}

// With spacing 18, titles 26 high and rows 68 high, a first month of 2 people gets titleTop 0 and
// cardTop 44, and its rows end at 180. The next month gets titleTop 198 and cardTop 242.
void MonthGroupsView::relayout()
{
    m_order.clear();
    m_placed.clear();
    const int row = rowHeight();
    int y = 0;
    for (const BirthdayListPresenter::Month& month : std::as_const(m_months)) {
        Placed placed;
        // Spacing goes between groups, never above the first.
        if (!m_placed.isEmpty())
            y += spacing;
        placed.titleTop = y;
        y += titleHeight() + spacing;
        placed.cardTop = y;
        placed.firstRow = int(m_order.size());
        placed.rows = int(month.people.size());
        // month.people are positions into m_contacts, appended so m_order lists rows top to
        // bottom.
        m_order.append(month.people);
        y += placed.rows * row;
        m_placed.append(placed);
    }
    // updateGeometry is called only on a real change, so enclosing layouts are not asked to redo
    // for nothing.
    if (y != m_height) {
        m_height = y;
        updateGeometry();
    }
}

int MonthGroupsView::heightForWidth(int) const
{
    // The width is ignored: rows take any width and only the content sets the height.
    return m_height;
}

QSize MonthGroupsView::sizeHint() const
{
    return QSize(360, m_height);
}

QSize MonthGroupsView::minimumSizeHint() const
{
    return QSize(240, m_height);
}

BirthdayListPresenter::Row MonthGroupsView::rowOf(int position) const
{
    // Without a formatter the row is a default Row. Once more than 512 rows are cached, the whole
    // cache is dropped rather than evicting entries one by one.
    auto found = m_formatted.constFind(position);
    if (found == m_formatted.constEnd()) {
        // Rows in view are few; keep them while the content stays.
        if (m_formatted.size() > 512)
            m_formatted.clear();
        found = m_formatted.insert(position, m_rows ? m_rows(position) : BirthdayListPresenter::Row{});
    }
    return *found;
}

QRect MonthGroupsView::rowRect(int index) const
{
    // upper_bound finds the first group starting after index, and the one before it holds the row.
    // A month with no people shares firstRow with the next month, and taking the last group with
    // that firstRow lands on the one that has the row. Index must be in 0..rowCount-1.
    const auto group = std::upper_bound(m_placed.cbegin(), m_placed.cend(), index,
                                        [](int i, const Placed& p) { return i < p.firstRow; }) - 1;
    const int top = group->cardTop + (index - group->firstRow) * rowHeight();
    return QRect(0, top, width(), rowHeight());
}

int MonthGroupsView::indexAt(int y) const
{
    // The group found is the last whose title starts at or above y. With the numbers in relayout,
    // y 100 gives (100-44)/68 = 0, the first row. y 190 gives offset 2, which is past 2 rows, so
    // -1. y in a title band, or above the first title, also gives -1.
    const auto group = std::upper_bound(m_placed.cbegin(), m_placed.cend(), y,
                                        [](int value, const Placed& p) { return value < p.titleTop; });
    if (group == m_placed.cbegin())
        return -1;
    const Placed& placed = *(group - 1);
    if (y < placed.cardTop)
        return -1;
    const int offset = (y - placed.cardTop) / rowHeight();
    return offset < placed.rows ? placed.firstRow + offset : -1;
}

std::optional<std::pair<QString, int>> MonthGroupsView::personAt(int y) const
{
    const int index = indexAt(y);
    if (index < 0)
        return std::nullopt;
    return std::pair(m_contacts.at(m_order.at(index)).id, rowRect(index).top());
}

std::optional<int> MonthGroupsView::rowTop(const QString& contactID) const
{
    for (int index = 0; index < m_order.size(); ++index) {
        // Linear over all rows; the first row with that id wins.
        if (m_contacts.at(m_order.at(index)).id == contactID)
            return rowRect(index).top();
    }
    return std::nullopt;
}

void MonthGroupsView::select(const std::optional<QString>& contactID)
{
    // An id that is not listed clears the selection instead of keeping a choice that cannot be
    // drawn.
    m_selectedID = contactID && rowTop(*contactID) ? contactID : std::nullopt;
    update();
}

QPixmap MonthGroupsView::rowPixmap(int position, const BirthdayListPresenter::Row& row) const
{
    const qreal ratio = devicePixelRatioF();
    auto found = m_pixmaps.constFind(position);
    // A cached pixmap is used only while its device-pixel width matches: 400 wide at ratio 2 needs
    // 800. A resize or a screen change draws the row again.
    if (found != m_pixmaps.constEnd() && found->width() == qRound(width() * ratio))
        return *found;
    if (m_pixmaps.size() > 256)
        m_pixmaps.clear();
    // The stamp takes the view's palette and the row's size before rendering, so colours match and
    // the name is elided at the real width.
    m_stamp->setPalette(palette());
    m_stamp->resize(width(), rowHeight());
    m_stamp->setRow(row);
    QPixmap pixmap(QSize(width(), rowHeight()) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // DrawChildren leaves out the stamp's own background and the pixmap starts transparent, so the
    // highlight painted beneath shows through.
    pixmap.fill(Qt::transparent);
    m_stamp->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    m_pixmaps.insert(position, pixmap);
    return pixmap;
}

void MonthGroupsView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect exposed = event->rect();
    const int row = rowHeight();

    // Groups are walked top to bottom. The walk stops at the first title below the exposed area
    // and skips cards that end above it.
    for (int g = 0; g < m_placed.size(); ++g) {
        const Placed& placed = m_placed.at(g);
        const QRect cardRect(0, placed.cardTop, width(), placed.rows * row);
        if (placed.titleTop > exposed.bottom())
            break;
        if (cardRect.bottom() < exposed.top())
            continue;

        painter.setFont(font());
        painter.setPen(Theme::primaryText(palette()));
        painter.drawText(QRect(6, placed.titleTop + 6, width() - 12, fontMetrics().height()),
                         Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, m_months.at(g).title);

        Card::paintBackground(painter, cardRect, palette());
        // The clip to the card's shape is saved and restored, so the next title is not clipped.
        painter.save();
        painter.setClipPath(Card::shape(cardRect));
        // Only rows meeting the exposed rect are drawn. When the exposed top is above the card,
        // the negative quotient truncates toward zero and qMax keeps it at 0.
        const int first = qMax(0, (exposed.top() - placed.cardTop) / row);
        const int last = qMin(placed.rows - 1, (exposed.bottom() - placed.cardTop) / row);
        for (int r = first; r <= last; ++r) {
            const int index = placed.firstRow + r;
            const QRect area(0, placed.cardTop + r * row, width(), row);
            const BirthdayListPresenter::Row formatted = rowOf(m_order.at(index));
            // The selected row gets the chosen highlight only while the view has focus, and the
            // hover look otherwise. A hovered row is highlighted only when it is not the selected
            // one.
            if (m_selectedID && formatted.contactID == *m_selectedID)
                CardRow::paintHighlight(painter, area, hasFocus() ? CardRow::Highlight::chosen : CardRow::Highlight::hovered,
                                        palette());
            else if (index == m_hovered)
                CardRow::paintHighlight(painter, area, CardRow::Highlight::hovered, palette());
            painter.drawPixmap(area.topLeft(), rowPixmap(m_order.at(index), formatted));
            // Dividers go between rows, not under the last.
            if (r < placed.rows - 1)
                CardRow::paintDivider(painter, area, dividerInset, palette(), layoutDirection());
        }
        painter.restore();
    }
}

void MonthGroupsView::mouseMoveEvent(QMouseEvent* event)
{
    const int index = indexAt(int(event->position().y()));
    // The cursor is set and a repaint asked only when the hovered row changes.
    if (index != m_hovered) {
        m_hovered = index;
        setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void MonthGroupsView::leaveEvent(QEvent* event)
{
    m_hovered = -1;
    update();
    QWidget::leaveEvent(event);
}

void MonthGroupsView::mousePressEvent(QMouseEvent* event)
{
    // Only the left button selects, and it does so at once on press. A press outside the rows
    // leaves the selection as it was.
    m_pressed = event->button() == Qt::LeftButton ? indexAt(int(event->position().y())) : -1;
    if (m_pressed >= 0) {
        m_selectedID = m_contacts.at(m_order.at(m_pressed)).id;
        update();
    }
    QWidget::mousePressEvent(event);
}

void MonthGroupsView::mouseReleaseEvent(QMouseEvent* event)
{
    const int index = indexAt(int(event->position().y()));
    // Activation needs the release over the same row as the press, so dragging onto another row
    // does nothing.
    const bool click = event->button() == Qt::LeftButton && index >= 0 && index == m_pressed;
    m_pressed = -1;
    if (click)
        emit personActivated(m_contacts.at(m_order.at(index)).id);
    QWidget::mouseReleaseEvent(event);
}

void MonthGroupsView::moveSelection(int step)
{
    // An empty list ignores the keys.
    if (m_order.isEmpty())
        return;
    int index = -1;
    if (m_selectedID) {
        for (int i = 0; i < m_order.size(); ++i) {
            if (m_contacts.at(m_order.at(i)).id == *m_selectedID) {
                index = i;
                break;
            }
        }
    }
    // With nothing selected, or the selected id not listed, Down picks the first row and Up the
    // last. Otherwise the step is clamped, so Down on the last row stays there and still emits
    // selectionMoved.
    index = index < 0 ? (step > 0 ? 0 : int(m_order.size()) - 1) : qBound(0, index + step, int(m_order.size()) - 1);
    m_selectedID = m_contacts.at(m_order.at(index)).id;
    emit selectionMoved(rowRect(index));
    announceSelection();
    update();
}

void MonthGroupsView::keyPressEvent(QKeyEvent* event)
{
    // Up and Down are always consumed. Return, Enter or Space with nothing selected go on to
    // QWidget, which passes them to the parent.
    switch (event->key()) {
    case Qt::Key_Down: moveSelection(1); return;
    case Qt::Key_Up: moveSelection(-1); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_selectedID) {
            emit personActivated(*m_selectedID);
            return;
        }
        break;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

// The rows are pictures: a marker's meaning (texts off, own time or message) comes as the row's tooltip.
bool MonthGroupsView::event(QEvent* event)
{
    // The event is consumed either way. A row without a named marker hides any tip left from
    // another row.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = indexAt(help->pos().y());
        const std::optional<StatusText> marker = index >= 0 ? rowOf(m_order.at(index)).marker : std::nullopt;
        if (marker && !marker->name.isEmpty())
            QToolTip::showText(help->globalPos(), marker->name, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// Tabbing in marks a row, so the focus shows and the arrow keys start from there.
void MonthGroupsView::focusInEvent(QFocusEvent* event)
{
    // Only Tab or Backtab into a view with no selection marks a row; Backtab marks the last one.
    QWidget::focusInEvent(event);
    if (!m_selectedID && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason))
        moveSelection(event->reason() == Qt::BacktabFocusReason ? -1 : 1);
}

void MonthGroupsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new font changes the title height, so the layout is redone. The row pixmaps are dropped
    // with it.
    if (event->type() == QEvent::FontChange) {
        m_pixmaps.clear();
        relayout();
    }
    // The pixmaps hold the old palette's colours, so they are drawn again.
    if (event->type() == QEvent::PaletteChange) {
        m_pixmaps.clear();
        update();
    }
}
