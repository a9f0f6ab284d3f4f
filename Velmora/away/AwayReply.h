#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// One away reply given in the current trip.
struct AwayReply {
    AwayReply() = default;
    AwayReply(QString key, QString label, QDateTime date, QString holder = {})
        : key(std::move(key)), label(std::move(label)), date(std::move(date)), holder(std::move(holder))
    {
    }

    QString key;   // the sender's identity ("p:", "e:" or "n:" and the rest)
    QString label; // the sender as the handle was written
    QDateTime date; // when the reply was decided
    // The computer whose Messages replier decided it and sends it (ThisComputer::id); empty for a reply
    // another way gave (the Vacation Reply intent, the phone). Written into the shared log in the same write
    // as the claim, so that computer can tell at its next start a claim whose own record a crash cut off.
    QString holder;

    QJsonObject toJson() const;
    static std::optional<AwayReply> fromJson(const QJsonValue& value, QString* error = nullptr);

    friend bool operator==(const AwayReply&, const AwayReply&) = default;
};
