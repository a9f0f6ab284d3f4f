/*
 * Shows the add-to-family sheet: a search field, a list of candidates drawn by a custom delegate
 * with a check circle at the end of each row, and an Add button whose title counts the ticks.
 * Typing rebuilds the list at once. Changes of the family share or the store go through
 * rebuildSoon, which queues a single rebuild however many changes arrive before it runs. The list
 * model reads names and birthdays from the presenter and asks it for each row's tick, so a toggle
 * only has to signal a repaint. Accepting runs the presenter's one-by-one adds through
 * FamilyShare, and the sheet closes when the last add has finished.
 */
#include "screens/family/AddToFamilyView.h"

#include "family/FamilyShare.h"
#include "platform/ContinueIn.h"
#include "store/AppStore.h"
#include "ui-kit/Card.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "ui-kit/SearchField.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using Tint = OnboardingViewStyle::Tint;
using TextStyle = Typography::Style;

namespace {

// The candidates as rows of a list view, so a keystroke over thousands of people costs the rows in view.
class CandidateList : public QAbstractListModel {
public:
    // The presenter is held by reference; it is a member of the view, and this model is parented
    // to that same view.
    CandidateList(AddToFamilyPresenter& presenter, QObject* parent) : QAbstractListModel(parent), m_presenter(presenter) {}

    // A full reset rather than row inserts, because a search or store change can replace or
    // reorder the whole list.
    void setPeople(QList<BirthdayContact> people)
    {
        beginResetModel();
        m_people = std::move(people);
        endResetModel();
    }

    // The ticks changed: the rows redraw, the list stays where it is.
    void ticksChanged()
    {
        // An empty list has no valid last index, so nothing is emitted.
        if (!m_people.isEmpty())
            emit dataChanged(index(0), index(int(m_people.size()) - 1), {Qt::CheckStateRole});
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A flat list: only the invalid root has rows.
        return parent.isValid() ? 0 : int(m_people.size());
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Adds the checkable flag to the defaults; the check state itself is read from the
        // presenter in data().
        return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Guards against an index that outlived a reset.
        if (!index.isValid() || index.row() >= m_people.size())
            return {};
        const BirthdayContact& person = m_people.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return person.fullName;
        case Qt::ToolTipRole: {
            // The whole of both, for a row too narrow to show them.
            const QString birthday = m_presenter.birthdayText(person);
            return birthday.isEmpty() ? person.fullName : person.fullName + QStringLiteral(" · ") + birthday;
        }
        case Qt::AccessibleDescriptionRole:
        case AddToFamilyView::birthdayRole:
            // Screen readers get the birthday as the description, the same text the delegate draws
            // after the name.
            return m_presenter.birthdayText(person);
        case Qt::CheckStateRole:
            return m_presenter.isPicked(person.id) ? Qt::Checked : Qt::Unchecked;
        case AddToFamilyView::contactIDRole:
            return person.id;
        default:
            return {};
        }
    }

private:
    AddToFamilyPresenter& m_presenter;
    QList<BirthdayContact> m_people;
};

