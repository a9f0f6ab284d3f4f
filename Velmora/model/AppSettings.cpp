/*
 * Encodes the app's settings as a JSON object and decodes them again, failing on the first key
 * that is missing when required or has the wrong type or value. Optional fields are written only
 * when set, and accessors such as appearance and macSends supply their defaults when absent. Enum
 * fields travel as their raw strings in both directions.
 */
#include "AppSettings.h"

#include "model/JsonCoding.h"

namespace {

// A missing key leaves out empty and succeeds; a string fromRaw does not know fails with a message
// naming key and value, e.g. appearanceRaw "Dark" fails because matching is exact and
// case-sensitive.
template <class Enum, class FromRaw>
bool optionalEnum(const QJsonObject& object, const QString& key, std::optional<Enum>& out, QString* error,
                  FromRaw fromRaw)
{
    std::optional<QString> raw;
    if (!JsonCoding::optionalString(object, key, raw, error))
        return false;
    if (!raw) {
        out.reset();
        return true;
    }
    // The fromRaw result doubles as the success test: on an unknown value out is left empty.
    out = fromRaw(*raw);
    if (!out) {
        if (error)
            *error = QStringLiteral("key \"%1\": unknown value \"%2\"").arg(key, *raw);
        return false;
    }
    return true;
}

} // namespace

AppAppearance AppSettings::appearance() const
{
    // An unset field reads as system.
    return appearanceRaw.value_or(AppAppearance::system);
}

bool AppSettings::macSends() const
{
    // An unset field reads as true.
    return macSendsRaw.value_or(true);
}

QJsonObject AppSettings::toJson() const
{
    QJsonObject object;
    // Written only when set, so a round trip keeps an unset appearance apart from an explicit
    // "system".
    if (appearanceRaw)
        object.insert(QStringLiteral("appearanceRaw"), rawValue(*appearanceRaw));
    JsonCoding::insertOptional(object, QStringLiteral("hasCompletedSetup"), hasCompletedSetup);
    if (phoneModeRaw)
        object.insert(QStringLiteral("phoneModeRaw"), rawValue(*phoneModeRaw));
    JsonCoding::insertOptional(object, QStringLiteral("phoneModeChangedAt"), phoneModeChangedAt);
    JsonCoding::insertOptional(object, QStringLiteral("shortcutConfirms"), shortcutConfirms);
    JsonCoding::insertOptional(object, QStringLiteral("lastShortcutRun"), lastShortcutRun);
    JsonCoding::insertOptional(object, QStringLiteral("shortcutWarningDismissedAt"), shortcutWarningDismissedAt);
    // These four fields are always written because fromJson requires them.
    object.insert(QStringLiteral("defaultTime"), defaultTime.toJson());
    object.insert(QStringLiteral("defaultMessage"), defaultMessage);
    JsonCoding::insertOptional(object, QStringLiteral("extraMessages"), extraMessages);
    JsonCoding::insertOptional(object, QStringLiteral("headsUpDays"), headsUpDays);
    JsonCoding::insertOptional(object, QStringLiteral("enabledContainerIDs"), enabledContainerIDs);
    object.insert(QStringLiteral("sendingEnabled"), sendingEnabled);
    object.insert(QStringLiteral("includeNewContactsByDefault"), includeNewContactsByDefault);
    JsonCoding::insertOptional(object, QStringLiteral("macSendsRaw"), macSendsRaw);
    return object;
}

std::optional<AppSettings> AppSettings::fromJson(const QJsonValue& value, QString* error)
{
    using namespace JsonCoding;
    QJsonObject object;
    AppSettings s;
    // The || chain stops at the first failing key, so error describes only that key and the partly
    // filled s is discarded.
    if (!JsonCoding::object(value, object, error, QStringLiteral("AppSettings"))
        || !optionalEnum(object, QStringLiteral("appearanceRaw"), s.appearanceRaw, error, appAppearanceFromRaw)
        || !optionalBool(object, QStringLiteral("hasCompletedSetup"), s.hasCompletedSetup, error)
        || !optionalEnum(object, QStringLiteral("phoneModeRaw"), s.phoneModeRaw, error, phoneSendModeFromRaw)
        || !optionalDate(object, QStringLiteral("phoneModeChangedAt"), s.phoneModeChangedAt, error)
        || !optionalBool(object, QStringLiteral("shortcutConfirms"), s.shortcutConfirms, error)
        || !optionalDate(object, QStringLiteral("lastShortcutRun"), s.lastShortcutRun, error)
        || !optionalDate(object, QStringLiteral("shortcutWarningDismissedAt"), s.shortcutWarningDismissedAt, error)
        || !requiredRecord(object, QStringLiteral("defaultTime"), s.defaultTime, error)
        || !requiredString(object, QStringLiteral("defaultMessage"), s.defaultMessage, error)
        || !optionalStringList(object, QStringLiteral("extraMessages"), s.extraMessages, error)
        || !optionalInt64(object, QStringLiteral("headsUpDays"), s.headsUpDays, error)
        || !optionalStringSet(object, QStringLiteral("enabledContainerIDs"), s.enabledContainerIDs, error)
        || !requiredBool(object, QStringLiteral("sendingEnabled"), s.sendingEnabled, error)
        || !requiredBool(object, QStringLiteral("includeNewContactsByDefault"), s.includeNewContactsByDefault, error)
        || !optionalBool(object, QStringLiteral("macSendsRaw"), s.macSendsRaw, error))
        return std::nullopt;
    return s;
}
