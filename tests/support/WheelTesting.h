#pragma once

// Turns the mouse wheel over a widget: the event counts as coming from the system, as a real mouse's does.

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace WheelTesting {

// notches: positive turns away from the user (up), negative towards (down).
inline void turn(QWidget* widget, int notches, QPoint at = QPoint(-1, -1))
{
    if (at == QPoint(-1, -1))
        at = widget->rect().center();
    QWidget* target = widget;
    const QPoint global = widget->mapToGlobal(at);
    QWheelEvent event(QPointF(at), QPointF(global), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::sendEvent(target, &event);
    QApplication::processEvents();
}

} // namespace WheelTesting
