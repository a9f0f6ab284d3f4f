#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

// The application's chosen appearance.
enum class AppAppearance { system, light, dark };

QString rawValue(AppAppearance appearance);
// Exact, case-sensitive raw values only.
std::optional<AppAppearance> appAppearanceFromRaw(const QString& raw);
// Every case, in declaration order.
QList<AppAppearance> allAppAppearances();

inline size_t qHash(AppAppearance appearance, size_t seed = 0) { return qHash(rawValue(appearance), seed); }
