#pragma once

#include "app/SidebarItem.h"
#include "model/AppSettings.h"

#include <optional>

// What the main window shows, decided from the store's state alone.
class RootRouting {
public:
    enum class Route { onboarding, deliverySetup, main };

    // Onboarding while Contacts access is missing, delivery setup until it is finished (absent counts as
    // not finished), the main window after that.
    static Route route(bool isAuthorized, const AppSettings& settings);

    // The screen the detail column shows for the sidebar selection; no selection shows the birthday list.
    static SidebarItem screen(std::optional<SidebarItem> selection);
};