// A row: the name, the birthday after it, and the check circle at the end (laid out by
// AddToFamilyView::rowTexts).
class CandidateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int padding = 8;
    static constexpr int gap = 10;

    // The circle's size follows the title3 font, so it scales with the text size.
    static int markSize() { return Symbols::sizeFor(Typography::font(TextStyle::title3)); }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Width 200 is only a nominal hint. The height is the taller of the circle and one body
        // line, plus 12 pixels; the view uses uniform item sizes, so it takes this size as every
        // row's.
        return QSize(200, qMax(markSize(), QFontMetrics(Typography::font(TextStyle::body)).height()) + 12);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QPalette& palette = option.palette;
        // Padding is applied horizontally only; the circle and the texts are centred in the full
        // row height.
        const QRect area = option.rect.adjusted(padding, 0, -padding, 0);
        const bool leftToRight = option.direction == Qt::LeftToRight;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Focus wins over hover: the accent colour at 16% when the row is focused, and a 5% wash
        // of the text colour when it is only hovered.
        if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush((option.state & QStyle::State_HasFocus) ? Theme::withOpacity(Theme::accent(palette), 0.16)
                                                                       : Theme::withOpacity(Theme::primaryText(palette), 0.05));
            painter->drawRoundedRect(QRectF(option.rect), 8, 8);
        }
        const bool picked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        const int mark = markSize();
        // The circle sits at the trailing end: at the right in left-to-right layouts and at the
        // left in right-to-left ones.
        const int markX = leftToRight ? area.right() - mark : area.left();
        painter->drawPixmap(QRect(markX, area.top() + (area.height() - mark) / 2, mark, mark),
                            Symbols::pixmap(picked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                            mark, picked ? Theme::accent(palette) : Theme::secondaryText(palette),
                                            painter->device()->devicePixelRatioF()));

        const QFont body = Typography::font(TextStyle::body);
        // Measured on the device drawn on, in fractions: rounded widths cut text that would have fitted.
        const QFontMetricsF metrics(body, painter->device());
        // rowTexts gets the whole row width and subtracts the padding, circle and gap itself, so
        // the texts it returns already fit.
        const AddToFamilyView::RowTexts texts =
            AddToFamilyView::rowTexts(metrics, index.data(Qt::DisplayRole).toString(),
                                      index.data(AddToFamilyView::birthdayRole).toString(), option.rect.width());
        // Rounded up so the drawing rect is never narrower than the measured text and drawText
        // does not clip its last glyph.
        const int nameWidth = int(std::ceil(metrics.horizontalAdvance(texts.name)));
        const int birthdayWidth = int(std::ceil(metrics.horizontalAdvance(texts.birthday)));
        const int nameX = leftToRight ? area.left() : area.right() - nameWidth;
        // In right-to-left layouts the birthday ends one gap before the name's left edge, which
        // mirrors the left-to-right order.
        const int birthdayX = leftToRight ? nameX + nameWidth + gap : nameX - gap - birthdayWidth;
        painter->setFont(body);
        painter->setPen(Theme::primaryText(palette));
        const int align = int(Qt::AlignLeading | Qt::AlignVCenter) | Qt::TextSingleLine;
        painter->drawText(QRect(nameX, area.top(), nameWidth, area.height()), align, texts.name);
        if (!texts.birthday.isEmpty()) {
            painter->setPen(Theme::secondaryText(palette));
            painter->drawText(QRect(birthdayX, area.top(), birthdayWidth, area.height()), align, texts.birthday);
        }
        painter->restore();
    }
};

} // namespace

AddToFamilyView::RowTexts AddToFamilyView::rowTexts(const QFontMetricsF& metrics, const QString& name,
                                                    const QString& birthday, int rowWidth)
{
    // The name, a gap and the birthday share this room. For example, a 380-pixel row with a
    // 20-pixel circle leaves 380 − 16 − 20 − 10 = 334.
    const qreal room = rowWidth - 2 * CandidateDelegate::padding - CandidateDelegate::markSize() - CandidateDelegate::gap;
    // A row too narrow even for the circle shows no text at all.
    if (room <= 0)
        return {};
    const qreal nameWidth = metrics.horizontalAdvance(name);
    // A name wider than the room is elided and the birthday is dropped, so the name always comes
    // first.
    if (nameWidth > room)
        return {metrics.elidedText(name, Qt::ElideRight, room), QString()};
    // What the birthday may use after the name and a second gap: with 334 of room and a 200-pixel
    // name, 124 is left.
    const qreal left = room - nameWidth - CandidateDelegate::gap;
    if (metrics.horizontalAdvance(birthday) <= left)
        return {name, birthday};
    // A date cut to its first letter or two says nothing: it goes altogether (it stays in the tooltip).
    const QString shortened = metrics.elidedText(birthday, Qt::ElideRight, left);
    // More than three characters must survive, counting the ellipsis as one: a three-character
    // remnant is dropped, while four or more are kept.
    return {name, shortened.size() > 3 ? shortened : QString()};
}

