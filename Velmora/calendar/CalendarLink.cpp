#include "calendar/CalendarLink.h"

#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>

QString rawValue(CalendarLink::Mode mode)
{
    switch (mode) {
    case CalendarLink::Mode::off:
        return QStringLiteral("off");
    case CalendarLink::Mode::quellory:
        return QStringLiteral("quellory");
    case CalendarLink::Mode::existing:
        return QStringLiteral("existing");
    }
    return QString();
}

std::optional<CalendarLink::Mode> calendarLinkModeFromRaw(const QString& raw)
{
    for (CalendarLink::Mode mode : {CalendarLink::Mode::off, CalendarLink::Mode::quellory, CalendarLink::Mode::existing}) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QByteArray CalendarLink::Settings::encoded() const
{
    QJsonObject object;
    object.insert(QStringLiteral("mode"), rawValue(mode));
    if (calendarID)
        object.insert(QStringLiteral("calendarID"), *calendarID);
    object.insert(QStringLiteral("remindDayBefore"), remindDayBefore);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CalendarLink::Settings> CalendarLink::Settings::decode(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue mode = object.value(QStringLiteral("mode"));
    const QJsonValue remind = object.value(QStringLiteral("remindDayBefore"));
    const QJsonValue calendarID = object.value(QStringLiteral("calendarID"));
    if (!mode.isString() || !remind.isBool())
        return std::nullopt;
    Settings settings;
    const std::optional<Mode> parsed = calendarLinkModeFromRaw(mode.toString());
    if (!parsed)
        return std::nullopt;
    settings.mode = *parsed;
    settings.remindDayBefore = remind.toBool();
    if (calendarID.isString())
        settings.calendarID = calendarID.toString();
    else if (!calendarID.isUndefined() && !calendarID.isNull())
        return std::nullopt;
    return settings;
}

CalendarLink::CalendarLink(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    if (const std::optional<QByteArray> data = m_defaults.data(QString::fromLatin1(key))) {
        if (const std::optional<Settings> stored = Settings::decode(*data))
            m_settings = *stored;
    }
}

CalendarLink& CalendarLink::shared()
{
    static CalendarLink* link = new CalendarLink(UserDefaults::standard());
    return *link;
}

void CalendarLink::sync()
{
    // The mirror itself arrives with the calendar feature; until then there is nothing to write.
}

QFuture<bool> CalendarLink::requestAccess()
{
    // Reading calendars arrives with the calendar feature; until then there is nothing to grant.
    return QtFuture::makeReadyFuture(false);
}

QMap<QString, LocalBirthday> CalendarLink::findBirthdays(const QList<RawContact>&) const
{
    return {};
}
