#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

class Calendar;
class Clock;
class KeyValueStore;

// Send markers: one entry per number texted per day in the key-value store shared by the user's devices,
// so that no device texts a number twice on one day. Key "sent.<last 10 numeric characters>.<day key>",
// value the moment of the send in seconds since 1970.
namespace SendMarkers {

// The process-wide key-value store the markers live in.
KeyValueStore& cloudKVS();

QString sentMarkerKey(const QString& phone, const QDateTime& date, const Calendar& calendar);
// The same key for an already computed day key.
QString sentMarkerKey(const QString& phone, const QString& dayKey);
// The key for a number part (the last 10 numeric characters of the phone text) and a day key.
QString markerKey(const QString& markerNumber, const QString& dayKey);

// Runs the action on the main thread for every change other devices make to the store; once the store has
// read the shared file again, removes markers older than seven days (every device's). Returns at once.
void observeCloudChanges(std::function<void()> action, KeyValueStore& store, const Clock& clock);
void observeCloudChanges(std::function<void()> action);

// Removes the "sent." (and heads-up "headsup.") entries whose number is more than seven days before now;
// other entries stay.
void pruneOldMarkers(KeyValueStore& store, const Clock& clock);

// Queues the action to run on the main thread; fire and forget.
void runOnMainActor(std::function<void()> action);

inline constexpr double markerLifetimeSeconds = 604800.0;

} // namespace SendMarkers

using SendMarkers::observeCloudChanges;
using SendMarkers::runOnMainActor;
using SendMarkers::sentMarkerKey;
