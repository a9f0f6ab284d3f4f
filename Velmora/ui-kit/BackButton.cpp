#include "ui-kit/BackButton.h"

#include "ui-kit/NavigationStack.h"

#include <QEvent>
#include <QShortcut>

BackButton::BackButton(QWidget* page, QWidget* parent) : QPushButton(QStringLiteral("Back"), parent), m_page(page)
{
    setObjectName(QStringLiteral("back"));
    setFlat(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Alt+Left as in a browser; only while the page is the one shown.
    auto* shortcut = new QShortcut(QKeySequence::Back, page);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &QPushButton::click);
    connect(this, &QPushButton::clicked, this, [this] {
        NavigationStack* stack = NavigationStack::of(m_page);
        if (stack && stack->top() == m_page && stack->root() != m_page)
            stack->pop();
    });
    m_page->installEventFilter(this);
    hide();
}

bool BackButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_page && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        followPage();
    return QPushButton::eventFilter(watched, event);
}

void BackButton::followPage()
{
    NavigationStack* stack = NavigationStack::of(m_page);
    setVisible(stack && stack->root() != m_page);
}
