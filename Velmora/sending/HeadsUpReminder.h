#pragma once

#include "platform/NotificationRequest.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

class AppStore;
class KeyValueStore;
struct BirthdayContact;

// The heads-up the settings offer ("Remind me before a birthday"): that many days before the birthday of
// each person who will be texted, at the person's send time, a notification naming them and their gift
// ideas (the note on their page). Each reminder is claimed in the key-value store the user's computers
// share, so it comes once per person and birthday, on whichever computer gets there first.
class HeadsUpReminder {
public:
    HeadsUpReminder() = delete;

    // The reminders due at now that no computer has given yet, each claimed for this one. The claim waits
    // for the shared file's lock off the GUI thread; the answer comes on the GUI thread once it is decided
    // (canceled when the store closed first: nothing was claimed).
    static QFuture<QList<NotificationRequest>> claimDue(const AppStore& store, KeyValueStore& kvs, const QDateTime& now);

    // What the reminder of the person says, days before their birthday on the given day.
    static NotificationRequest request(const AppStore& store, const BirthdayContact& person, qint64 days,
                                       const QDateTime& birthday, const QDateTime& now);

    // "headsup.<last 10 digits of the number>.<day key of the birthday>"; old ones go with the send markers.
    static QString claimKey(const QString& phone, const QString& birthdayDayKey);
    static constexpr const char* keyPrefix = "headsup.";
};
