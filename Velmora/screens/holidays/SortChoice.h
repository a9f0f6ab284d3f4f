#pragma once

#include "model/PersonGroup.h"

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QString>
#include <optional>

// One sorting decision: a group, or skip (no group). Each has its look, its arrow key and the direction
// its card flies off in.
enum class SortChoice { family, friends, work, skip };

namespace SortChoices {

std::optional<PersonGroup> group(SortChoice choice);
SortChoice of(PersonGroup group);
QString title(SortChoice choice);
QString symbol(SortChoice choice);
// The group's own colour; skip has none (the view uses the system gray).
std::optional<QColor> colour(SortChoice choice);
// Right, up, left, down.
int key(SortChoice choice);
QSizeF flingOffset(SortChoice choice);

} // namespace SortChoices
