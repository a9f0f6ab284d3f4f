/*
 * Answers the groups review from the store's contacts and the circles: each group's members sorted
 * by localized name, a header with the count, and moving a person, which goes straight to the
 * circles.
 */
#include "screens/holidays/GroupsReviewPresenter.h"
#include "ui-kit/LocaleText.h"

#include "model/SortByName.h"
#include "store/AppStore.h"
#include "store/Circles.h"

#include <algorithm>

GroupsReviewPresenter::GroupsReviewPresenter(Circles& circles, AppStore& store) : m_circles(circles), m_store(store)
{
}

QList<RawContact> GroupsReviewPresenter::members(PersonGroup group) const
{
    QList<RawContact> result;
    for (const RawContact& contact : m_store.rawContacts()) {
        if (m_circles.effectiveGroup(contact.id) == group)
            result.append(contact);
    }
    const QLocale locale = m_store.calendar().locale();
    std::stable_sort(result.begin(), result.end(), [&locale](const RawContact& a, const RawContact& b) {
        return localizedCaseInsensitiveLess(a.fullName, b.fullName, locale);
    });
    return result;
}

QString GroupsReviewPresenter::header(PersonGroup group) const
{
    // The count comes from members(), so it always matches the rows the card lists.
    return title(group) + QStringLiteral(" (") + LocaleText::number(members(group).size()) + u')';
}

bool GroupsReviewPresenter::move(std::optional<PersonGroup> group, const RawContact& contact)
{
    return m_circles.assign(group, contact);
}
