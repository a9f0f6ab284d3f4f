#include "store/AppStore.h"

#include "model/DayKey.h"
#include "model/JsonCoding.h"
#include "platform/PrivateFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <QPromise>
#include <utility>


namespace {

template <class T>
QJsonObject encodeMap(const QMap<QString, T>& map)
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value().toJson());
    return object;
}

template <class T>
bool decodeMap(const QJsonObject& object, QMap<QString, T>& out, QString* error, const QString& what)
{
    out.clear();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        QString inner;
        std::optional<T> decoded = T::fromJson(it.value(), &inner);
        if (!decoded) {
            if (error)
                *error = QStringLiteral("%1 \"%2\": %3").arg(what, it.key(), inner);
            return false;
        }
        out.insert(it.key(), std::move(*decoded));
    }
    return true;
}

} // namespace

// --- Persisted ------------------------------------------------------------------------------------

QJsonObject AppStore::Persisted::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("settings"), settings.toJson());
    object.insert(QStringLiteral("overrides"), encodeMap(overrides));
    QJsonArray log;
    for (const SentRecord& record : sentLog)
        log.append(record.toJson());
    object.insert(QStringLiteral("sentLog"), log);
    object.insert(QStringLiteral("localBirthdays"), encodeMap(localBirthdays));
    object.insert(QStringLiteral("handedOff"), encodeMap(handedOff));
    // Written only while attempts are open, so the file stays as other versions of the app know it.
    if (!inFlight.isEmpty())
        object.insert(QStringLiteral("inFlight"), encodeMap(inFlight));
    return object;
}

std::optional<AppStore::Persisted> AppStore::Persisted::fromJson(const QJsonValue& value, QString* error)
{
    QJsonObject object;
    if (!JsonCoding::object(value, object, error, QStringLiteral("state")))
        return std::nullopt;
    Persisted persisted;
    if (!JsonCoding::requiredRecord(object, QStringLiteral("settings"), persisted.settings, error))
        return std::nullopt;

    QJsonObject overrides;
    if (!JsonCoding::requiredObject(object, QStringLiteral("overrides"), overrides, error)
        || !decodeMap(overrides, persisted.overrides, error, QStringLiteral("override")))
        return std::nullopt;

    const QJsonValue log = object.value(QStringLiteral("sentLog"));
    if (!log.isArray()) {
        if (error)
            *error = QStringLiteral("key \"sentLog\": expected an array");
        return std::nullopt;
    }
    for (const QJsonValue& entry : log.toArray()) {
        QString inner;
        std::optional<SentRecord> record = SentRecord::fromJson(entry, &inner);
        if (!record) {
            if (error)
                *error = QStringLiteral("sent record: %1").arg(inner);
            return std::nullopt;
        }
        persisted.sentLog.append(std::move(*record));
    }

    std::optional<QJsonObject> localBirthdays;
    if (!JsonCoding::optionalObject(object, QStringLiteral("localBirthdays"), localBirthdays, error))
        return std::nullopt;
    if (localBirthdays
        && !decodeMap(*localBirthdays, persisted.localBirthdays, error, QStringLiteral("local birthday")))
        return std::nullopt;

    std::optional<QJsonObject> handedOff;
    if (!JsonCoding::optionalObject(object, QStringLiteral("handedOff"), handedOff, error))
        return std::nullopt;
    if (handedOff && !decodeMap(*handedOff, persisted.handedOff, error, QStringLiteral("handed-off text")))
        return std::nullopt;

    std::optional<QJsonObject> inFlight;
    if (!JsonCoding::optionalObject(object, QStringLiteral("inFlight"), inFlight, error))
        return std::nullopt;
    if (inFlight && !decodeMap(*inFlight, persisted.inFlight, error, QStringLiteral("text in flight")))
        return std::nullopt;
    return persisted;
}


// --- Loading and saving ----------------------------------------------------------------------------

void AppStore::load()
{
    m_isLoading = true;
    const PrivateFile::Read file = PrivateFile::readRegularFile(m_stateFilePath, PrivateFile::defaultMaxBytes);
    if (file.status != PrivateFile::Status::missing) {
        const QByteArray& bytes = file.bytes;
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        std::optional<Persisted> persisted;
        if (parseError.error == QJsonParseError::NoError && document.isObject())
            persisted = Persisted::fromJson(document.object());
        if (persisted) {
            setSettings(persisted->settings);
            setOverrides(persisted->overrides);
            m_sentLog = persisted->sentLog;
            m_localBirthdays = persisted->localBirthdays;
            // Every day's: a text that went out yesterday still belongs in the log.
            m_inFlight = persisted->inFlight;
            const QString today = dayKey(now(), calendar());
            m_handedOff.clear();
            for (auto it = persisted->handedOff.constBegin(); it != persisted->handedOff.constEnd(); ++it) {
                if (it.key().endsWith(today))
                    m_handedOff.insert(it.key(), it.value());
            }
            emit changed();
        } else if (file.status == PrivateFile::Status::ok || file.tooLarge) {
            // The first save would replace it with the defaults, losing the user's overrides, kept birthdays
            // and sent log for good: set aside, they stay recoverable. What is not a regular file (a FIFO, a
            // folder) holds nothing to keep.
            PrivateFile::setAside(m_stateFilePath, file.identity);
        }
    }
    m_isLoading = false;
}


QByteArray AppStore::stateBytes() const
{
    const Persisted persisted{m_settings, m_overrides, m_sentLog, m_localBirthdays, m_handedOff, m_inFlight};
    return QJsonDocument(persisted.toJson()).toJson(QJsonDocument::Compact);
}

bool AppStore::save()
{
    // Through the writer as well: a write still queued there must not land after this one.
    QFuture<bool> written = saveInBackground();
    written.waitForFinished();
    return !written.isCanceled() && written.resultCount() > 0 && written.result();
}

void AppStore::finishWrites()
{
    m_writer->waitForDone();
}

QFuture<bool> AppStore::saveInBackground()
{
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    if (m_isLoading) {
        promise->future().cancel();
        promise->finish();
        return future;
    }
    m_savePending = false;
    // A promise rather than a concurrent task: waiting for it never runs the write on the waiting thread,
    // beside a write still going on the worker.
    m_writer->start([promise, path = m_stateFilePath, bytes = stateBytes()] {
        // A complete new file replaces the old one in one step, so a crash mid-write leaves the old state.
        QString error;
        const bool written = PrivateFile::writeAtomically(path, bytes, &error);
        if (!written)
            qWarning("AppStore: %s", qPrintable(error));
        promise->addResult(written);
        promise->finish();
    });
    return future;
}
