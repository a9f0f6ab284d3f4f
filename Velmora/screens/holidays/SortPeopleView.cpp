#include "screens/holidays/SortPeopleView.h"

#include "app/OnboardingViewStyle.h"
#include "model/Calendar.h"
#include "screens/holidays/GroupsReviewView.h"
#include "store/AppStore.h"
#include "store/Circles.h"
#include "ui-kit/Avatar.h"
#include "ui-kit/FriendlyEmpty.h"
#include "ui-kit/ScrollingPage.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using Tint = OnboardingViewStyle::Tint;

namespace {

QColor choiceColour(SortChoice choice, const QPalette& palette)
{
    return SortChoices::colour(choice).value_or(Theme::gray(palette));
}

// The person's card: rounded, on the card background, with a soft shadow; reports a drag of itself.
class PersonCard : public QWidget {
public:
    std::function<void(QSizeF)> dragMoved;
    std::function<void(QSizeF)> dragFinished;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 28, 28);
        painter.fillPath(path, Theme::cardBackground(palette()));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        m_start = event->position();
        m_dragging = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPointF moved = event->position() - m_start;
        if (!m_dragging && std::hypot(moved.x(), moved.y()) < 10)
            return;
        m_dragging = true;
        if (dragMoved)
            dragMoved(QSizeF(moved.x(), moved.y()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_dragging)
            return;
        m_dragging = false;
        const QPointF moved = event->position() - m_start;
        if (dragFinished)
            dragFinished(QSizeF(moved.x(), moved.y()));
    }

private:
    QPointF m_start;
    bool m_dragging = false;
};

// A group's filled button: its symbol over its title in white.
class ChoiceButton : public QPushButton {
public:
    explicit ChoiceButton(SortChoice choice) : m_choice(choice)
    {
        setAccessibleName(SortChoices::title(choice));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(Symbols::sizeFor(Typography::font(Typography::Style::title3))
                         + QFontMetrics(Typography::font(Typography::Style::subheadline, QFont::DemiBold)).height()
                         + 4 + 24);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        painter.fillPath(path, isDown() ? choiceColour(m_choice, palette()).darker(115)
                                        : choiceColour(m_choice, palette()));
        const int symbolSize = Symbols::sizeFor(Typography::font(Typography::Style::title3));
        const QFont font = Typography::font(Typography::Style::subheadline, QFont::DemiBold);
        const int textHeight = QFontMetrics(font).height();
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

} // namespace

SortPeopleView::SortPeopleView(Circles& circles, AppStore& store, QWidget* parent)
    : QWidget(parent), m_circles(circles), m_store(store), m_presenter(circles, store)
{
    setWindowTitle(QStringLiteral("Sort people"));
    setFocusPolicy(Qt::StrongFocus);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 0);
    header->addWidget(OnboardingViewStyle::text(QStringLiteral("Sort people"),
                                                Typography::font(Typography::Style::title2, QFont::Bold)));
    header->addStretch(1);
    auto* groups = new QPushButton(QStringLiteral("Groups"));
    groups->setObjectName(QStringLiteral("groups"));
    groups->setFocusPolicy(Qt::NoFocus);
    connect(groups, &QPushButton::clicked, this, &SortPeopleView::openReview);
    header->addWidget(groups);

    auto* page = new QWidget;
    m_body = new QVBoxLayout(page);
    m_body->setContentsMargins(16, 12, 16, 16);
    m_body->setSpacing(18);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(header);
    auto* scroll = new ScrollingPage(page, this);
    scroll->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll, 1);

    connect(&m_presenter, &SortPeoplePresenter::changed, this, &SortPeopleView::rebuild);
    rebuild();
}

void SortPeopleView::openReview()
{
    if (m_review)
        return;
    m_review = new GroupsReviewView(m_circles, m_store, this);
    m_review->setAttribute(Qt::WA_DeleteOnClose);
    m_review->open();
}

QWidget* SortPeopleView::personCard(const RawContact& contact)
{
    auto* card = new PersonCard;
    card->setObjectName(QStringLiteral("frontCard"));
    card->setMinimumHeight(300);
    card->setMinimumWidth(300);
    card->setMaximumWidth(360);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    card->setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(new Avatar(contact.fullName, 96), 0, Qt::AlignHCenter);
    QLabel* name = OnboardingViewStyle::text(contact.fullName, Typography::font(Typography::Style::title2, QFont::Bold),
                                             Tint::primary, Qt::AlignCenter);
    name->setObjectName(QStringLiteral("name"));
    column->addWidget(name);
    const Calendar calendar = m_store.calendar();
    if (contact.birthday && contact.birthday->hasMonthAndDay()
        && calendar.date(2000, *contact.birthday->month, *contact.birthday->day)) {
        auto* line = new QHBoxLayout;
        line->addStretch(1);
        const QFont body = Typography::font(Typography::Style::body);
        line->addWidget(OnboardingViewStyle::symbol(QStringLiteral("birthday.cake"), body, Tint::secondary, 20));
        QLabel* date = OnboardingViewStyle::text(calendar.monthDayText(*contact.birthday->month, *contact.birthday->day),
                                                 body, Tint::secondary, Qt::AlignLeading | Qt::AlignVCenter, false);
        date->setObjectName(QStringLiteral("birthday"));
        line->addWidget(date);
        line->addStretch(1);
        column->addLayout(line);
    }
    if (!contact.phones.isEmpty())
        column->addWidget(OnboardingViewStyle::text(contact.phones.first().number,
                                                    Typography::font(Typography::Style::subheadline), Tint::secondary,
                                                    Qt::AlignCenter));
    column->addStretch(1);

    card->dragMoved = [this](QSizeF drag) { showHint(SortPeoplePresenter::dragHint(drag)); };
    card->dragFinished = [this](QSizeF drag) {
        showHint(std::nullopt);
        m_presenter.dragEnded(drag);
    };
    return card;
}

