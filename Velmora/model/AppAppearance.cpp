/*
 * Converts the appearance enum to and from its stored raw string. appAppearanceFromRaw encodes
 * each case from allAppAppearances and compares, so a case missing from that list can never be
 * read back.
 */
#include "AppAppearance.h"

QString rawValue(AppAppearance appearance)
{
    switch (appearance) {
    case AppAppearance::system:
        return QStringLiteral("system");
    case AppAppearance::light:
        return QStringLiteral("light");
    case AppAppearance::dark:
        return QStringLiteral("dark");
    }
    return QString();
}

std::optional<AppAppearance> appAppearanceFromRaw(const QString& raw)
{
    for (AppAppearance appearance : allAppAppearances()) {
        if (rawValue(appearance) == raw)
            return appearance;
    }
    return std::nullopt;
}

QList<AppAppearance> allAppAppearances()
{
    return {AppAppearance::system, AppAppearance::light, AppAppearance::dark};
}
