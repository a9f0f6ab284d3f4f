#pragma once

#include <QString>
#include <functional>

class QPlainTextEdit;

// A message editor writes its text on every keystroke, except while a text made from that message could
// go out at once (the birthday or the holiday is today): then a half-written message would be sent as it
// stands, "H" after the first key. While holds() says so, the editor keeps what is typed and writes it only
// when the edit ends: the focus leaves the editor (or its window), or the editor is hidden as its page
// closes. There is no pause timer: a text cannot be called back, and a pause in the middle of a sentence
// is no sign that the message is finished.
namespace MessageCommit {

void attach(QPlainTextEdit* editor, std::function<bool()> holds, std::function<void(const QString&)> write);

// Whether the editor holds typing that is not written yet; a store echo must not overwrite it.
bool isHolding(const QPlainTextEdit* editor);

// Writes what the editor holds now, if anything.
void finish(QPlainTextEdit* editor);

} // namespace MessageCommit
