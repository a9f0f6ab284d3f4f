#pragma once

// Walks a window's tab order and reports every stop where the focus does not show: the stop looks the same
// with and without the keyboard focus.
//
//     EXPECT_EQ(FocusCheck::stopsWithoutFocus(&window), QStringList());

#include <QApplication>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace FocusCheck {

inline QString describe(const QWidget* widget)
{
    QString out = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        out += u'#' + widget->objectName();
    if (!widget->accessibleName().isEmpty())
        out += QStringLiteral(" \"") + widget->accessibleName() + u'"';
    return out;
}

// Shows and activates the window, then presses Tab up to `limit` times from its first stop.
inline QStringList stopsWithoutFocus(QWidget* window, int limit = 40)
{
    window->show();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window);
    QCoreApplication::processEvents();
    QStringList found;
    QSet<QWidget*> seen;
    if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != window) {
        for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    for (int step = 0; step < limit; ++step) {
        QWidget* stop = QApplication::focusWidget();
        if (!stop || seen.contains(stop))
            break;
        seen.insert(stop);
        QCoreApplication::processEvents();
        const QImage focused = stop->grab().toImage();
        stop->clearFocus();
        QCoreApplication::processEvents();
        const QImage unfocused = stop->grab().toImage();
        stop->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        if (focused == unfocused)
            found.append(describe(stop));
        QTest::keyClick(stop, Qt::Key_Tab);
    }
    return found;
}

} // namespace FocusCheck
