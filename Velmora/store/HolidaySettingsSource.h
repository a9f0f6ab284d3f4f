#pragma once

#include "model/HolidaySetting.h"

#include <QString>
#include <optional>

// What the store's holiday and anniversary texts need of the per-holiday settings. The holiday settings
// service implements it.
class HolidaySettingsSource {
public:
    virtual ~HolidaySettingsSource() = default;

    // The setting stored for the holiday identifier ("anniversary" for anniversaries); absent when none was
    // ever stored, in which case the holiday is off.
    virtual std::optional<HolidaySetting> storedSetting(const QString& holidayID) const = 0;
};
