/*
 * Implements a segmented chooser on a QButtonGroup, which keeps at most one segment checked.
 * m_chosen remembers the last chosen id, so a repeated click emits nothing. Each segment carries
 * its own style sheet, rebuilt by updateColours whenever a segment is added, clicked or set, or
 * the palette changes. evenWidths re-equalises minimum widths after titles or fonts change.
 */
#include "ui-kit/SegmentedControl.h"

#include "ui-kit/Theme.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        updateColours();
        // A click on the segment that is already chosen changes nothing, so it writes nothing.
        if (id == m_chosen)
            return;
        // m_chosen starts at -1, so the first click emits unless setCurrent already marked that
        // segment.
        m_chosen = id;
        emit chosen(id);
    });
}

QAbstractButton* SegmentedControl::addSegment(const QString& title, int id)
{
    auto* segment = new QPushButton(title);
    segment->setCheckable(true);
    // Keeps a focused segment inside a dialog from becoming the dialog's default button.
    segment->setAutoDefault(false);
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_group->addButton(segment, id);
    static_cast<QHBoxLayout*>(layout())->addWidget(segment, 1);
    // Every segment is restyled, not just the new one, because only the first and last carry
    // rounded corners and the previous last segment must lose its rounded corners.
    updateColours();
    evenWidths();
    return segment;
}

void SegmentedControl::setSegmentTitle(int id, const QString& title)
{
    if (QAbstractButton* button = m_group->button(id)) {
        button->setText(title);
        evenWidths();
    }
}

void SegmentedControl::evenWidths()
{
    int widest = 0;
    for (QAbstractButton* button : m_group->buttons()) {
        button->setMinimumWidth(0);
        // Each minimum becomes the widest size hint. For example, hints of 60 and 90 leave both
        // segments at 90, so equal stretch gives equal widths.
        widest = qMax(widest, button->sizeHint().width());
    }
    for (QAbstractButton* button : m_group->buttons())
        button->setMinimumWidth(widest);
}

int SegmentedControl::current() const
{
    return m_group->checkedId();
}

void SegmentedControl::setCurrent(int id)
{
    // An unknown id leaves the checked segment and m_chosen as they were.
    if (QAbstractButton* button = m_group->button(id)) {
        button->setChecked(true);
        m_chosen = id;
    }
    updateColours();
}

QAbstractButton* SegmentedControl::segment(int id) const
{
    return m_group->button(id);
}

void SegmentedControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The style sheets embed colours, so a palette change needs a restyle. A font change alters
    // the titles' size hints, so the widths are evened again.
    if (event->type() == QEvent::PaletteChange)
        updateColours();
    else if (event->type() == QEvent::FontChange)
        evenWidths();
}

// The chosen segment filled with the accent behind white text, the others clear with an outline, all joined
// in one rounded row; a focused segment gets a ring in the text colour. From the application's palette:
// during an appearance change this widget's own may still be the old one.
void SegmentedControl::updateColours()
{
    const QPalette base = QGuiApplication::palette();
    const auto rgba = [](const QColor& c) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    const QString outline = rgba(Theme::withOpacity(Theme::primaryText(base), 0.3));
    const QString text = rgba(Theme::primaryText(base));
    const QString accent = rgba(Theme::accent(base));
    const QString ring = rgba(base.color(QPalette::Active, QPalette::WindowText));
    const QList<QAbstractButton*> buttons = m_group->buttons();
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QString corners;
        // A single segment is both first and last, so all four of its corners are rounded.
        if (i == 0)
            corners += QStringLiteral("border-top-left-radius: 6px; border-bottom-left-radius: 6px;");
        if (i == buttons.size() - 1)
            corners += QStringLiteral("border-top-right-radius: 6px; border-bottom-right-radius: 6px;");
        // On focus the border grows by 1 pixel and the padding shrinks by 1, so the size holds: 1
        // + 4 = 2 + 3 vertically and 1 + 12 = 2 + 11 horizontally.
        buttons.at(i)->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; %2 padding: 4px 12px; background: transparent;"
                           " color: %3; }"
                           "QPushButton:checked { background: %4; border-color: %4; color: white; }"
                           "QPushButton:focus { border: 2px solid %5; padding: 3px 11px; }")
                .arg(outline, corners, text, accent, ring));
    }
}
