#pragma once

#include <QScrollArea>

// Holds a screen's content so that a window smaller than the content scrolls it instead of squeezing it:
// the content fills the area when it fits and scroll bars appear when it needs more room. Frameless and
// transparent, so the page looks as if the content sat in the window directly.
class ScrollingPage : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollingPage(QWidget* content, QWidget* parent = nullptr);
};
