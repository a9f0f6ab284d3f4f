/*
 * Maps each sort choice to its group, title, symbol, colour, arrow key and fling direction. Skip
 * is the one choice without a group, so title, symbol and colour all ask group() first and fall
 * back to skip's own look when it returns none.
 */
#include "screens/holidays/SortChoice.h"

#include "screens/holidays/HolidaysPresenter.h"

namespace SortChoices {

std::optional<PersonGroup> group(SortChoice choice)
{
    switch (choice) {
    case SortChoice::family: return PersonGroup::family;
    case SortChoice::friends: return PersonGroup::friends;
    case SortChoice::work: return PersonGroup::work;
    case SortChoice::skip: break;
    }
    return std::nullopt;
}

SortChoice of(PersonGroup group)
{
    switch (group) {
    case PersonGroup::family: return SortChoice::family;
    case PersonGroup::friends: return SortChoice::friends;
    case PersonGroup::work: return SortChoice::work;
    }
    // Reached only by a PersonGroup value outside the three named cases, which is then treated as
    // skip.
    return SortChoice::skip;
}

QString title(SortChoice choice)
{
    const std::optional<PersonGroup> g = group(choice);
    return g ? ::title(*g) : QStringLiteral("Skip");
}

QString symbol(SortChoice choice)
{
    const std::optional<PersonGroup> g = group(choice);
    return g ? HolidaysPresenter::symbolName(*g) : QStringLiteral("arrow.down");
}

std::optional<QColor> colour(SortChoice choice)
{
    const std::optional<PersonGroup> g = group(choice);
    return g ? std::optional<QColor>(HolidaysPresenter::colour(*g)) : std::nullopt;
}

int key(SortChoice choice)
{
    switch (choice) {
    case SortChoice::family: return Qt::Key_Right;
    case SortChoice::friends: return Qt::Key_Up;
    case SortChoice::work: return Qt::Key_Left;
    case SortChoice::skip: break;
    }
    return Qt::Key_Down;
}

// Each offset is 140 points, past the presenter's 60-point drag threshold, so the hint taken from
// it names this choice. Heights grow downwards, so friends is -140 (up) and skip +140 (down).
QSizeF flingOffset(SortChoice choice)
{
    switch (choice) {
    case SortChoice::family: return {140, 0};
    case SortChoice::friends: return {0, -140};
    case SortChoice::work: return {-140, 0};
    case SortChoice::skip: break;
    }
    return {0, 140};
}

} // namespace SortChoices
