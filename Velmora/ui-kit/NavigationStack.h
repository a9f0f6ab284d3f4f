#pragma once

#include <QList>
#include <QPointer>
#include <QStackedWidget>

// The detail column's navigation: a root screen with pages pushed on top of it. The top page is shown.
//
// When the keyboard was in the stack's window, a pushed page takes it (the page's focus proxy, else the
// page itself), so keys reach the page rather than the sidebar or the row that opened it; taking the page
// off gives it back to the widget that had it, or to the page below when that one is gone.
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

private:
    bool keyboardInWindow() const;
    void giveKeyboardTo(QWidget* widget);

    // Per pushed page, the widget that had the keyboard before it came (null: the keyboard was elsewhere).
    QList<QPointer<QWidget>> m_focusBefore;
};
