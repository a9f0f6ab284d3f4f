/*
 * Converts PhoneSendMode to and from its stored text. Parsing tries each case from
 * allPhoneSendModes in turn.
 */
#include "PhoneSendMode.h"

QString rawValue(PhoneSendMode mode)
{
    switch (mode) {
    case PhoneSendMode::notify:
        return QStringLiteral("notify");
    case PhoneSendMode::shortcuts:
        return QStringLiteral("shortcuts");
    case PhoneSendMode::mac:
        return QStringLiteral("mac");
    }
    // Empty for a value outside the three cases.
    return QString();
}

std::optional<PhoneSendMode> phoneSendModeFromRaw(const QString& raw)
{
    for (PhoneSendMode mode : allPhoneSendModes()) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

QList<PhoneSendMode> allPhoneSendModes()
{
    return {PhoneSendMode::notify, PhoneSendMode::shortcuts, PhoneSendMode::mac};
}
