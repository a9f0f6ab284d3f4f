/*
 * Builds one holiday's settings page as a grouped form. It holds an on/off switch with the next
 * date, then either the contacts who have an anniversary or the three group rows with a link to
 * sort people, then the send time and the message editor with a live preview and a reset button.
 * Each control writes to Holidays only when its value differs from the stored setting. Changes
 * from Holidays, Circles or the store all run refresh(), which reads the setting back through the
 * presenter and updates every control. Signals are blocked wherever a programmatic set would
 * otherwise write back.
 */
#include "screens/holidays/HolidayDetailView.h"
#include "ui-kit/LocaleText.h"

#include "ui-kit/DateTimeCommit.h"
#include "ui-kit/TimeField.h"
#include "ui-kit/NavigationStack.h"
#include "ui-kit/OnboardingViewStyle.h"
#include "model/Calendar.h"
#include "model/SendTime.h"
#include "screens/birthdays/LinkArea.h"
#include "screens/holidays/HolidaysView.h"
#include "store/AppStore.h"
#include "store/Circles.h"
#include "store/Holidays.h"
#include "ui-kit/Card.h"
#include "ui-kit/FormSection.h"
#include "ui-kit/GroupedForm.h"
#include "ui-kit/LayoutContent.h"
#include "ui-kit/MessageBubble.h"
#include "ui-kit/MessageCommit.h"
#include "ui-kit/NavigationRow.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using Tint = OnboardingViewStyle::Tint;

namespace {

// Shorthand for the typography font of a style.
QFont styled(Typography::Style style)
{
    return Typography::font(style);
}

} // namespace

