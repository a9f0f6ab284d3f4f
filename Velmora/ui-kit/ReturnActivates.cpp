/*
 * A single filter object, created on first install and never deleted, serves every button. It
 * turns an unmodified, non-repeating Return or Enter on an enabled button into a click and
 * consumes the key.
 */
#include "ui-kit/ReturnActivates.h"

#include <QAbstractButton>
#include <QKeyEvent>

void ReturnActivates::install(QAbstractButton* button)
{
    static ReturnActivates* shared = new ReturnActivates;
    // Removing the filter first makes a repeated install harmless.
    button->removeEventFilter(shared);
    button->installEventFilter(shared);
}

bool ReturnActivates::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    // KeypadModifier is masked off so that keypad Enter counts as unmodified.
    if (!enter || !button || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !button->isEnabled()
        || key->isAutoRepeat())
        return false;
    button->click();
    return true;
}
