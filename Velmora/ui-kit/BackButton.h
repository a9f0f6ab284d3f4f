#pragma once

#include <QPushButton>

// "Back" for a page pushed onto a navigation stack: takes the stack's top page off. It shows only while
// its page sits above the stack's root, so the same screen can also be a root without it.
class BackButton : public QPushButton {
    Q_OBJECT
public:
    // page: the screen the button belongs to (it goes when the button is pressed).
    explicit BackButton(QWidget* page, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followPage();

    QWidget* m_page;
};