HolidayDetailView::HolidayDetailView(const Holiday& holiday, Holidays& holidays, Circles& circles, AppStore& store,
                                     QWidget* parent)
    : QWidget(parent)
    , m_holiday(holiday)
    , m_holidays(holidays)
    , m_circles(circles)
    , m_store(store)
    , m_presenter(holidays, circles, store)
    , m_anniversary(holiday.id == Holiday::anniversary().id)
{
    setWindowTitle(holiday.emoji + u' ' + holiday.name);
    // A grouped form like Settings: captions, cards and footers at the same edges and spacing.
    auto* form = new GroupedForm(windowTitle());

    // On/off and the next date.
    QVBoxLayout* body = form->addSection()->card()->contentLayout();
    // The switch at the trailing end after its title, as on the person page and in Settings.
    m_switch = new QCheckBox;
    m_switch->setObjectName(QStringLiteral("enabled"));
    m_switch->setAccessibleName(HolidaysPresenter::switchLabel(holiday));
    // The comparison skips the write when the box already matches the stored setting.
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_presenter.setting(m_holiday).enabled)
            m_holidays.setEnabled(on, m_holiday);
    });
    auto* switchRow = new QHBoxLayout;
    QLabel* switchTitle = OnboardingViewStyle::text(HolidaysPresenter::switchLabel(holiday), styled(Typography::Style::body));
    switchTitle->setBuddy(m_switch);
    switchRow->addWidget(switchTitle, 1);
    switchRow->addWidget(m_switch, 0, Qt::AlignVCenter);
    body->addLayout(switchRow);
    // The Next row exists only if the holiday had a next date when the page was built; refresh()
    // updates the row but never adds it.
    if (const std::optional<QString> next = m_presenter.nextLine(holiday)) {
        auto* row = new QHBoxLayout;
        row->addWidget(OnboardingViewStyle::text(QStringLiteral("Next"), styled(Typography::Style::body)));
        m_next = OnboardingViewStyle::text(*next, styled(Typography::Style::body), Tint::secondary,
                                           Qt::AlignTrailing | Qt::AlignVCenter);
        m_next->setObjectName(QStringLiteral("next"));
        row->addWidget(m_next, 1);
        body->addLayout(row);
    }

    // Who gets it.
    if (m_anniversary) {
        // Filled by refresh(), which rebuilds its rows each time.
        m_people = form->addSection(QStringLiteral("Anniversaries in your contacts"))->card()->contentLayout();
    } else {
        FormSection* who = form->addSection(QStringLiteral("Who gets it"));
        body = who->card()->contentLayout();
        for (PersonGroup group : allPersonGroups())
            body->addWidget(groupRow(group));
        auto* sort = new NavigationRow(QStringLiteral("Sort people into groups"));
        sort->setObjectName(QStringLiteral("sortLink"));
        connect(sort, &NavigationRow::clicked, this, [this] {
            // makeSortPeople may return no page. A page that finds no navigation stack to go into
            // is deleted, since nothing else owns it.
            if (QWidget* page = HolidaysView::makeSortPeople(m_circles, m_store)) {
                if (NavigationStack* stack = NavigationStack::of(this))
                    stack->push(page);
                else
                    delete page;
            }
        });
        body->addWidget(sort);
        // The footer under the group rows carries the recipients line, which refresh() sets.
        m_recipientsSection = who;
        who->footer()->setObjectName(QStringLiteral("recipients"));
    }

    // The message.
    body = form->addSection(QStringLiteral("Message"),
                            QStringLiteral("{first} becomes each person's first name. Texts go out the same way as "
                                           "your birthday texts."))
               ->card()
               ->contentLayout();
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(OnboardingViewStyle::text(QStringLiteral("Send at"), styled(Typography::Style::body)));
    m_time = new TimeField;
    m_time->setObjectName(QStringLiteral("time"));
    m_time->setAccessibleName(QStringLiteral("Send at"));
    // Uses the calendar's locale, so the time reads as it does in the rest of the app.
    m_time->setLocale(m_store.calendar().locale());
    // On commit, the picked hour and minute are stored only when they differ from the setting.
    DateTimeCommit::attach(m_time, [this](const QTime& value) {
        const SendTime picked{value.hour(), value.minute()};
        if (!(picked == m_presenter.setting(m_holiday).time))
            m_holidays.update(m_holiday, [picked](HolidaySetting& setting) { setting.time = picked; });
    });
    timeRow->addStretch(1);
    timeRow->addWidget(m_time);
    body->addLayout(timeRow);

    m_message = new QPlainTextEdit;
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setAccessibleName(QStringLiteral("Message"));
    m_message->setMinimumHeight(70);
    m_message->setMaximumHeight(120);
    // While the presenter says edits should be held, MessageCommit holds typed text back. The
    // second callback stores a committed text only when it differs from the stored message.
    MessageCommit::attach(m_message, [this] { return m_presenter.holdsMessageEdits(m_holiday); },
                          [this](const QString& text) {
                              if (text != m_presenter.setting(m_holiday).message)
                                  m_holidays.setMessage(text, m_holiday);
                          });
    // The preview follows the typing also while the editor holds it back.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        if (MessageCommit::isHolding(m_message))
            m_preview->setText(m_presenter.preview(m_holiday, m_message->toPlainText()));
    });
    body->addWidget(m_message);
    m_preview = new MessageBubble;
    m_preview->setObjectName(QStringLiteral("preview"));
    body->addWidget(m_preview);
    m_suggested = new QPushButton(QStringLiteral("Use the suggested message"));
    m_suggested->setObjectName(QStringLiteral("useSuggested"));
    connect(m_suggested, &QPushButton::clicked, this, [this] { m_holidays.resetMessage(m_holiday); });
    body->addWidget(m_suggested, 0, Qt::AlignLeading);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(form);

    // Any of the three changes can alter the setting, the counts, the next date or the recipients,
    // so each one reruns refresh().
    connect(&holidays, &Holidays::changed, this, &HolidayDetailView::refresh);
    connect(&circles, &Circles::changed, this, &HolidayDetailView::refresh);
    connect(&store, &AppStore::changed, this, &HolidayDetailView::refresh);
    // Fills every control once from the stored setting.
    refresh();
}

QWidget* HolidayDetailView::groupRow(PersonGroup group)
{
    // Clicking anywhere on the row toggles the group for this holiday; the check at the row's end
    // shows the result after refresh().
    auto* area = new LinkArea;
    area->setObjectName(QStringLiteral("group.") + rawValue(group));
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 4, 0, 4);
    auto* symbol = new QLabel;
    // Fixed widths keep the symbols and checks lined up across the three rows.
    symbol->setFixedWidth(26);
    symbol->setAlignment(Qt::AlignCenter);
    const QFont body = styled(Typography::Style::body);
    symbol->setPixmap(Symbols::pixmap(HolidaysPresenter::symbolName(group), Symbols::sizeFor(body),
                                      HolidaysPresenter::colour(group), devicePixelRatioF()));
    row->addWidget(symbol);
    row->addWidget(OnboardingViewStyle::text(title(group), body, Tint::primary, Qt::AlignLeading | Qt::AlignVCenter,
                                             false));
    QLabel* count = OnboardingViewStyle::text(QString(), body, Tint::secondary, Qt::AlignLeading | Qt::AlignVCenter,
                                              false);
    row->addWidget(count);
    row->addStretch(1);
    QLabel* check = new QLabel;
    check->setFixedWidth(24);
    row->addWidget(check);
    // refresh() finds each group's count and check labels through these maps.
    m_counts.insert(group, count);
    m_checks.insert(group, check);
    connect(area, &LinkArea::activated, this, [this, group] { m_holidays.toggleGroup(group, m_holiday); });
    return area;
}

