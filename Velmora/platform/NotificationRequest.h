#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

// One local notification waiting to be shown: what it says and the calendar fields of the minute it fires
// at (read in the calendar current when it is due, like a calendar trigger).
struct NotificationRequest {
    QString identifier;
    QString title;
    QString body;
    bool sound = true; // the default notification sound
    QMap<QString, QString> userInfo;
    qint64 year = 0;
    qint64 month = 0;
    qint64 day = 0;
    qint64 hour = 0;
    qint64 minute = 0;

    QJsonObject toJson() const;
    // Absent when a field is missing or of the wrong type.
    static std::optional<NotificationRequest> fromJson(const QJsonObject& object);

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};
