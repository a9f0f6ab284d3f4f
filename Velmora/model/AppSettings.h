#pragma once

#include "model/AppAppearance.h"
#include "model/PhoneSendMode.h"
#include "model/SendTime.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The user's settings. A new value has the defaults below; decoding never falls back to them.
struct AppSettings {
    std::optional<AppAppearance> appearanceRaw;
    std::optional<bool> hasCompletedSetup;
    std::optional<PhoneSendMode> phoneModeRaw;
    std::optional<QDateTime> phoneModeChangedAt;
    std::optional<bool> shortcutConfirms;
    std::optional<QDateTime> lastShortcutRun;
    std::optional<QDateTime> shortcutWarningDismissedAt;
    SendTime defaultTime{9, 0};
    QString defaultMessage = QStringLiteral("Happy birthday, {first}! \U0001F389 Hope you have an amazing day!");
    std::optional<QStringList> extraMessages;
    std::optional<qint64> headsUpDays;
    // Absent means every container.
    std::optional<QSet<QString>> enabledContainerIDs;
    bool sendingEnabled = true;
    bool includeNewContactsByDefault = true;
    std::optional<bool> macSendsRaw;

    // appearanceRaw, or system when absent.
    AppAppearance appearance() const;
    // Only a stored false means this Mac does not send.
    bool macSends() const;

    QJsonObject toJson() const;
    static std::optional<AppSettings> fromJson(const QJsonValue& value, QString* error = nullptr);
};
