/*
 * Builds the calendar screen from the model and throws it away and builds it again after every
 * change of the link. Several changes in a row lead to a single queued rebuild. Each control hands
 * its action to the model through a zero-delay timer, so the write, and the rebuild it can cause,
 * never run inside the handler of a widget that the rebuild deletes. Showing the screen refreshes
 * the link's calendar list, and an appearance change tints the texts again and queues a rebuild.
 */
#include "calendar/CalendarLinkView.h"

#include "ui-kit/FormSection.h"

#include "calendar/CalendarLink.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "calendar/CalendarLinkModel.h"
#include "ui-kit/PageHeader.h"
#include "ui-kit/Card.h"
#include "ui-kit/CardHeader.h"
#include "ui-kit/GroupedForm.h"
#include "ui-kit/LayoutContent.h"
#include "ui-kit/NumberedRow.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>

using TextStyle = Typography::Style;

namespace {

using Tint = OnboardingViewStyle::Tint;

// Texts keep their tint across a change of appearance (see changeEvent).
QLabel* plainLabel(const QString& text, TextStyle style, Tint tint = Tint::primary, QFont::Weight weight = QFont::Normal)
{
    // The tint is passed to the style helper rather than set as a fixed colour, which is what lets
    // the text take its tint again later.
    return OnboardingViewStyle::text(text, Typography::font(style, weight), tint);
}

QLabel* footer(const QString& text)
{
    QLabel* label = plainLabel(text, TextStyle::footnote, Tint::secondary);
    // Insets the footer by 6 px on the left and right, with no top or bottom margin.
    label->setContentsMargins(6, 0, 6, 0);
    return label;
}

// A mode row: the whole row, blank space included, takes the click.
class ModeRow : public QWidget {
public:
    // The object name is "mode-" followed by the mode's raw value, so each row can be found by its
    // mode.
    ModeRow(const CalendarLinkModel::ModeRow& row, bool selected, std::function<void()> onClick)
        : m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("mode-") + rawValue(row.mode));
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        const QFont markFont = Typography::font(TextStyle::title3);
        // The selected row shows a filled check mark in the accent tint, and the others show an
        // empty circle in the secondary tint. It is aligned to the top so that it stays beside the
        // title when the explanation wraps.
        layout->addWidget(OnboardingViewStyle::symbol(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                                      markFont, selected ? Tint::accent : Tint::secondary,
                                                      Symbols::sizeFor(markFont)),
                          0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        lines->addWidget(plainLabel(row.title, TextStyle::body));
        lines->addWidget(plainLabel(row.explanation, TextStyle::footnote, Tint::secondary));
        // The stretch of 1 gives the text column all the width left beside the mark.
        layout->addLayout(lines, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The action fires only when the left button is released inside the row, so pressing and
        // then dragging out of the row cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

// The model is a child of the view, so it is deleted with it.
CalendarLinkView::CalendarLinkView(CalendarLink& link, QWidget* parent)
    : QWidget(parent), m_model(new CalendarLinkModel(link, this))
{
    setObjectName(QStringLiteral("calendarLink"));
    setWindowTitle(QStringLiteral("Calendar"));
    auto* scroll = new QScrollArea(this);
    // A resizable widget makes the content follow the scroll area's width, which lets the
    // word-wrapped texts reflow.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("calendarLinkContent"));
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(16, 4, 16, 20);
    m_sections->setSpacing(8);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Opened from Settings, the screen sits on top of it and has a way back; it stays hidden as a root.
    outer->addWidget(new PageHeader(QStringLiteral("Calendar"), this));
    outer->addWidget(scroll);

    // A change of the link does not redraw at once. It only queues a rebuild.
    connect(&link, &CalendarLink::changed, this, &CalendarLinkView::rebuildSoon);
    // The first build runs at once, so the screen has content before it is first shown.
    rebuild();
}

// Several fields change in one write; one redraw after them is enough.
void CalendarLinkView::rebuildSoon()
{
    // While a rebuild is queued, further changes add nothing. For example, a mode switch that
    // writes the settings twice still redraws once.
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // A queued call runs after the current event has been handled, so it comes after every change
    // made in that event.
    QMetaObject::invokeMethod(this, &CalendarLinkView::rebuild, Qt::QueuedConnection);
}

// The texts take their tints again; the error's red comes with the next redraw.
void CalendarLinkView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The callback runs only when the style helper decides the event is a change of appearance.
    OnboardingViewStyle::followPalette(this, event, [this] {
        GroupedForm::updateTones(this);
        // The error keeps its red of the appearance now in force until the redraw.
        if (auto* error = findChild<QLabel*>(QStringLiteral("calendarError"))) {
            QPalette red = error->palette();
            // The red is taken from the application's current palette, that is, from the
            // appearance now in force.
            red.setColor(QPalette::WindowText, Theme::red(QGuiApplication::palette()));
            error->setPalette(red);
        }
        rebuildSoon();
    });
}

CalendarLinkView::~CalendarLinkView() = default;

void CalendarLinkView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The calendar list is refreshed each time the screen is shown, so calendar folders added
    // while it was hidden can appear in the picker.
    m_model->link().refreshCalendars();
}

void CalendarLinkView::rebuild()
{
    // The flag is cleared first, so a change that arrives during this rebuild queues another one.
    m_rebuildQueued = false;
    // Every widget from the previous build is removed. The controls made below live only until the
    // next rebuild, so no pointer to them may be kept.
    LayoutContent::removeAll(m_sections);
    CalendarLinkModel& model = *m_model;

    auto* modes = new Card;
    for (const CalendarLinkModel::ModeRow& row : CalendarLinkModel::modeRows()) {
        const CalendarLink::Mode mode = row.mode;
        // The mode is captured by value, because the row it came from is gone by the time the
        // timer fires.
        modes->addWidget(new ModeRow(row, model.isSelected(mode), [this, mode] {
            // After the click has been handled: the pass may rebuild this very row.
            QTimer::singleShot(0, this, [this, mode] { m_model->selectMode(mode); });
        }));
    }
    m_sections->addWidget(modes);
    m_sections->addWidget(footer(CalendarLinkModel::modeFooter));
    m_sections->addSpacing(12);

    if (model.showsCalendarChoice()) {
        auto* choice = new Card;
        auto* row = new QHBoxLayout;
        row->addWidget(plainLabel(QStringLiteral("Calendar"), TextStyle::body));
        auto* picker = new QComboBox;
        picker->setObjectName(QStringLiteral("calendarPicker"));
        picker->setAccessibleName(QStringLiteral("Calendar"));
        for (const CalendarLinkModel::CalendarOption& option : model.calendarOptions())
            picker->addItem(option.title, option.value);
        // An empty choice matches the "Choose…" entry at index 0, and an identifier that is no
        // longer listed gives -1, which also falls back to index 0.
        const int current = picker->findData(model.chosenCalendar());
        picker->setCurrentIndex(current < 0 ? 0 : current);
        // Only a user's choice emits activated, not the setCurrentIndex call above, so building
        // the picker writes nothing back.
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            const QString value = picker->itemData(index).toString();
            // The value is copied out before the timer fires, because the rebuild started by the
            // write deletes the picker.
            QTimer::singleShot(0, this, [this, value] { m_model->chooseCalendar(value); });
        });
        row->addWidget(picker, 1);
        choice->addLayout(row);
        m_sections->addWidget(choice);
        m_sections->addWidget(footer(CalendarLinkModel::choiceFooter));
        m_sections->addSpacing(12);
    }

    if (model.showsReminder()) {
        auto* reminder = new Card;
        auto* box = new QCheckBox;
        box->setObjectName(QStringLiteral("remindDayBefore"));
        // The box is checked before the connection is made, so setting its first state sends no
        // write.
        box->setChecked(model.link().settings().remindDayBefore);
        connect(box, &QCheckBox::toggled, this, [this](bool on) {
            QTimer::singleShot(0, this, [this, on] { m_model->setRemindDayBefore(on); });
        });
        reminder->addWidget(FormSection::labelledRow(CalendarLinkModel::reminderTitle, box));
        m_sections->addWidget(reminder);
        m_sections->addSpacing(12);
    }

    if (model.showsSharing()) {
        m_sections->addWidget(new CardHeader(CalendarLinkModel::sharingHeader));
        auto* steps = new Card;
        int number = 0;
        // Steps are numbered from 1 in the order the model gives them, and each is drawn with a
        // number column of 24.
        for (const QString& step : model.sharingSteps())
            steps->addWidget(new NumberedRow(++number, step, 24));
        m_sections->addWidget(steps);
        m_sections->addWidget(footer(CalendarLinkModel::sharingFooter));
        m_sections->addSpacing(12);
    }

    // The error card comes last and appears only while the model reports an error.
    if (const std::optional<QString> error = model.errorText()) {
        auto* card = new Card;
        // Plain text keeps any markup-like characters in the error from being read as rich text.
        QLabel* text = new QLabel(*error);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(Typography::font(TextStyle::body));
        QPalette red = text->palette();
        red.setColor(QPalette::WindowText, Theme::red());
        text->setPalette(red);
        // This name is how the appearance handler finds the error label to give it the current
        // red.
        text->setObjectName(QStringLiteral("calendarError"));
        card->addWidget(text);
        m_sections->addWidget(card);
    }
    // The final stretch keeps all the sections packed at the top of the scroll area.
    m_sections->addStretch(1);
}
