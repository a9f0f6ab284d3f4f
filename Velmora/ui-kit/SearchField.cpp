#include "ui-kit/SearchField.h"

#include "ui-kit/Symbols.h"

#include <QAction>
#include <QKeyEvent>
#include <QToolButton>

SearchField::SearchField(const QString& placeholder, QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("search"));
    setPlaceholderText(placeholder);
    setAccessibleName(placeholder);
    setClearButtonEnabled(true);
    QAction* search = addAction(Symbols::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    // The icons are buttons to a screen reader: they say what they are (names on the buttons, not the
    // actions, whose text would widen them).
    for (QToolButton* button : findChildren<QToolButton*>()) {
        button->setAccessibleName(button->defaultAction() == search ? QStringLiteral("Search")
                                                                    : QStringLiteral("Clear search"));
    }
    setMinimumWidth(120);
    setMaximumWidth(240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool SearchField::event(QEvent* event)
{
    // Escape with text typed belongs to the field, before any shortcut of the page sees it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !text().isEmpty()) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void SearchField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !text().isEmpty()) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
