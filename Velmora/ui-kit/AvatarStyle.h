#pragma once

#include "ui-kit/BrandColors.h"

#include <QString>

// What an avatar shows for a name: its initials and which avatar gradient colours it.
class AvatarStyle {
public:
    // The first user-perceived character of each of the first two words (split at " " only), upper-cased;
    // "?" when there is none.
    static QString initials(const QString& name);
    // stableHash(name) mod 6: the whole name, so people with the same initials usually differ.
    static int colorIndex(const QString& name);
    static const AvatarGradient& gradient(const QString& name);
};
