#pragma once

#include "model/PersonGroup.h"
#include "model/SendTime.h"

#include <QList>
#include <QString>
#include <optional>

// What the store's holiday and anniversary texts need of the per-holiday settings. The holiday settings
// service implements it.
class HolidaySettingsSource {
public:
    // One holiday's stored choices.
    struct Setting {
        bool enabled = false;
        QString message;
        SendTime time;
        QList<PersonGroup> groups;
    };

    virtual ~HolidaySettingsSource() = default;

    // The setting stored for the holiday identifier ("anniversary" for anniversaries); absent when none was
    // ever stored, in which case the holiday is off.
    virtual std::optional<Setting> storedSetting(const QString& holidayID) const = 0;
};
