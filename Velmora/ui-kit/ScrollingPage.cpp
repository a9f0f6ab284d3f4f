#include "ui-kit/ScrollingPage.h"

ScrollingPage::ScrollingPage(QWidget* content, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // A tab stop of its own would show no focus; the widgets inside scroll into view as focus reaches them.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setWidget(content);
    // The window's own background shows through (setWidget turns the content's filling on).
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
}
