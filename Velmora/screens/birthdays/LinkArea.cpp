#include "screens/birthdays/LinkArea.h"

#include "ui-kit/Theme.h"

#include <QAccessibleWidget>
#include <QChildEvent>
#include <QLabel>
#include <QTextDocumentFragment>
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

namespace {

// The area as a screen reader reads it: a link named after what it shows (its accessible name when one is
// set, else the texts of its labels in order), which the reader can follow.
class LinkAreaAccessible : public QAccessibleWidget {
public:
    explicit LinkAreaAccessible(LinkArea* area) : QAccessibleWidget(area, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(kind);
        QStringList texts;
        for (const QLabel* label : widget()->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(widget()) || label->text().trimmed().isEmpty())
                continue;
            texts.append(label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())
                             ? label->text()
                             : QTextDocumentFragment::fromHtml(label->text()).toPlainText());
        }
        return texts.join(QStringLiteral(", "));
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action == pressAction())
            QMetaObject::invokeMethod(static_cast<LinkArea*>(widget()), &LinkArea::activated, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* linkAreaFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("LinkArea") && object && object->isWidgetType())
        return new LinkAreaAccessible(static_cast<LinkArea*>(object));
    return nullptr;
}

} // namespace

LinkArea::LinkArea(QWidget* parent) : QWidget(parent)
{
    // Before anything of the area is set: an interface asked for before the factory is in would be kept.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(linkAreaFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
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
