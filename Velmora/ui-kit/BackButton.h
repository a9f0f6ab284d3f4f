#pragma once

#include <QPointer>
#include <QPushButton>

// The one way back from a page pushed onto a navigation stack: "Back" with a chevron at the page's top
// left, and the keys Alt+Left and Escape. It takes the stack's top page off and shows (and its keys act)
// only while its page sits above the stack's root, so the same screen can also be a root without it.
class BackButton : public QPushButton {
    Q_OBJECT
public:
    // page: the screen the button belongs to (it goes when the button is pressed); without one, the
    // button's ancestor that sits directly in a navigation stack.
    explicit BackButton(QWidget* page = nullptr, QWidget* parent = nullptr);

    QWidget* page() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void watch();
    void followPage();
    void goBack();

    QWidget* m_page;
    QPointer<QWidget> m_watched;
};
