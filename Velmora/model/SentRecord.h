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
    // The phone the text was handed to (its KDE Connect device); absent when it stayed in Messages on this
    // computer. Such a text counts as gone out only once the phone reported it.
    std::optional<QString> device;
    // The phone's own message that settled the attempt ("<thread>/<message>"): reported sent, or failed when
    // succeeded is false. Absent while the phone has not reported it.
    std::optional<QString> phoneMessage;
    // An attempt in flight whose text was on its way to the phone's daemon: only the phone can tell whether it
    // went out. Without it, an attempt through the phone never reached the daemon.
    bool handingOver = false;

    // Handed to the phone, which has not reported it sent yet.
    bool awaitsPhone() const { return succeeded && device && !phoneMessage; }

    QJsonObject toJson() const;
    static std::optional<SentRecord> fromJson(const QJsonValue& value, QString* error = nullptr);

    friend bool operator==(const SentRecord&, const SentRecord&) = default;
};

size_t qHash(const SentRecord& record, size_t seed = 0);
