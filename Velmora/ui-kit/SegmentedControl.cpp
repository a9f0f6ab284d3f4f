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
        m_chosen = id;
        emit chosen(id);
    });
}

void SegmentedControl::addSegment(const QString& title, int id)
{
    auto* segment = new QPushButton(title);
    segment->setCheckable(true);
    m_group->addButton(segment, id);
    layout()->addWidget(segment);
    updateColours();
}

int SegmentedControl::current() const
{
    return m_group->checkedId();
}

void SegmentedControl::setCurrent(int id)
{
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
    if (event->type() == QEvent::PaletteChange)
        updateColours();
}

void SegmentedControl::updateColours()
{
    // From the application's palette: during an appearance change this widget's own may still be the old one.
    const QPalette base = QGuiApplication::palette();
    for (QAbstractButton* button : m_group->buttons()) {
        QPalette palette = base;
        if (button->isChecked()) {
            palette.setColor(QPalette::Button, Theme::accent(base));
            palette.setColor(QPalette::ButtonText, Qt::white);
        }
        button->setPalette(palette);
    }
}
