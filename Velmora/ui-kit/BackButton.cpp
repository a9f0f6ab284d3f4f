#include "ui-kit/BackButton.h"

#include "ui-kit/NavigationStack.h"
#include "ui-kit/Symbols.h"

#include <QEvent>
#include <QShortcut>

BackButton::BackButton(QWidget* page, QWidget* parent) : QPushButton(QStringLiteral("Back"), parent), m_page(page)
{
    setObjectName(QStringLiteral("back"));
    setAccessibleName(QStringLiteral("Back"));
    setToolTip(QStringLiteral("Back (Alt+Left)"));
    setIcon(Symbols::icon(QStringLiteral("chevron.left")));
    setFlat(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Alt+Left as in a browser, Escape as on any page pushed over another. The shortcuts belong to the
    // button, so they act only while it shows: on the page in view, and only when it was pushed.
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Escape)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &BackButton::goBack);
    }
    connect(this, &QPushButton::clicked, this, &BackButton::goBack);
    watch();
    hide();
}

QWidget* BackButton::page() const
{
    if (m_page)
        return m_page;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<NavigationStack*>(w->parentWidget()))
            return w;
    }
    return nullptr;
}

void BackButton::goBack()
{
    QWidget* own = page();
    NavigationStack* stack = NavigationStack::of(own);
    if (stack && stack->top() == own && stack->root() != own)
        stack->pop();
}

// The page (or, without one, the button's parent, which shows with the page) tells when to look again
// whether the page was pushed.
void BackButton::watch()
{
    QWidget* watched = m_page ? m_page : parentWidget();
    if (watched == m_watched)
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = watched;
    if (m_watched)
        m_watched->installEventFilter(this);
}

bool BackButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watched && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        followPage();
    return QPushButton::eventFilter(watched, event);
}

void BackButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::ParentChange) {
        watch();
        followPage();
    }
}

void BackButton::followPage()
{
    QWidget* own = page();
    NavigationStack* stack = NavigationStack::of(own);
    setVisible(stack && stack->root() != own);
}
