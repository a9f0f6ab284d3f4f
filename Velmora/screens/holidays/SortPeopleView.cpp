/*
 * Builds the sorting page: a header with a Groups button, and a scroll area holding either the
 * sorting part (count, card stack, group buttons, undo and skip, key hint) or the finished part
 * (summary and Undo last). refresh reads all of this from the presenter and runs on each of its
 * changed signals, so the view keeps no sorting state of its own. It shows one part or the other,
 * gives the card stack the first two queued contacts and the drag to follow, and sets the undo
 * buttons from the history. Keys, buttons and a released drag all go to the presenter rather than
 * to Circles.
 */
#include "screens/holidays/SortPeopleView.h"

#include "ui-kit/AccessibleRole.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "model/Calendar.h"
#include "screens/holidays/GroupsReviewView.h"
#include "screens/holidays/SortCardStack.h"
#include "store/AppStore.h"
#include "store/Circles.h"
#include "ui-kit/FriendlyEmpty.h"
#include "ui-kit/PageHeader.h"
#include "ui-kit/ScrollingPage.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using Tint = OnboardingViewStyle::Tint;

namespace {

const QString keyHintText = QStringLiteral("Use the arrow keys: → Family, ↑ Friends, ← Work, ↓ Skip. Delete to undo.");

// Filled behind a white title: a deeper shade of the choice's colour.
QColor choiceColour(SortChoice choice, const QPalette& palette)
{
    // Skip has no colour of its own, so the palette's gray is used before the shade is deepened.
    return Theme::behindWhiteText(SortChoices::colour(choice).value_or(Theme::gray(palette)));
}

// Fills the whole of the widget, with rounded corners.
void fillRounded(QPainter& painter, const QWidget* widget, qreal radius, const QColor& colour)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(widget->rect()), radius, radius);
    painter.fillPath(path, colour);
}

// A group's filled button: its symbol over its title in white.
class ChoiceButton : public QPushButton {
public:
    explicit ChoiceButton(SortChoice choice) : m_choice(choice)
    {
        setAccessibleName(SortChoices::title(choice));
        // Clicking a button never takes the focus away from the page, which handles the arrow
        // keys.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // Room for the symbol, one line of title, 4 points between them and 24 of padding. Centred
        // as paintEvent does, this leaves 12 points above and 12 below at the least height.
        setMinimumHeight(Symbols::sizeFor(Typography::font(Typography::Style::title3))
                         + QFontMetrics(Typography::font(Typography::Style::subheadline, QFont::DemiBold)).height()
                         + 4 + 24);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // A pressed button is drawn 15% darker.
        fillRounded(painter, this, 16,
                    isDown() ? choiceColour(m_choice, palette()).darker(115) : choiceColour(m_choice, palette()));
        const int symbolSize = Symbols::sizeFor(Typography::font(Typography::Style::title3));
        const QFont font = Typography::font(Typography::Style::subheadline, QFont::DemiBold);
        const int textHeight = QFontMetrics(font).height();
        // The symbol, the 4-point gap and the title are centred as one block. At the least height,
        // top comes to 12.
        const int top = (height() - symbolSize - 4 - textHeight) / 2;
        painter.drawPixmap((width() - symbolSize) / 2, top,
                           Symbols::pixmap(SortChoices::symbol(m_choice), symbolSize, Qt::white, devicePixelRatioF()));
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(QRect(0, top + symbolSize + 4, width(), textHeight), Qt::AlignCenter,
                         SortChoices::title(m_choice));
    }

private:
    SortChoice m_choice;
};

// The page inside the scroll area. Its wrapping lines would have the scroll area give it the height it
// prefers, and a short window would push the buttons below the fold; asking for the least height instead
// lets the cards give way first, and the page scrolls only once they cannot.
class GivingPage : public QWidget {
public:
    int heightForWidth(int width) const override
    {
        return layout() ? layout()->totalMinimumHeightForWidth(width) : QWidget::heightForWidth(width);
    }
};

} // namespace

