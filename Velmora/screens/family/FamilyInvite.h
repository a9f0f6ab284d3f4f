#pragma once

#include "platform/RecordShare.h"

#include <optional>

// What the invitation hands out: the share of the user's own list when one is known; without one the
// list and its share are made when the invitation is opened.
struct FamilyInvite {
    std::optional<RecordShare> existing;
};
