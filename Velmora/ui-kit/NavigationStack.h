#pragma once

#include <QStackedWidget>

// The detail column's navigation: a root screen with pages pushed on top of it. The top page is shown.
class NavigationStack : public QStackedWidget {
    Q_OBJECT

public:
    // Takes ownership of the root.
    explicit NavigationStack(QWidget* root, QWidget* parent = nullptr);

    // The stack a screen is shown in (the nearest one among its ancestors); null outside any.
    static NavigationStack* of(const QWidget* widget);

    QWidget* root() const { return widget(0); }
    QWidget* top() const { return widget(count() - 1); }
    int depth() const { return count(); }

    // Shows the page on top; the stack owns it.
    void push(QWidget* page);
    // Removes and deletes the top page; the root stays.
    void pop();
    void popToRoot();
};
