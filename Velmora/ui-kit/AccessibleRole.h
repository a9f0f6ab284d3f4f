#pragma once

#include <QAccessible>

class QWidget;

// Gives a widget of our own that takes the keyboard focus the role a screen reader announces it by; without
// one it reads as a nameless filler. Set it when the widget is built, before its name: an interface made
// earlier is kept for the widget's life.
namespace AccessibleRole {

void set(QWidget* widget, QAccessible::Role role);

} // namespace AccessibleRole
