#include "store/AppStore.h"

#include "model/DayKey.h"
#include "platform/KeyValueStore.h"
#include "store/AppStoreKeys.h"
#include "store/SendMarkers.h"

#include <utility>


// --- Sent log ------------------------------------------------------------------------------------

void AppStore::writeMarker(const QString& phone, const QDateTime& date)
{
    KeyValueStore& store = kvs();
    store.setNumber(sentMarkerKey(phone, date, calendar()),
                    static_cast<double>(now().toMSecsSinceEpoch()) / 1000.0);
    store.synchronize();
}

void AppStore::recordSend(const DueText& text, bool succeeded, const std::optional<QString>& error,
                          const QDateTime& date)
{
    const QString key = sendKey(text.id(), dayKey(date, calendar()));
    SentRecord record;
    record.key = key;
    record.contactName = text.contact.fullName;
    record.phone = text.phone;
    record.message = text.message;
    record.date = date;
    record.succeeded = succeeded;
    record.error = succeeded ? std::nullopt : error;
    m_sentLog.prepend(record);
    if (m_sentLog.size() > sentLogLimit)
        m_sentLog.resize(sentLogLimit);
    emit changed();

    if (!succeeded) {
        save();
        return;
    }
    writeMarker(text.phone, date);
    if (m_handedOff.remove(key) > 0)
        emit changed();
    save();
    scheduleChanged();
}

int AppStore::confirmHandedOff(const QDateTime& date)
{
    const QString day = dayKey(date, calendar());
    int confirmed = 0;
    for (const SentRecord& handed : std::as_const(m_handedOff)) {
        if (!handed.key.endsWith(day))
            continue;
        SentRecord record = handed;
        record.date = date;
        record.succeeded = true;
        record.error.reset();
        m_sentLog.prepend(record);
        writeMarker(record.phone, date);
        ++confirmed;
    }
    m_handedOff.clear();
    emit changed();
    save();
    scheduleChanged();
    return confirmed;
}

