#include "screens/family/FamilyListPresenter.h"
#include "ui-kit/LocaleText.h"

#include "family/FamilyShare.h"
#include "family/FamilyTextConsent.h"
#include "model/Calendar.h"
#include "platform/UserDefaults.h"
#include "store/AppStore.h"

#include <algorithm>

const QString FamilyListPresenter::title = QStringLiteral("Family Birthdays");
const QString FamilyListPresenter::explanation =
    QStringLiteral("Share birthdays with your family. Anyone on the list can add one, and it shows up for everyone. "
                   "You still choose who you text.");
const QString FamilyListPresenter::nameFieldTitle = QStringLiteral("Your name (shown to family)");
const QString FamilyListPresenter::inviteHint =
    QStringLiteral("Got an invite? Open the link, or paste it under \u201cJoin with a link\u2026\u201d, and the list "
                   "shows up here.");
const QString FamilyListPresenter::addTitle = QStringLiteral("Add birthdays to the list");
const QString FamilyListPresenter::sectionFooter =
    QStringLiteral("People already in your contacts show with your name for them. Turn on Text to send them a "
                   "birthday text like everyone else.");
const QString FamilyListPresenter::emptyText = QStringLiteral("No birthdays on the list yet.");
const QString FamilyListPresenter::inYourBirthdays = QStringLiteral("In your birthdays");

const QString FamilyListPresenter::removeExplanation =
    QStringLiteral("The birthday goes off the list for everyone who shares it.");

QString FamilyListPresenter::removeTitle(const QString& name)
{
    return QStringLiteral("Remove %1 from the family list?").arg(name);
}

FamilyListPresenter::FamilyListPresenter(AppStore& store, UserDefaults& defaults)
    : m_store(store), m_defaults(defaults)
{
}

bool FamilyListPresenter::showsSignInHint(const ListState& state)
{
    return state.status == FamilyShare::signInText();
}

QString FamilyListPresenter::inviteTitle(const ListState& state)
{
    return state.hasList ? QStringLiteral("Invite family") : QStringLiteral("Start a family list");
}

QString FamilyListPresenter::entriesHeader(const ListState& state)
{
    return QStringLiteral("On the family list (") + LocaleText::number(state.entries.size()) + u')';
}

QList<FamilyListPresenter::Row> FamilyListPresenter::rows(const ListState& state) const
{
    QList<FamilyEntry> entries = state.entries;
    // The year plays no part; entries on the same day keep the list's order (own list first).
    std::stable_sort(entries.begin(), entries.end(), [](const FamilyEntry& a, const FamilyEntry& b) {
        return std::pair(a.month, a.day) < std::pair(b.month, b.day);
    });
    const QString storedName = myName();
    QList<Row> rows;
    rows.reserve(entries.size());
    for (const FamilyEntry& entry : entries)
        rows.append(row(entry, storedName));
    return rows;
}

FamilyListPresenter::Row FamilyListPresenter::row(const FamilyEntry& entry, const QString& storedName) const
{
    Row row;
    row.entry = entry;
    const std::optional<RawContact> match = FamilyShare::matchContact(entry, m_store.rawContacts());
    row.contactID = match ? match->id : QStringLiteral("family:") + entry.id;
    row.name = match ? match->fullName : entry.name;

    // 2000 is a leap year, so 29 February forms a date; a day that cannot exist shows today.
    const Calendar calendar = m_store.calendar();
    const QDateTime date = calendar.date(2000, entry.month, entry.day).value_or(m_store.now());
    row.caption = calendar.formatted(date, QStringLiteral("MMMd"));
    if (!entry.addedBy.isEmpty())
        row.caption += QStringLiteral(" · added by ") + entry.addedBy;

    if (match && match->birthday) {
        row.trailing = Trailing::inYourBirthdays;
    } else if (const std::optional<BirthdayContact> person = m_store.contact(row.contactID)) {
        row.trailing = Trailing::textSwitch;
        row.textOn = m_store.isEnabled(*person);
        if (!row.textOn)
            row.textOffReason = FamilyTextConsent(m_defaults).reason(row.contactID);
    }
    row.removable = entry.listOwner || entry.addedBy == storedName;
    return row;
}

QString FamilyListPresenter::myName() const
{
    return m_defaults.string(QString::fromLatin1(myNameKey)).value_or(QString());
}

void FamilyListPresenter::setMyName(const QString& name)
{
    m_defaults.setString(QString::fromLatin1(myNameKey), name);
}

void FamilyListPresenter::setTextOn(const QString& contactID, bool on)
{
    const std::optional<BirthdayContact> person = m_store.contact(contactID);
    if (!person)
        return;
    // The store keeps what the text is turned on for (the whole number and the name) with the switch: a
    // relative's later change of either turns it off again.
    ContactOverride value = m_store.override(*person);
    value.enabled = on; // off is stored as false, not cleared: a family person is off without a choice
    // setOverride saves, runs the schedule step and pushes the synced settings, in that order.
    m_store.setOverride(contactID, value);
}