SortPeopleView::SortPeopleView(Circles& circles, AppStore& store, QWidget* parent)
    : QWidget(parent), m_circles(circles), m_store(store), m_presenter(circles, store)
{
    // The page itself takes the arrow keys: to a screen reader it is the group the keys act on, described by
    // the person in front.
    AccessibleRole::set(this, QAccessible::Grouping);
    setWindowTitle(QStringLiteral("Sort people"));
    setAccessibleName(QStringLiteral("Sort people"));
    // StrongFocus lets the page hold the focus its arrow keys need. showEvent gives it the focus
    // on each show.
    setFocusPolicy(Qt::StrongFocus);

    auto* header = new PageHeader(QStringLiteral("Sort people"), this);
    auto* groups = new QPushButton(QStringLiteral("Groups"));
    groups->setObjectName(QStringLiteral("groups"));
    groups->setFocusPolicy(Qt::NoFocus);
    connect(groups, &QPushButton::clicked, this, &SortPeopleView::openReview);
    header->addTrailing(groups);

    auto* page = new GivingPage;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header);
    auto* scroll = new ScrollingPage(page, this);
    scroll->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll, 1);

    // Empty and hidden until the presenter reports a failed filing.
    m_error = OnboardingViewStyle::text(QString(), Typography::font(Typography::Style::subheadline), Tint::orange,
                                        Qt::AlignCenter);
    m_error->setObjectName(QStringLiteral("error"));
    auto* body = new QVBoxLayout(page);
    body->setContentsMargins(16, 12, 16, 16);
    body->setSpacing(18);
    // Centred in the height left over; the finished part takes all of it itself.
    body->addStretch(0);
    body->addWidget(m_error);
    // The cards are drawn over the whole viewport, so one dragged or flying off is not cut at their place.
    body->addWidget(sortingPart(scroll->viewport()));
    body->addWidget(finishedPart(), 1);
    body->addStretch(0);

    connect(&m_presenter, &SortPeoplePresenter::changed, this, &SortPeopleView::refresh);
    // Run once here because changed has not fired yet. This picks the part to show and the first
    // cards.
    refresh();
}

