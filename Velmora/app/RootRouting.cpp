/*
 * Maps the store's state to the window's route and the sidebar selection to a screen.
 */
#include "app/RootRouting.h"

RootRouting::Route RootRouting::route(bool isAuthorized, const AppSettings& settings)
{
    if (!isAuthorized)
        return Route::onboarding;
    // Comparing with true sends an absent value to delivery setup as well as false.
    if (settings.hasCompletedSetup != true)
        return Route::deliverySetup;
    return Route::main;
}

SidebarItem RootRouting::screen(std::optional<SidebarItem> selection)
{
    return selection.value_or(SidebarItem::birthdays);
}
