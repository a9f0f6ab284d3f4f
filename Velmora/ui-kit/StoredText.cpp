#include "ui-kit/StoredText.h"

#include "ui-kit/MessageCommit.h"

#include <QPlainTextEdit>
#include <QSignalBlocker>

void showStoredText(QPlainTextEdit* editor, const QString& text)
{
    // Typing held back until the edit ends is newer than anything stored.
    if (editor->toPlainText() == text || MessageCommit::isHolding(editor))
        return;
    const QSignalBlocker blocker(editor);
    editor->setPlainText(text);
}
