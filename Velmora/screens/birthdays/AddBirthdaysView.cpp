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
#include "ui-kit/FriendlyEmpty.h"
#include "ui-kit/LayoutContent.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using Style = OnboardingViewStyle;
using TextStyle = Typography::Style;

namespace {

// One person without a birthday: the whole row is one button.
class MissingBirthdayRow : public QAbstractButton {
public:
    MissingBirthdayRow(const RawContact& person, const std::optional<AddBirthdaysModel::Detail>& detail)
    {
        setObjectName(QStringLiteral("personRow"));
        setAccessibleName(person.fullName);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(12);
        row->addWidget(new Avatar(person.fullName, 38));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto* name = new ElidedLabel(person.fullName);
        name->setFont(Typography::font(TextStyle::body));
        lines->addWidget(name);
        if (detail) {
            const QFont caption = Typography::font(TextStyle::caption);
            if (detail->isSuggestion) {
                auto* suggestion = new QHBoxLayout;
                suggestion->setSpacing(4);
                suggestion->addWidget(Style::symbol(QStringLiteral("calendar"), caption, Style::Tint::accent, 14));
                QLabel* text = Style::text(detail->text, caption, Style::Tint::accent);
                text->setObjectName(QStringLiteral("suggestion"));
                suggestion->addWidget(text, 1);
                lines->addLayout(suggestion);
            } else {
                lines->addWidget(Style::text(detail->text, caption, Style::Tint::secondary));
            }
        }
        row->addLayout(lines, 1);
        row->addWidget(Style::symbol(QStringLiteral("plus.circle.fill"), Typography::font(TextStyle::largeTitle),
                                     Style::Tint::accent, 24));
        for (QWidget* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!underMouse() && !isDown() && !hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withOpacity(Theme::primaryText(palette()), isDown() ? 0.1 : 0.05));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

QWidget* outcomeRow(const QString& symbol, Style::Tint tint, QLabel*& text)
{
    auto* row = new SymbolLine(symbol, tint, Typography::font(TextStyle::body));
    row->setContentsMargins(8, 0, 8, 0);
    text = row->label();
    text->setObjectName(QStringLiteral("lastSaved"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return row;
}

} // namespace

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
    outer->addWidget(top);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(PageHeader::horizontalMargin, 4, PageHeader::horizontalMargin, 16);
    list->setSpacing(6);
    m_savedRow = outcomeRow(QStringLiteral("checkmark.circle.fill"), Style::Tint::green, m_savedText);
    m_failedRow = outcomeRow(QStringLiteral("exclamationmark.triangle.fill"), Style::Tint::orange, m_failedText);
    list->addWidget(m_savedRow);
    list->addWidget(m_failedRow);
    m_header = Style::text(QString(), Typography::font(TextStyle::subheadline, QFont::DemiBold), Style::Tint::secondary);
    m_header->setObjectName(QStringLiteral("sectionHeader"));
    m_header->setContentsMargins(8, 8, 8, 0);
    list->addWidget(m_header);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    list->addLayout(m_rows);
    m_findInCalendar = new QPushButton(QStringLiteral("Find birthdays in my calendar"));
    m_findInCalendar->setObjectName(QStringLiteral("findInCalendar"));
    m_findInCalendar->setAutoDefault(false);
    list->addWidget(m_findInCalendar, 0, Qt::AlignLeading);
    m_everyoneHasOne = new FriendlyEmpty(QStringLiteral("checkmark.seal"), QStringLiteral("Everyone has a birthday"),
                                         QStringLiteral("All your contacts with phone numbers have a birthday saved."));
    list->addWidget(m_everyoneHasOne);
    m_noResults = new FriendlyEmpty(QStringLiteral("magnifyingglass"), QString(),
                                    QStringLiteral("Check the spelling or try a new search."));
    list->addWidget(m_noResults);
    list->addStretch(1);
    scroll->setWidget(content);

    connect(m_search, &QLineEdit::textChanged, m_model, &AddBirthdaysModel::setSearch);
    connect(m_findInCalendar, &QPushButton::clicked, m_model, [this] { m_model->findInCalendar(); });
    connect(m_model, &AddBirthdaysModel::changed, this, &AddBirthdaysView::reload);
    Style::refresh(this);
    reload();
}

void AddBirthdaysView::reload()
{
    const std::optional<AddBirthdaysModel::Outcome> saved = m_model->lastSaved();
    m_savedRow->setVisible(saved && !saved->failed);
    m_failedRow->setVisible(saved && saved->failed);
    if (saved)
        (saved->failed ? m_failedText : m_savedText)->setText(saved->text);
    m_header->setText(m_model->headerText());

    // Later, not now: the row that was clicked may still be inside its click.
    LayoutContent::removeAll(m_rows);
    for (const RawContact& person : m_model->people()) {
        auto* row = new MissingBirthdayRow(person, m_model->detail(person));
        const QString id = person.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { openSheet(id); });
        m_rows->addWidget(row);
    }
    Style::refresh(this);

    m_findInCalendar->setVisible(m_model->offersCalendarSearch());
    const AddBirthdaysModel::EmptyState empty = m_model->emptyState();
    m_everyoneHasOne->setVisible(empty == AddBirthdaysModel::EmptyState::everyoneHasOne);
    m_noResults->setTitle(QStringLiteral("No Results for \u201C") + m_model->search() + QStringLiteral("\u201D"));
    m_noResults->setVisible(empty == AddBirthdaysModel::EmptyState::noSearchResults);
}

void AddBirthdaysView::openSheet(const QString& contactID)
{
    for (const RawContact& person : m_store.missingBirthdays()) {
        if (person.id != contactID)
            continue;
        AddBirthdaysModel* model = m_model;
        BirthdayEntrySheet::present(m_store, person.fullName, model->sheetStart(person),
                                    [model, person](const LocalBirthday& birthday) { return model->save(person, birthday); },
                                    this);
        return;
    }
}

void AddBirthdaysView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model->shown();
}

void AddBirthdaysView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    Style::followPalette(this, event);
}
