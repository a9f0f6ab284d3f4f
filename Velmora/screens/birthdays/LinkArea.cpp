#include "screens/birthdays/LinkArea.h"

#include "ui-kit/Theme.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

// The focus ring, drawn over the area's content.
class LinkArea::Ring : public QWidget {
public:
    explicit Ring(LinkArea* area) : QWidget(area), m_area(area)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // It lies over the content by design; the layout checks of the tests let it.
        setProperty("layoutCheckMayOverlap", true);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::accentText(palette()), 2));
        painter.setBrush(Qt::NoBrush);
        const qreal radius = m_area->ringRadius();
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }

private:
    LinkArea* m_area;
};

LinkArea::LinkArea(QWidget* parent) : QWidget(parent)
{
    m_ring = new Ring(this);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void LinkArea::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void LinkArea::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        emit activated();
    QWidget::mouseReleaseEvent(event);
}

void LinkArea::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LinkArea::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_ring->show();
    m_ring->raise();
}

void LinkArea::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_ring->hide();
}

void LinkArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_ring->setGeometry(rect());
}

void LinkArea::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // The ring stays above whatever the area holds.
    if (m_ring && event->type() == QEvent::ChildAdded && m_ring->isVisible())
        m_ring->raise();
}
