/*
 * A stack of pages over a root page, where push shows a new page and pop deletes the top one.
 * m_focusBefore gains one entry per push, the focus widget at that moment or null, so pop can give
 * the keyboard back. Focus moves between pages only when the keyboard was in this window.
 */
#include "ui-kit/NavigationStack.h"

#include <QApplication>
#include <QTimer>

NavigationStack::NavigationStack(QWidget* root, QWidget* parent) : QStackedWidget(parent)
{
    addWidget(root);
}

NavigationStack* NavigationStack::of(const QWidget* widget)
{
    // The search begins at the parent, so a stack passed in finds its enclosing stack, not itself.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<NavigationStack*>(w))
            return stack;
    }
    return nullptr;
}

bool NavigationStack::keyboardInWindow() const
{
    const QWidget* focused = QApplication::focusWidget();
    return focused && focused->window() == window();
}

void NavigationStack::giveKeyboardTo(QWidget* widget)
{
    // Focus set on a widget that is not shown yet is lost (a page shows once the stack does): it is
    // given when the widget shows, unless the keyboard went somewhere else of its own meanwhile.
    if (widget->isVisible()) {
        widget->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Runs after pending events, once the page has shown; the QPointer guards against the stack
    // being deleted first.
    QTimer::singleShot(0, widget, [widget, self = QPointer<NavigationStack>(this)] {
        if (self && self->currentWidget() && (self->currentWidget() == widget || self->currentWidget()->isAncestorOf(widget))
            && widget->isVisible() && self->keyboardInWindow())
            widget->setFocus(Qt::OtherFocusReason);
    });
}

void NavigationStack::push(QWidget* page)
{
    QWidget* had = keyboardInWindow() ? QApplication::focusWidget() : nullptr;
    m_focusBefore.append(had);
    addWidget(page);
    setCurrentWidget(page);
    if (had)
        giveKeyboardTo(page);
}

void NavigationStack::pop()
{
    // The root page is never popped.
    if (count() <= 1)
        return;
    QWidget* page = top();
    // A QPointer, because the remembered widget may have been deleted while the page was up.
    const QPointer<QWidget> before = m_focusBefore.isEmpty() ? nullptr : m_focusBefore.takeLast();
    QWidget* focused = QApplication::focusWidget();
    // Checked before removal, since removing the page moves the focus elsewhere.
    const bool keyboardOnPage = focused && (focused == page || page->isAncestorOf(focused));
    removeWidget(page);
    page->deleteLater();
    setCurrentIndex(count() - 1);
    // Focus is only restored when it was on the page that went away.
    if (!keyboardOnPage)
        return;
    if (before && before->isVisible() && before->isEnabled())
        before->setFocus(Qt::OtherFocusReason);
    else
        giveKeyboardTo(top());
}

void NavigationStack::popToRoot()
{
    // Each pop restores focus in turn, so the keyboard ends on the root page.
    while (count() > 1)
        pop();
}
