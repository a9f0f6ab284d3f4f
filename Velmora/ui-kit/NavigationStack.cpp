#include "ui-kit/NavigationStack.h"

NavigationStack::NavigationStack(QWidget* root, QWidget* parent) : QStackedWidget(parent)
{
    addWidget(root);
}

NavigationStack* NavigationStack::of(const QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<NavigationStack*>(w))
            return stack;
    }
    return nullptr;
}

void NavigationStack::push(QWidget* page)
{
    addWidget(page);
    setCurrentWidget(page);
}

void NavigationStack::pop()
{
    if (count() <= 1)
        return;
    QWidget* page = top();
    removeWidget(page);
    page->deleteLater();
    setCurrentIndex(count() - 1);
}

void NavigationStack::popToRoot()
{
    while (count() > 1)
        pop();
}