void HolidayDetailView::refresh()
{
    const HolidaySetting setting = m_presenter.setting(m_holiday);
    {
        // Blocked so that setting the box from storage does not fire toggled and write back.
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(setting.enabled);
    }
    if (m_next)
        m_next->setText(m_presenter.nextLine(m_holiday).value_or(QString()));

    if (m_people) {
        // The anniversary list is rebuilt from scratch: the old rows are removed, then the current
        // contacts are added, or the hint when there are none.
        LayoutContent::removeAll(m_people);
        const QList<std::pair<QString, QString>> rows = m_presenter.anniversaryRows();
        QList<QWidget*> added;
        if (rows.isEmpty())
            added.append(OnboardingViewStyle::text(
                QStringLiteral("No one has an anniversary on their contact card yet. Add one in your address book "
                               "app (its anniversary field), or as an ANNIVERSARY line in the person's vCard."),
                styled(Typography::Style::body), Tint::secondary));
        for (const auto& [name, date] : rows) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("anniversaryRow"));
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(OnboardingViewStyle::text(name, styled(Typography::Style::body)), 1);
            layout->addWidget(OnboardingViewStyle::text(date, styled(Typography::Style::body), Tint::secondary,
                                                        Qt::AlignTrailing | Qt::AlignVCenter, false));
            added.append(row);
        }
        for (QWidget* widget : added) {
            m_people->addWidget(widget);
            // Rows made again on a page already on show stay hidden until told otherwise.
            widget->show();
        }
    }

    const QFont body = styled(Typography::Style::body);
    for (PersonGroup group : allPersonGroups()) {
        // Only the group rows have these labels; on the anniversary page both maps are empty and
        // nothing is set.
        if (QLabel* count = m_counts.value(group))
            count->setText(LocaleText::number(m_presenter.memberCount(group)));
        if (QLabel* check = m_checks.value(group)) {
            const bool chosen = setting.groups.contains(group);
            // The symbol name doubles as the check's accessible name and selects its pixmap. A
            // chosen group gets a filled check in the accent colour; otherwise the row shows an
            // empty circle in the tertiary colour.
            check->setAccessibleName(chosen ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
            const QColor colour = chosen ? Theme::accentText(palette()) : Theme::tertiaryText(palette());
            check->setPixmap(Symbols::pixmap(check->accessibleName(), Symbols::sizeFor(body), colour,
                                             devicePixelRatioF()));
        }
    }
    if (m_recipientsSection)
        m_recipientsSection->setFooter(m_presenter.recipientsLine(m_holiday));

    // Shows the stored time in the field.
    DateTimeCommit::show(m_time, QTime(setting.time.hour, setting.time.minute));
    // Only when the text differs, so typing keeps its cursor.
    if (m_message->toPlainText() != setting.message && !MessageCommit::isHolding(m_message)) {
        // Blocked so that replacing the text reaches neither the preview handler nor the commit.
        const QSignalBlocker blocker(m_message);
        m_message->setPlainText(setting.message);
    }
    // The preview renders whatever the editor holds, which is the stored message unless edits are
    // being held back.
    m_preview->setText(m_presenter.preview(m_holiday, m_message->toPlainText()));
    // The reset button shows only while the message differs from the holiday's default.
    m_suggested->setVisible(m_presenter.showsSuggestedMessage(m_holiday));
}

void HolidayDetailView::changeEvent(QEvent* event)
{
    // On a palette change, refresh() redraws the check pixmaps in the new colours. Until the time
    // field exists the page is still being built, and the constructor ends with its own refresh().
    OnboardingViewStyle::followPalette(this, event, [this] {
        if (m_time)
            refresh();
    });
    QWidget::changeEvent(event);
}
