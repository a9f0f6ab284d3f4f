#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

// How the iPhone takes part in sending.
enum class PhoneSendMode { notify, shortcuts, mac };

QString rawValue(PhoneSendMode mode);
// Exact, case-sensitive raw values only.
std::optional<PhoneSendMode> phoneSendModeFromRaw(const QString& raw);
// Every case, in declaration order.
QList<PhoneSendMode> allPhoneSendModes();

inline size_t qHash(PhoneSendMode mode, size_t seed = 0) { return qHash(rawValue(mode), seed); }
