#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

// The main window's sidebar entries, in row order.
enum class SidebarItem { birthdays, holidays, family, add, sent, away, settings };

QList<SidebarItem> allSidebarItems();
// The row's label ("Birthdays", ...) and symbol name ("birthday.cake", ...).
QString sidebarLabel(SidebarItem item);
QString sidebarSymbol(SidebarItem item);

inline size_t qHash(SidebarItem item, size_t seed = 0) { return qHash(int(item), seed); }
