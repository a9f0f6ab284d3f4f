#include "ui-kit/SearchField.h"

#include "ui-kit/Symbols.h"

#include <QKeyEvent>

SearchField::SearchField(const QString& placeholder, QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("search"));
    setPlaceholderText(placeholder);
    setAccessibleName(placeholder);
    setClearButtonEnabled(true);
    addAction(Symbols::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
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
