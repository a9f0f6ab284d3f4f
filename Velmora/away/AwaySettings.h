#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

class Calendar;
class Clock;

// Which device answers incoming texts while the user is away.
enum class AwaySender { iphone, mac };

QString rawValue(AwaySender sender);
// Only "iphone" and "mac" are senders.
std::optional<AwaySender> awaySenderFromRaw(const QString& raw);

// Away Mode's settings, stored as JSON under "away.settings.v1" in the user defaults and shared through the
// key-value store; the copy with the later updatedAt wins between devices.
struct AwaySettings {
    bool enabled = false;
    QString message;
    QDateTime start;                    // first day of the trip, as an instant (what other devices read)
    QDateTime end;                      // last day of the trip; the whole day counts
    // The time zone each day was picked in: a trip is calendar days wherever the user is, and the instants
    // are midnights of that zone, so the days are read there. Absent in records written before (and by
    // devices that don't write them): the instants are read in the current zone.
    std::optional<QString> startZone;
    std::optional<QString> endZone;
    std::optional<QString> skipGroupID; // the Contacts group whose members get no away reply
    std::optional<QString> skipGroupName;
    std::optional<QString> workMailRaw;
    std::optional<bool> thanksEnabledRaw;
    std::optional<QString> thanksMessageRaw;
    // As stored or synced: not checked, so a month of 13 is kept (and matches no day).
    std::optional<qint64> myBirthMonth;
    std::optional<qint64> myBirthDay;
    std::optional<bool> skipFamilyFriendsRaw;
    // This computer by default: it replies on its own, where the phone needs an automation set up first.
    AwaySender sender = AwaySender::mac;
    QString sessionID; // the current trip
    QDateTime updatedAt;

    static QString defaultMessage();
    static QString defaultThanksMessage();
    // Earlier than any real time stamp, so any copy read from another device wins over fresh defaults.
    static QDateTime distantPast();
    // A fresh trip identifier: an upper-case UUID.
    static QString newSessionID();

    // Off, the default message, today to a week from today, a fresh trip, never updated.
    static AwaySettings defaults(const Clock& clock, const Calendar& calendar);

    // The first and last day of the trip: the days of the instants where they were picked.
    QDate firstDay(const Calendar& calendar) const;
    QDate lastDay(const Calendar& calendar) const;
    // Sets the day and its instant: the first moment of that day in the calendar (01:00 where the clocks
    // skip midnight).
    void setFirstDay(const QDate& day, const Calendar& calendar);
    void setLastDay(const QDate& day, const Calendar& calendar);
    // The first moment of the day in the calendar; invalid for a day outside it.
    static QDateTime startOf(const QDate& day, const Calendar& calendar);

    bool thanksEnabled() const { return thanksEnabledRaw.value_or(false); }
    void setThanksEnabled(bool on) { thanksEnabledRaw = on; }
    QString thanksMessage() const { return thanksMessageRaw.value_or(defaultThanksMessage()); }
    void setThanksMessage(const QString& text) { thanksMessageRaw = text; }
    bool skipFamilyFriends() const { return skipFamilyFriendsRaw.value_or(true); }
    void setSkipFamilyFriends(bool on) { skipFamilyFriendsRaw = on; }

    QJsonObject toJson() const;
    // Absent when a required key is missing, a value has the wrong type or the sender is unknown.
    static std::optional<AwaySettings> fromJson(const QJsonValue& value, QString* error = nullptr);
    QByteArray encoded() const;
    static std::optional<AwaySettings> decode(const QByteArray& data);

    friend bool operator==(const AwaySettings&, const AwaySettings&) = default;
};
