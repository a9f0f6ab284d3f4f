#include "ui-kit/StoredText.h"

#include <QPlainTextEdit>
#include <QSignalBlocker>

void showStoredText(QPlainTextEdit* editor, const QString& text)
{
    if (editor->toPlainText() == text)
        return;
    const QSignalBlocker blocker(editor);
    editor->setPlainText(text);
}