AddToFamilyView::AddToFamilyView(FamilyShare& family, AppStore& store, UserDefaults& defaults, QWidget* parent)
    : QDialog(parent), m_family(family), m_presenter(store, defaults)
{
    setObjectName(QStringLiteral("addToFamily"));
    setWindowTitle(AddToFamilyPresenter::title);
    setMinimumSize(380, 480);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(10);
    layout->addWidget(OnboardingViewStyle::text(AddToFamilyPresenter::title, Typography::font(TextStyle::headline),
                                                Tint::primary, Qt::AlignCenter));
    m_search = new SearchField;
    m_search->setObjectName(QStringLiteral("search"));
    // Each keystroke rebuilds at once. The presenter keeps the sorted offer until the store or the
    // list changes, so the rebuild only filters it.
    connect(m_search, &QLineEdit::textChanged, this, &AddToFamilyView::rebuild);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);

    auto* card = new Card(12);
    // The model is parented to the dialog and the delegate to the list, so each is deleted along
    // with its owner.
    m_rows = new CandidateList(m_presenter, this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("candidates"));
    m_list->setAccessibleName(AddToFamilyPresenter::title);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new CandidateDelegate(m_list));
    // Uniform sizes let the view use one row's size hint for every row, which keeps the layout
    // cheap over thousands of rows.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // Names are cut to the width, never scrolled sideways: the check circles stay in view.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // No selection: the tick is the only state a row has, and it is set by a click or by Space.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    // The filter lets Space toggle the current row before the list view handles the key itself.
    m_list->installEventFilter(this);
    card->addWidget(m_list);
    auto* cardRow = new QVBoxLayout;
    cardRow->setContentsMargins(16, 4, 16, 8);
    cardRow->addWidget(card);
    layout->addLayout(cardRow, 1);
    connect(m_list, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { toggle(index.data(contactIDRole).toString()); });

    auto* buttons = new QDialogButtonBox;
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Return adds the people picked: Cancel never takes over as the default button when it has the focus.
    cancel->setAutoDefault(false);
    // The button is created with no text; updateButton, reached through rebuild at the end of the
    // constructor, sets the title.
    m_add = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    m_add->setObjectName(QStringLiteral("add"));
    m_add->setAutoDefault(false);
    // Default but not auto-default, so Return goes to Add whichever button has the focus.
    m_add->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // accepted leads to addPicked and not to accept: the sheet closes only after the adds have
    // finished.
    connect(buttons, &QDialogButtonBox::accepted, this, &AddToFamilyView::addPicked);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(16, 0, 16, 0);
    buttonRow->addWidget(buttons);
    layout->addLayout(buttonRow);

    // Each add refreshes the list, so the people just added drop out of the candidates.
    connect(&m_family, &FamilyShare::changed, this, &AddToFamilyView::rebuildSoon);
    // Store changes can add or remove contacts, phones or overrides, and the offer depends on all
    // of them.
    connect(&store, &AppStore::changed, this, &AddToFamilyView::rebuildSoon);
    rebuild();
}

void AddToFamilyView::rebuildSoon()
{
    // Several changes before the queued call runs, such as the refresh after each add, collapse
    // into one rebuild.
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, &AddToFamilyView::rebuild, Qt::QueuedConnection);
}

void AddToFamilyView::toggle(const QString& contactID)
{
    m_presenter.toggle(contactID);
    // m_rows is always the CandidateList made in the constructor, so this cast holds.
    static_cast<CandidateList*>(m_rows)->ticksChanged();
    updateButton();
}

void AddToFamilyView::rebuild()
{
    // The flag is cleared first, so a change that arrives during this rebuild queues another one.
    m_rebuildQueued = false;
    static_cast<CandidateList*>(m_rows)->setPeople(m_presenter.candidates(m_family.entries(), m_search->text()));
    updateButton();
}

void AddToFamilyView::updateButton()
{
    m_add->setText(m_presenter.addButtonTitle());
    // Disabled while an add run is under way, while nothing is ticked, or while the family share
    // reports busy.
    m_add->setEnabled(!m_adding && m_presenter.canAdd(m_family.busy()));
}

void AddToFamilyView::addPicked()
{
    // addPicked is public as well as connected to accepted, so the same conditions are checked
    // again here.
    if (m_adding || !m_presenter.canAdd(m_family.busy()))
        return;
    // m_adding is not reset anywhere below; the run ends by accepting the sheet.
    m_adding = true;
    updateButton();
    FamilyShare* family = &m_family;
    // The adds carry on when the sheet is closed before they end; only the closing is tied to the sheet.
    const AddToFamilyPresenter::Add add = [family](const QString& name, const DateComponents& birthday,
                                                   const QString& phone, const QString& addedBy) {
        return family->add(name, birthday, phone, addedBy);
    };
    // The share is the context for the presenter's continuations, so they go on as long as it
    // exists; only accept() is tied to this dialog.
    continueIn(this, m_presenter.addPicked(add, family), [this] { accept(); });
}

void AddToFamilyView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each showing starts at the top of the list.
    m_list->scrollToTop();
}

bool AddToFamilyView::eventFilter(QObject* watched, QEvent* event)
{
    // Space ticks the current row; Return is left to the dialog, whose default button adds.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Space is taken only when some row is current; otherwise the list handles the key as
        // usual.
        if (key->key() == Qt::Key_Space && m_list->currentIndex().isValid()) {
            toggle(m_list->currentIndex().data(contactIDRole).toString());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AddToFamilyView::changeEvent(QEvent* event)
{
    // followPalette sees every change event before the base class handles it.
    OnboardingViewStyle::followPalette(this, event);
    QDialog::changeEvent(event);
}
