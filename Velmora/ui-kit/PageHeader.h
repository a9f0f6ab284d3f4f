#pragma once

#include <QWidget>

class BackButton;
class QHBoxLayout;
class QLabel;

// The top of every screen, so that all pages start alike: the way back (shown only when the page was
// pushed over another), the page's title in one size at one left edge, and the page's own controls
// (search, actions) at the trailing end.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    // page: the screen the way back takes off the stack; without one, the header's ancestor that sits
    // directly in a navigation stack.
    explicit PageHeader(const QString& title, QWidget* page = nullptr, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    BackButton* backButton() const { return m_back; }
    void setTitle(const QString& title);

    // A control after the title, at the trailing end (the first one added starts the trailing group).
    void addTrailing(QWidget* widget, int stretch = 0);

    static QFont titleFont();
    static constexpr int horizontalMargin = 16;
    static constexpr int topMargin = 12;
    static constexpr int bottomMargin = 8;

private:
    QHBoxLayout* m_row;
    BackButton* m_back;
    QLabel* m_title;
};
