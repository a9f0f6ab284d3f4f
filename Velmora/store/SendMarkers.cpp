#include "store/SendMarkers.h"

#include "model/Calendar.h"
#include "model/DayKey.h"
#include "model/PhoneNumber.h"
#include "model/Clock.h"
#include "platform/ContinueIn.h"
#include "platform/KeyValueStore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QVariant>

namespace SendMarkers {

KeyValueStore& cloudKVS()
{
    return KeyValueStore::shared();
}

QString markerKey(const QString& markerNumber, const QString& dayKey)
{
    return QStringLiteral("sent.") + markerNumber + QLatin1Char('.') + dayKey;
}

QString sentMarkerKey(const QString& phone, const QString& dayKey)
{
    return markerKey(PhoneNumber::lastTen(phone), dayKey);
}

QString sentMarkerKey(const QString& phone, const QDateTime& date, const Calendar& calendar)
{
    return sentMarkerKey(phone, dayKey(date, calendar));
}

void observeCloudChanges(std::function<void()> action, KeyValueStore& store, const Clock& clock)
{
    // The store outlives every caller, so it is also the connection's context; the registration stays for
    // the life of the process.
    QObject::connect(&store, &KeyValueStore::changedExternally, &store,
                     [action = std::move(action)](const QStringList&, KeyValueStore::ChangeReason) {
                         runOnMainActor(action);
                     });
    // Pruned once the store has read the shared file again, so other devices' old markers go too; the wait
    // for the file's lock happens on the store's worker.
    continueIn(&store, store.synchronizeAsync(), [&store, &clock](bool) { pruneOldMarkers(store, clock); });
}

void observeCloudChanges(std::function<void()> action)
{
    observeCloudChanges(std::move(action), cloudKVS(), Clock::system());
}

void pruneOldMarkers(KeyValueStore& store, const Clock& clock)
{
    const double cutoff = static_cast<double>(clock.now().toMSecsSinceEpoch()) / 1000.0 - markerLifetimeSeconds;
    const QVariantMap entries = store.snapshot();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // Heads-up claims are only needed on their day, like the markers.
        if (!it.key().startsWith(QLatin1String("sent.")) && !it.key().startsWith(QLatin1String("headsup.")))
            continue;
        // Only numbers carry a time; a marker of another type stays and still counts as a send.
        if (it.value().typeId() != QMetaType::Double)
            continue;
        if (cutoff > it.value().toDouble())
            store.remove(it.key());
    }
}

void runOnMainActor(std::function<void()> action)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !action)
        return;
    QMetaObject::invokeMethod(app, std::move(action), Qt::QueuedConnection);
}

} // namespace SendMarkers
