#include "screens/family/AddToFamilyPresenter.h"

#include "model/PhoneNumber.h"
#include "model/SortByName.h"
#include "platform/ContinueIn.h"
#include "platform/UserDefaults.h"
#include "screens/family/FamilyListPresenter.h"
#include "store/AppStore.h"
#include "ui-kit/LocaleText.h"

#include <QPromise>
#include <algorithm>
#include <memory>

const QString AddToFamilyPresenter::title = QStringLiteral("Add to family list");

AddToFamilyPresenter::AddToFamilyPresenter(AppStore& store, UserDefaults& defaults)
    : m_store(store), m_defaults(defaults)
{
}

QList<BirthdayContact> AddToFamilyPresenter::candidates(const QList<FamilyEntry>& entries, const QString& search) const
{
    // An entry without a phone puts the empty key here, so a contact whose number has no digits is not offered.
    QSet<QString> onList;
    for (const FamilyEntry& entry : entries)
        onList.insert(entry.phoneKey());
    const QList<BirthdayContact>& sorted = offered(onList);
    if (search.isEmpty())
        return sorted;
    m_searchKeys.trim(sorted.size());
    const QString searchFor = NameSearch::key(search);
    QList<BirthdayContact> kept;
    for (const BirthdayContact& person : sorted) {
        if (m_searchKeys.of(person.fullName).contains(searchFor))
            kept.append(person);
    }
    return kept;
}

const QList<BirthdayContact>& AddToFamilyPresenter::offered(const QSet<QString>& onList) const
{
    // The store replaces its lists when they change; copies shared with them mean nothing changed.
    if (m_offer && m_offer->contacts.isSharedWith(m_store.contacts()) && m_offer->overrides.isSharedWith(m_store.overrides())
        && m_offer->familyIDs == m_store.familyIDs() && m_offer->onList == onList)
        return m_offer->sorted;

    Offer offer{m_store.contacts(), m_store.overrides(), m_store.familyIDs(), onList, {}};
    // Read through a const view: a detached copy would never be shared with the store's list again.
    for (const BirthdayContact& person : std::as_const(offer.contacts)) {
        if (offer.familyIDs.contains(person.id))
            continue;
        const std::optional<QString> phone = m_store.phone(person);
        if (!phone || onList.contains(PhoneNumber::lastTen(*phone)))
            continue;
        offer.sorted.append(person);
    }
    const QLocale locale = m_store.calendar().locale();
    std::stable_sort(offer.sorted.begin(), offer.sorted.end(), [&locale](const BirthdayContact& a, const BirthdayContact& b) {
        return localizedCaseInsensitiveLess(a.fullName, b.fullName, locale);
    });
    m_offer = std::move(offer);
    return m_offer->sorted;
}

QString AddToFamilyPresenter::birthdayText(const BirthdayContact& person) const
{
    if (!person.birthday.month || !person.birthday.day)
        return QString();
    // Written once per day of the year: each formatting builds the locale's date patterns anew, which is
    // more than a row being drawn can afford.
    const qint64 day = *person.birthday.month * 100 + *person.birthday.day;
    auto found = m_birthdayTexts.constFind(day);
    if (found == m_birthdayTexts.constEnd())
        found = m_birthdayTexts.insert(day, person.birthdayText(m_store.calendar()));
    return *found;
}

QString AddToFamilyPresenter::addButtonTitle() const
{
    if (m_picked.isEmpty())
        return QStringLiteral("Add");
    return QStringLiteral("Add ") + LocaleText::number(m_picked.size());
}

void AddToFamilyPresenter::toggle(const QString& contactID)
{
    if (!m_picked.remove(contactID))
        m_picked.insert(contactID);
}

QList<BirthdayContact> AddToFamilyPresenter::chosen() const
{
    QList<BirthdayContact> people;
    for (const BirthdayContact& person : m_store.contacts()) {
        if (m_picked.contains(person.id))
            people.append(person);
    }
    return people;
}

namespace {

struct AddRun {
    AppStore* store;
    UserDefaults* defaults;
    AddToFamilyPresenter::Add add;
    QObject* context;
    QList<BirthdayContact> people;
    QPromise<void> done;

    static void next(const std::shared_ptr<AddRun>& run, qsizetype index)
    {
        for (; index < run->people.size(); ++index) {
            const BirthdayContact& person = run->people.at(index);
            // The phone is chosen when its turn comes, as the person's own phone setting may change meanwhile.
            const std::optional<QString> phone = run->store->phone(person);
            if (!phone)
                continue;
            const QString addedBy =
                run->defaults->string(QString::fromLatin1(FamilyListPresenter::myNameKey)).value_or(QString());
            // An add that was given up on still moves on to the next person.
            const QFuture<void> added = run->add(person.fullName, person.birthday, *phone, addedBy).onCanceled([] {});
            continueIn(run->context, added, [run, index] { next(run, index + 1); });
            return;
        }
        run->done.finish();
    }
};

} // namespace

QFuture<void> AddToFamilyPresenter::addPicked(const Add& add, QObject* context) const
{
    auto run = std::make_shared<AddRun>(AddRun{&m_store, &m_defaults, add, context, chosen(), QPromise<void>()});
    QFuture<void> future = run->done.future();
    run->done.start();
    AddRun::next(run, 0);
    return future;
}
