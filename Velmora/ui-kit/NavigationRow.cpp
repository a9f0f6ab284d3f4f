/*
 * A clickable row built from a wrapping title, an optional secondary value and a chevron pixmap,
 * laid out horizontally inside a QAbstractButton. Its child labels ignore the mouse so presses
 * reach the button, which paints hover, press and focus itself through paintState. Sizes come from
 * the layout, and the chevron is rebuilt when the palette changes.
 */
#include "ui-kit/NavigationRow.h"

#include "ui-kit/GroupedForm.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionFocusRect>

NavigationRow::NavigationRow(const QString& title, const QString& value, QWidget* parent)
    : QAbstractButton(parent)
    , m_title(GroupedForm::label(title, Typography::Style::body, GroupedForm::Tone::primary, true))
    , m_value(GroupedForm::label(value, Typography::Style::body, GroupedForm::Tone::secondary))
    , m_chevron(new QLabel)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without hover events, underMouse changes would not repaint the row's hover fill.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    // The title takes the spare width and wraps, keeping value and chevron at the trailing edge.
    layout->addWidget(m_title, 1);
    layout->addWidget(m_value, 0, Qt::AlignVCenter);
    layout->addWidget(m_chevron, 0, Qt::AlignVCenter);
    // Clicks on the labels fall through to the button, so the whole row responds.
    for (QWidget* part : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_value), static_cast<QWidget*>(m_chevron)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An empty value is hidden so no spacing gap is left before the chevron.
    m_value->setVisible(!value.isEmpty());
    updateChevron();
}

QString NavigationRow::title() const
{
    return m_title->text();
}

QString NavigationRow::value() const
{
    return m_value->text();
}

void NavigationRow::setValue(const QString& value)
{
    m_value->setText(value);
    m_value->setVisible(!value.isEmpty());
}

QSize NavigationRow::sizeHint() const
{
    // QAbstractButton has no size of its own, so the layout's hint is passed on.
    return layout()->sizeHint();
}

QSize NavigationRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void NavigationRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintState(this, painter);
}

void NavigationRow::paintState(QAbstractButton* row, QPainter& painter)
{
    // Pressed rows get the primary text colour at 10% opacity, hovered ones at 5%.
    if (row->isDown() || row->underMouse())
        painter.fillRect(row->rect(),
                         Theme::withOpacity(Theme::primaryText(row->palette()), row->isDown() ? 0.10 : 0.05));
    if (row->hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(row);
        row->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, row);
    }
}

void NavigationRow::keyPressEvent(QKeyEvent* event)
{
    // Enter and Return click the row; other keys, Space included, go to the button's own handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void NavigationRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateChevron();
}

void NavigationRow::updateChevron()
{
    // The pixmap holds its colour once drawn, so a palette change must rebuild it.
    m_chevron->setPixmap(Symbols::pixmap(QStringLiteral("chevron.right"), 14, Theme::tertiaryText(palette())));
}