void SortPeopleView::showHint(std::optional<SortChoice> choice)
{
    if (!m_hint)
        return;
    m_hint->setVisible(choice.has_value());
    if (!choice)
        return;
    m_hint->setText(SortChoices::title(*choice));
    m_hint->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 14px; "
                                         "padding: 8px 14px; }")
                              .arg(choiceColour(*choice, palette()).name()));
}

QPushButton* SortPeopleView::groupButton(SortChoice choice)
{
    auto* button = new ChoiceButton(choice);
    button->setObjectName(QStringLiteral("choose.") + SortChoices::title(choice).toLower());
    connect(button, &QPushButton::clicked, this, [this, choice] {
        const QList<RawContact> queue = m_presenter.queue();
        if (!queue.isEmpty())
            m_presenter.choose(choice, queue.first());
    });
    return button;
}

void SortPeopleView::rebuild()
{
    while (QLayoutItem* item = m_body->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later: the button that asked for this may still be handling its click.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    m_hint = nullptr;

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    m_body->addWidget(content);
    // Shown once filled, so all of it appears at once on a screen already on show.
    const struct ShowWhenBuilt {
        QWidget* widget;
        ~ShowWhenBuilt() { widget->show(); }
    } showWhenBuilt{content};

    if (!m_presenter.error().isEmpty()) {
        QLabel* error = OnboardingViewStyle::text(m_presenter.error(), Typography::font(Typography::Style::subheadline),
                                                  Tint::orange, Qt::AlignCenter);
        error->setObjectName(QStringLiteral("error"));
        column->addWidget(error);
    }

    const QList<RawContact> queue = m_presenter.queue();
    if (queue.isEmpty()) {
        column->addStretch(1);
        auto* empty = new FriendlyEmpty(QStringLiteral("checkmark"), QStringLiteral("Everyone's sorted"),
                                        m_presenter.finishedMessage());
        empty->setObjectName(QStringLiteral("finished"));
        column->addWidget(empty);
        if (!m_presenter.history().isEmpty()) {
            auto* undo = new QPushButton(Symbols::icon(QStringLiteral("arrow.uturn.backward")),
                                         QStringLiteral("Undo last"));
            undo->setObjectName(QStringLiteral("undoLast"));
            undo->setFocusPolicy(Qt::NoFocus);
            connect(undo, &QPushButton::clicked, &m_presenter, &SortPeoplePresenter::undo);
            column->addWidget(undo, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
        return;
    }

    QLabel* count = OnboardingViewStyle::text(m_presenter.countLine(),
                                              Typography::font(Typography::Style::subheadline, QFont::DemiBold),
                                              Tint::secondary, Qt::AlignCenter);
    count->setObjectName(QStringLiteral("count"));
    column->addWidget(count);

    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setFont(Typography::font(Typography::Style::headline));
    m_hint->hide();
    column->addWidget(m_hint, 0, Qt::AlignHCenter);
    showHint(SortPeoplePresenter::dragHint(m_presenter.drag()));

    column->addWidget(personCard(queue.first()), 0, Qt::AlignHCenter);
    if (queue.size() > 1) {
        QLabel* next = OnboardingViewStyle::text(QStringLiteral("Next: ") + queue.at(1).fullName,
                                                 Typography::font(Typography::Style::footnote), Tint::secondary,
                                                 Qt::AlignCenter);
        next->setObjectName(QStringLiteral("nextCard"));
        column->addWidget(next);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    for (SortChoice choice : {SortChoice::work, SortChoice::friends, SortChoice::family})
        buttons->addWidget(groupButton(choice));
    column->addLayout(buttons);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(24);
    actions->addStretch(1);
    auto* undo = new QPushButton(Symbols::icon(QStringLiteral("arrow.uturn.backward")), QStringLiteral("Undo"));
    undo->setObjectName(QStringLiteral("undo"));
    undo->setEnabled(!m_presenter.history().isEmpty());
    connect(undo, &QPushButton::clicked, &m_presenter, &SortPeoplePresenter::undo);
    auto* skip = new QPushButton(Symbols::icon(QStringLiteral("arrow.down")), QStringLiteral("Skip"));
    skip->setObjectName(QStringLiteral("skip"));
    connect(skip, &QPushButton::clicked, this, [this] {
        const QList<RawContact> current = m_presenter.queue();
        if (!current.isEmpty())
            m_presenter.choose(SortChoice::skip, current.first());
    });
    for (QPushButton* button : {undo, skip}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(Typography::font(Typography::Style::subheadline, QFont::Medium));
        actions->addWidget(button);
    }
    actions->addStretch(1);
    column->addLayout(actions);

    column->addWidget(OnboardingViewStyle::text(
        QStringLiteral("Use the arrow keys: → Family, ↑ Friends, ← Work, ↓ Skip. Delete to undo."),
        Typography::font(Typography::Style::footnote), Tint::secondary, Qt::AlignCenter));
}

void SortPeopleView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        m_presenter.undo();
        event->accept();
        return;
    }
    for (SortChoice choice : {SortChoice::family, SortChoice::friends, SortChoice::work, SortChoice::skip}) {
        if (event->key() == SortChoices::key(choice)) {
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
    setFocus(Qt::OtherFocusReason);
}

void SortPeopleView::changeEvent(QEvent* event)
{
    // The cards and buttons paint from the palette in force; the labels are re-tinted here.
    OnboardingViewStyle::followPalette(this, event);
    QWidget::changeEvent(event);
}
