/*
 * Lists the sidebar's items in display order and maps each one to its label and its symbol name.
 */
#include "app/SidebarItem.h"

QList<SidebarItem> allSidebarItems()
{
    // This order is the sidebar's row order; a new enum value has to be added here as well as to
    // both switches below.
    return {SidebarItem::birthdays, SidebarItem::holidays, SidebarItem::family, SidebarItem::add,
            SidebarItem::sent,      SidebarItem::away,     SidebarItem::settings};
}

QString sidebarLabel(SidebarItem item)
{
    switch (item) {
    case SidebarItem::birthdays: return QStringLiteral("Birthdays");
    case SidebarItem::holidays: return QStringLiteral("Holidays");
    case SidebarItem::family: return QStringLiteral("Family Birthdays");
    case SidebarItem::add: return QStringLiteral("Add Birthdays");
    case SidebarItem::sent: return QStringLiteral("Sent");
    case SidebarItem::away: return QStringLiteral("Away Mode");
    case SidebarItem::settings: return QStringLiteral("Settings");
    }
    // Reached only for a value outside the enum, which gets an empty label.
    return {};
}

QString sidebarSymbol(SidebarItem item)
{
    switch (item) {
    case SidebarItem::birthdays: return QStringLiteral("birthday.cake");
    case SidebarItem::holidays: return QStringLiteral("gift");
    case SidebarItem::family: return QStringLiteral("person.2");
    case SidebarItem::add: return QStringLiteral("person.crop.circle.badge.plus");
    case SidebarItem::sent: return QStringLiteral("paperplane");
    case SidebarItem::away: return QStringLiteral("airplane");
    case SidebarItem::settings: return QStringLiteral("gearshape");
    }
    // An out-of-range value likewise gets an empty symbol name.
    return {};
}
