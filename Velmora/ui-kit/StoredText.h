#pragma once

#include <QString>

class QPlainTextEdit;

// Shows a stored text in an editor bound to it, without reporting that as an edit. An editor that already
// shows the text is left alone, so the store echoing what was just typed keeps the cursor where it is.
void showStoredText(QPlainTextEdit* editor, const QString& text);
