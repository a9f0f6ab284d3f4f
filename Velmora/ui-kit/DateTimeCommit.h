#pragma once

#include <QDateTime>
#include <functional>

class QDateTimeEdit;
class TimeField;

// Date and time fields hand on their value only once it is whole: when editing ends (Return, focus
// leaving the field or the window, the field hidden as its page closes), on an arrow or wheel step, or
// when a day is picked in the calendar pop-up; never on a keystroke in between. A half-typed "1" of
// "10:30" would otherwise be stored as 1 o'clock, and could make a text due at once and send it.
namespace DateTimeCommit {

// Wires the field so that commit runs with its value at each of those moments, when it changed.
void attach(QDateTimeEdit* field, std::function<void(const QDateTime&)> commit);

// Shows a stored value without reporting it as an edit. A field the user is typing into keeps what they
// typed: the store can change underneath (a sync, another control) without rewriting the field.
void show(QDateTimeEdit* field, const QDateTime& value);
void show(QDateTimeEdit* field, const QDate& value);
void show(QDateTimeEdit* field, const QTime& value);

// Whether the field holds typing that has not been handed on yet.
bool isTyping(const QDateTimeEdit* field);

// Time fields hold every typed key and every step until the edit ends (see TimeField): the same rules, for
// times people type as they write them.
void attach(TimeField* field, std::function<void(const QTime&)> commit);
void show(TimeField* field, const QTime& value);
bool isTyping(const TimeField* field);

} // namespace DateTimeCommit
