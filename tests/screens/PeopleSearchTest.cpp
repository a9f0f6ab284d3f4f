// Every search for people matches names by one rule: the name contains the search, case and accents ignored.
// The birthday list, Add Birthdays and the add-to-family sheet answer the same searches with the same people.

#include "model/NameSearch.h"
#include "screens/birthdays/AddBirthdaysModel.h"
#include "screens/birthdays/BirthdayListPresenter.h"
#include "screens/family/AddToFamilyPresenter.h"
#include "store/AppStoreTestFixture.h"

#include <algorithm>

namespace {

// The search is UTF-8 and decoded with fromUtf8, so accented literals such as "ÉRIC" arrive
// intact; found lists full names in any order, since both sides are sorted before comparing.
struct SearchCase {
    const char* search;
    QStringList found;
};

class PeopleSearchTest : public StoreTest, public ::testing::WithParamInterface<SearchCase> {
public:
    std::unique_ptr<AppStore> store;

    // Each name twice: once with a birthday in June (listed and offered to the family list), once without
    // one (listed by Add Birthdays).
    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore();
        QList<RawContact> people;
        // number runs 1 to 6 inside the loop, giving ids b1 to b6 and m1 to m6 and June birthdays
        // on days 1 to 6.
        int number = 0;
        for (const QString& name : {QStringLiteral("Éric Dupont"), QStringLiteral("Eric Moss"),
                                    QStringLiteral("Joanne Smith"), QStringLiteral("Zoë Ångström"),
                                    QStringLiteral("ANNA LEE"), QStringLiteral("Bob Ray")}) {
            ++number;
            // Each record gets its own phone: for Bob Ray, the sixth name, base 10 gives "+1 555
            // 010 0006" and base 20 gives "+1 555 020 0006", the number padded to two digits.
            const auto phone = [number](int base) {
                return QList<BirthdayContact::LabeledPhone>{mobile(QStringLiteral("+1 555 0%1 00%2").arg(base).arg(number, 2, 10, QLatin1Char('0')))};
            };
            people.append(rawContact(QStringLiteral("b%1").arg(number), name, monthDay(6, number), phone(10)));
            people.append(rawContact(QStringLiteral("m%1").arg(number), name, std::nullopt, phone(20)));
        }
        loadContacts(*store, people);
    }

    // Takes its list by value and sorts it, so the comparison ignores the order in which each
    // screen returns people.
    static QStringList sorted(QStringList names)
    {
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(PeopleSearchTest, EveryPeopleSearchFindsTheSamePeople)
{
    const QString search = QString::fromUtf8(GetParam().search);
    const QStringList expected = sorted(GetParam().found);

    // The list groups people by month; each month holds positions into content.contacts, which are
    // mapped back to full names.
    BirthdayListPresenter list(*store, {});
    const BirthdayListPresenter::Content content = list.build(search);
    QStringList listed;
    for (const BirthdayListPresenter::Month& month : content.months)
        for (const int position : month.people)
            listed.append(content.contacts.at(position).fullName);
    EXPECT_EQ(sorted(listed), expected) << "birthday list";

    AddBirthdaysModel add(*store, *calendarLink, consents);
    add.setSearch(search);
    QStringList missing;
    for (const RawContact& person : add.people())
        missing.append(person.fullName);
    // Each name is expected once here, so a screen that picked up both records of a name would
    // list it twice and fail.
    EXPECT_EQ(sorted(missing), expected) << "Add Birthdays";

    AddToFamilyPresenter family(*store, defaults);
    QStringList offered;
    for (const BirthdayContact& person : family.candidates({}, search))
        offered.append(person.fullName);
    EXPECT_EQ(sorted(offered), expected) << "add-to-family sheet";
}

// "ann" finds Joanne Smith by containment and ANNA LEE by case; "zoe angs" sits inside the key
// "zoe angstrom"; two spaces occur in no name, so they find nobody, while the empty search is
// contained in every name and finds all six.
INSTANTIATE_TEST_SUITE_P(
    Searches, PeopleSearchTest,
    ::testing::Values(SearchCase{"eric", {"Éric Dupont", "Eric Moss"}},
                      SearchCase{"ÉRIC", {"Éric Dupont", "Eric Moss"}},
                      SearchCase{"zoe angs", {"Zoë Ångström"}},
                      SearchCase{"ann", {"Joanne Smith", "ANNA LEE"}},
                      SearchCase{"  ", {}},
                      SearchCase{"", {"Éric Dupont", "Eric Moss", "Joanne Smith", "Zoë Ångström", "ANNA LEE", "Bob Ray"}}));

TEST(NameSearch, KeysDropAccentsAndCase)
{
    EXPECT_EQ(NameSearch::key(QStringLiteral("Éric Ångström")), QStringLiteral("eric angstrom"));
    EXPECT_TRUE(NameSearch::matches(QStringLiteral("Zoë"), QStringLiteral("ZOE")));
    // Containment runs one way only: the longer search "Zoey" is not inside the name "Zoe".
    EXPECT_FALSE(NameSearch::matches(QStringLiteral("Zoe"), QStringLiteral("Zoey")));
    // What people type for ß.
    EXPECT_TRUE(NameSearch::matches(QStringLiteral("Jürgen Groß"), QStringLiteral("jurgen gross")));
    // The capital sharp s is expected to key the same as ß, so it too matches "gross".
    EXPECT_TRUE(NameSearch::matches(QStringLiteral("GROẞ"), QStringLiteral("Gross")));
    // A Keys instance is expected to give the same key as the static NameSearch::key.
    NameSearch::Keys keys;
    EXPECT_EQ(keys.of(QStringLiteral("Éric")), QStringLiteral("eric"));
}

} // namespace
