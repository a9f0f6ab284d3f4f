#include "ui-kit/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QWheelEvent>

namespace {

bool takesWheelForValue(const QObject* object)
{
    return qobject_cast<const QAbstractSpinBox*>(object) || qobject_cast<const QComboBox*>(object);
}

// The field a wheel event over this widget would change: the widget itself, or the field whose text
// part it is (the line edit inside a spin box or an editable menu).
QWidget* fieldOf(QObject* watched)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return nullptr;
    if (takesWheelForValue(widget))
        return widget;
    QWidget* parent = widget->parentWidget();
    return parent && takesWheelForValue(parent) ? parent : nullptr;
}

// Hands the wheel to the field's parents, nearest first, until one takes it (the page's scroll area).
void passToPage(QWidget* field, const QWheelEvent& wheel)
{
    QPointF position = field->mapTo(field->window(), wheel.position().toPoint());
    for (QWidget* parent = field->parentWidget(); parent; parent = parent->parentWidget()) {
        QWheelEvent passed(parent->mapFrom(field->window(), position.toPoint()), wheel.globalPosition(),
                           wheel.pixelDelta(), wheel.angleDelta(), wheel.buttons(), wheel.modifiers(), wheel.phase(),
                           wheel.inverted(), wheel.source(), wheel.pointingDevice());
        passed.setTimestamp(wheel.timestamp());
        passed.setAccepted(true); // handlers that do not scroll ignore it
        QApplication::sendEvent(parent, &passed);
        if (passed.isAccepted() || parent->isWindow())
            return;
    }
}

} // namespace

void WheelGuard::install()
{
    static QPointer<WheelGuard> installed;
    if (installed || !qApp)
        return;
    installed = new WheelGuard(qApp);
    qApp->installEventFilter(installed);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // A wheel over a field with wheel focus would first give it focus and then step it; a click or
        // Tab still focuses it.
        if (takesWheelForValue(watched)) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
        }
        break;
    case QEvent::Wheel:
        if (QWidget* field = fieldOf(watched); field && !field->hasFocus()) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // The position of the event is the watched widget's; the field's own is what passToPage needs.
            const QWheelEvent atField(static_cast<QWidget*>(watched)->mapTo(field, wheel->position().toPoint()),
                                      wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                                      wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                                      wheel->source(), wheel->pointingDevice());
            passToPage(field, atField);
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
