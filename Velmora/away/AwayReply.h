#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// One away reply given in the current trip.
struct AwayReply {
    QString key;   // the sender's identity ("p:", "e:" or "n:" and the rest)
    QString label; // the sender as the handle was written
    QDateTime date; // when the reply was decided

    QJsonObject toJson() const;
    static std::optional<AwayReply> fromJson(const QJsonValue& value, QString* error = nullptr);

    friend bool operator==(const AwayReply&, const AwayReply&) = default;
};
