#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// One attempt to send a text, as kept in the sent log.
struct SentRecord {
    QString key;
    QString contactName;
    QString phone;
    QString message;
    QDateTime date;
    bool succeeded = false;
    std::optional<QString> error;

    QJsonObject toJson() const;
    static std::optional<SentRecord> fromJson(const QJsonValue& value, QString* error = nullptr);

    friend bool operator==(const SentRecord&, const SentRecord&) = default;
};

size_t qHash(const SentRecord& record, size_t seed = 0);
