/*
 * Holds the state of the add-birthdays screen over AppStore's list of contacts missing a birthday:
 * the search text, the positions of matching names in that list, calendar suggestions keyed by
 * contact id, and the outcome of the last save. Store and consent changes are forwarded as
 * changed, and so are search changes, new suggestions and save outcomes, so the view reloads on
 * that one signal. Calendar lookups and saves run asynchronously, and continueIn brings their
 * results back to this object before any state is touched.
 */
#include "screens/birthdays/AddBirthdaysModel.h"
#include "ui-kit/LocaleText.h"

#include "calendar/CalendarLink.h"
#include "platform/ContinueIn.h"
#include "platform/PrivacyConsents.h"
#include "screens/birthdays/BirthdayEntryModel.h"
#include "store/AppStore.h"


AddBirthdaysModel::AddBirthdaysModel(AppStore& store, CalendarLink& calendarLink, PrivacyConsents& consents,
                                     QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_calendarLink(calendarLink)
    , m_consents(consents)
{
    connect(&m_store, &AppStore::changed, this, &AddBirthdaysModel::changed);
    connect(&m_consents, &PrivacyConsents::changed, this, &AddBirthdaysModel::changed);
}

void AddBirthdaysModel::setSearch(const QString& search)
{
    // An unchanged search emits nothing, so setting the same text again costs no reload.
    if (search == m_search)
        return;
    m_search = search;
    emit changed();
}

QList<RawContact> AddBirthdaysModel::people() const
{
    const QList<RawContact>& missing = m_store.missingBirthdays();
    // Without a search the store's list is returned as it stands, skipping the key matching.
    if (m_search.isEmpty())
        return missing;
    QList<RawContact> found;
    for (const int position : positions())
        found.append(missing.at(position));
    return found;
}

QList<int> AddBirthdaysModel::positions() const
{
    const QList<RawContact>& missing = m_store.missingBirthdays();
    // The keys sit in a mutable member so this const method can reuse them across calls; trim is
    // given the list's current size first.
    m_searchKeys.trim(missing.size());
    // The search text goes through the same NameSearch::key as the names, so both sides compare in
    // one form.
    const QString searchFor = NameSearch::key(m_search);
    QList<int> found;
    found.reserve(missing.size());
    for (int position = 0; position < missing.size(); ++position) {
        // An empty search keeps every position; otherwise a name matches when its key contains the
        // search key anywhere, not only at its start.
        if (m_search.isEmpty() || m_searchKeys.of(missing.at(position).fullName).contains(searchFor))
            found.append(position);
    }
    return found;
}

QString AddBirthdaysModel::headerText() const
{
    // Counts the whole missing list, not the matches: a search leaving 3 of 40 people still counts
    // 40.
    return LocaleText::count(m_store.missingBirthdays().size(), QStringLiteral("contact"), QStringLiteral("contacts"))
        + QStringLiteral(" without a birthday");
}

AddBirthdaysModel::EmptyState AddBirthdaysModel::emptyState() const
{
    // An empty missing list means either no contacts at all or everyone done; only when people are
    // missing does the search decide.
    if (m_store.missingBirthdays().isEmpty())
        return m_store.contacts().isEmpty() ? EmptyState::noContacts : EmptyState::everyoneHasOne;
    return positions().isEmpty() ? EmptyState::noSearchResults : EmptyState::none;
}

bool AddBirthdaysModel::hasCalendarAccess() const
{
    // Only full access counts; any other status keeps the calendar search on offer.
    return m_consents.calendarsStatus() == CalendarAuthorization::fullAccess;
}

bool AddBirthdaysModel::offersCalendarSearch() const
{
    return !hasCalendarAccess() && !m_store.missingBirthdays().isEmpty();
}

void AddBirthdaysModel::lookInCalendar()
{
    // The search reads every calendar file, so it runs off the GUI thread; the answer comes back here.
    continueIn(this, m_calendarLink.findBirthdaysInBackground(m_store.missingBirthdays()),
               [this](const QMap<QString, LocalBirthday>& found) {
                   // Replaced as a whole; suggestions for people who have since left the list do no harm.
                   m_fromCalendar = found;
                   emit changed();
               });
}

void AddBirthdaysModel::shown()
{
    // Access is never requested here; without it nothing happens until the user asks.
    if (hasCalendarAccess())
        lookInCalendar();
}

QFuture<void> AddBirthdaysModel::findInCalendar()
{
    // The returned future finishes once access is answered; a calendar search it starts reports
    // later, through changed.
    return continueIn(this, m_calendarLink.requestAccess(), [this](bool granted) {
        if (granted)
            lookInCalendar();
    });
}

std::optional<AddBirthdaysModel::Detail> AddBirthdaysModel::detail(const RawContact& person) const
{
    // A calendar suggestion takes precedence over the phone number.
    const auto suggestion = m_fromCalendar.constFind(person.id);
    if (suggestion != m_fromCalendar.constEnd()) {
        const QString date =
            BirthdayEntryModel::birthdayLabel(suggestion->month, suggestion->day, m_store.calendar(), m_store.now());
        return Detail{QStringLiteral("In your calendar: ") + date, true};
    }
    if (!person.phones.isEmpty())
        return Detail{person.phones.first().number, false};
    return std::nullopt;
}

std::optional<LocalBirthday> AddBirthdaysModel::sheetStart(const RawContact& person) const
{
    const auto suggestion = m_fromCalendar.constFind(person.id);
    if (suggestion == m_fromCalendar.constEnd())
        return std::nullopt;
    // The suggestion's year is dropped, so the sheet starts from its month and day only.
    return LocalBirthday{suggestion->month, suggestion->day, std::nullopt};
}

QFuture<std::optional<QString>> AddBirthdaysModel::save(const RawContact& person, const LocalBirthday& birthday)
{
    // The name is copied now because person is a reference that may no longer be valid when the
    // save finishes.
    const QString name = person.fullName;
    return continueIn(this, m_store.setBirthday(birthday.month, birthday.day, birthday.year, person.id),
                      [this, name](const std::optional<QString>& failure) {
                          // A card that could not be written is a failure with its reason, never a success.
                          m_lastSaved = failure ? Outcome{*failure, true}
                                                : Outcome{QStringLiteral("Added ") + name + QStringLiteral("'s birthday"), false};
                          emit changed();
                          // The failure is passed on, so whoever waits on the future sees it too.
                          return failure;
                      });
}