QWidget* SortPeopleView::sortingPart(QWidget* stage)
{
    m_sorting = new QWidget;
    auto* column = new QVBoxLayout(m_sorting);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    m_count = OnboardingViewStyle::text(QString(), Typography::font(Typography::Style::subheadline, QFont::DemiBold),
                                        Tint::secondary, Qt::AlignCenter);
    m_count->setObjectName(QStringLiteral("count"));
    column->addWidget(m_count);

    // The stack calls back for each person it is given. personCard reads the store's calendar at
    // that moment.
    m_cards = new SortCardStack(stage, [this](const RawContact& contact) { return personCard(contact); });
    m_cards->setObjectName(QStringLiteral("cards"));
    // A released drag goes straight to the presenter, which decides whether it files. The
    // resulting changed brings the drag back through refresh.
    connect(m_cards, &SortCardStack::dragReleased, &m_presenter, &SortPeoplePresenter::dragEnded);
    column->addWidget(m_cards);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Left to right: Work, Friends, Family, on the same sides as their arrow keys (left, up,
    // right). Skip sits below with Undo.
    for (SortChoice choice : {SortChoice::work, SortChoice::friends, SortChoice::family})
        buttons->addWidget(groupButton(choice));
    column->addLayout(buttons);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(24);
    actions->addStretch(1);
    m_undo = new QPushButton(Symbols::icon(QStringLiteral("arrow.uturn.backward")), QStringLiteral("Undo"));
    m_undo->setObjectName(QStringLiteral("undo"));
    connect(m_undo, &QPushButton::clicked, &m_presenter, &SortPeoplePresenter::undo);
    auto* skip = new QPushButton(Symbols::icon(QStringLiteral("arrow.down")), QStringLiteral("Skip"));
    skip->setObjectName(QStringLiteral("skip"));
    // Skip files through chooseFront at once, without the delay the down arrow takes.
    connect(skip, &QPushButton::clicked, this, [this] { m_presenter.chooseFront(SortChoice::skip); });
    for (QPushButton* button : {m_undo, skip}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(Typography::font(Typography::Style::subheadline, QFont::Medium));
        actions->addWidget(button);
    }
    actions->addStretch(1);
    column->addLayout(actions);

    QLabel* keyHint = OnboardingViewStyle::text(keyHintText, Typography::font(Typography::Style::footnote),
                                                Tint::secondary, Qt::AlignCenter);
    keyHint->setObjectName(QStringLiteral("keyHint"));
    column->addWidget(keyHint);
    return m_sorting;
}

QWidget* SortPeopleView::finishedPart()
{
    m_finished = new QWidget;
    auto* column = new QVBoxLayout(m_finished);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addStretch(1);
    // The message line starts empty; refresh fills it with the presenter's summary.
    m_finishedMessage = new FriendlyEmpty(QStringLiteral("checkmark"), QStringLiteral("Everyone's sorted"), QString());
    m_finishedMessage->setObjectName(QStringLiteral("finished"));
    column->addWidget(m_finishedMessage);
    m_undoLast = new QPushButton(Symbols::icon(QStringLiteral("arrow.uturn.backward")), QStringLiteral("Undo last"));
    m_undoLast->setObjectName(QStringLiteral("undoLast"));
    m_undoLast->setFocusPolicy(Qt::NoFocus);
    connect(m_undoLast, &QPushButton::clicked, &m_presenter, &SortPeoplePresenter::undo);
    column->addWidget(m_undoLast, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return m_finished;
}

void SortPeopleView::refresh()
{
    m_error->setText(m_presenter.error());
    m_error->setVisible(!m_presenter.error().isEmpty());

    const QList<RawContact> queue = m_presenter.queue();
    // An empty queue switches to the finished part, and the card stack is then given no people.
    const bool sorting = !queue.isEmpty();
    m_sorting->setVisible(sorting);
    m_finished->setVisible(!sorting);
    m_count->setText(m_presenter.countLine());
    // A screen reader hears the front person and the key hint while sorting, and the summary once
    // done.
    setAccessibleDescription(sorting ? queue.first().fullName + QStringLiteral(". ") + keyHintText
                                     : m_presenter.finishedMessage());
    // Front is the queue's first contact and back its second; with one contact left there is no
    // back. setPeople runs before follow while the card may still sit off the middle, so the old
    // card can fly on, as SortCardStack describes, before the drag returns to zero.
    m_cards->setPeople(sorting ? std::optional(queue.first()) : std::nullopt,
                       queue.size() > 1 ? std::optional(queue.at(1)) : std::nullopt);
    m_cards->follow(m_presenter.drag());
    // Only filings already made enable Undo. A key's filing still waiting leaves it disabled,
    // though Delete still drops that filing.
    m_undo->setEnabled(!m_presenter.history().isEmpty());
    m_finishedMessage->setMessage(m_presenter.finishedMessage());
    m_undoLast->setVisible(!m_presenter.history().isEmpty());
}

void SortPeopleView::openReview()
{
    // Only one review sheet at a time. m_review is a QPointer, so it reads null again once the
    // sheet closes and deletes itself.
    if (m_review)
        return;
    m_review = new GroupsReviewView(m_circles, m_store, this);
    m_review->setAttribute(Qt::WA_DeleteOnClose);
    m_review->open();
}

SortPersonCard* SortPeopleView::personCard(const RawContact& contact) const
{
    // The year 2000 lets 29 February show.
    QString birthday;
    const Calendar calendar = m_store.calendar();
    // A birthday is shown only with both month and day, and only when they make a date in the year
    // 2000. Otherwise the card gets an empty birthday and has no birthday line.
    if (contact.birthday && contact.birthday->hasMonthAndDay()
        && calendar.date(2000, *contact.birthday->month, *contact.birthday->day))
        birthday = calendar.monthDayText(*contact.birthday->month, *contact.birthday->day);
    // Only the first phone number is shown; with none, the card has no phone line.
    return new SortPersonCard(contact.fullName, birthday,
                              contact.phones.isEmpty() ? QString() : contact.phones.first().number);
}

QPushButton* SortPeopleView::groupButton(SortChoice choice)
{
    auto* button = new ChoiceButton(choice);
    // For example "choose.family", from the lower-cased title.
    button->setObjectName(QStringLiteral("choose.") + SortChoices::title(choice).toLower());
    connect(button, &QPushButton::clicked, this, [this, choice] { m_presenter.chooseFront(choice); });
    return button;
}

void SortPeopleView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_cards->setFocusShown(true);
}

void SortPeopleView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_cards->setFocusShown(false);
}

void SortPeopleView::keyPressEvent(QKeyEvent* event)
{
    // Only the bare keys file or undo: Alt+Left is the way back, Ctrl+arrows and the like belong to others.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // The keypad flag is cleared first, so the number pad's arrows still count as bare keys here.
    if (modifiers != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Delete and Backspace both undo.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        m_presenter.undo();
        event->accept();
        return;
    }
    for (SortChoice choice : {SortChoice::family, SortChoice::friends, SortChoice::work, SortChoice::skip}) {
        if (event->key() == SortChoices::key(choice)) {
            // With nothing to sort, the arrow passes on to the base class instead of being taken.
            if (m_presenter.keyPressed(choice))
                event->accept();
            else
                QWidget::keyPressEvent(event);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void SortPeopleView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus is set on each show, so the arrow keys work without a click first.
    setFocus(Qt::OtherFocusReason);
}

void SortPeopleView::changeEvent(QEvent* event)
{
    // The cards and buttons paint from the palette in force; the labels are re-tinted here.
    OnboardingViewStyle::followPalette(this, event);
    QWidget::changeEvent(event);
}
