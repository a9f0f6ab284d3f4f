/*
 * Tests for the presenter behind the holiday list and detail pages, run on the holiday fixture's
 * store, groups and holiday settings. They check the row order by next date across the year end,
 * the badges that count recipients, the groups line and first-sort card, and the anniversary row
 * fed from contact dates. They also check the recipients line and the detail page's preview and
 * suggestion flag. Each read builds a fresh presenter, so it reflects the settings and groups as
 * they stand.
 */
#include "screens/holidays/HolidaysPresenter.h"

#include "HolidayScreensFixture.h"

namespace {

class HolidaysPresenterTest : public HolidayScreensTest {
public:
    HolidaysPresenter presenter() { return HolidaysPresenter(*holidays, *circles, *store); }

    QStringList order()
    {
        QStringList ids;
        for (const HolidaysPresenter::Row& row : presenter().rows())
            ids.append(row.holiday.id);
        return ids;
    }
};

// One date case: the test name, the clock time, the ids expected first in order, and the first
// row's date line.
struct OrderCase {
    const char* name;
    QDateTime now;
    QStringList firstIDs;
    QString firstDateLine;
};

class HolidayOrderTest : public HolidaysPresenterTest, public ::testing::WithParamInterface<OrderCase> {
};

TEST_P(HolidayOrderTest, RowsFollowTheNextDateAcrossTheYearEnd)
{
    clock.set(GetParam().now);
    const QStringList ids = order();
    ASSERT_EQ(ids.size(), Holiday::all().size());
    // Only a prefix of the order, as long as firstIDs, is compared.
    EXPECT_EQ(ids.first(GetParam().firstIDs.size()), GetParam().firstIDs);
    EXPECT_EQ(presenter().rows().first().dateLine, GetParam().firstDateLine);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, HolidayOrderTest,
    ::testing::Values(
        // Late in the evening of Christmas it still heads the list with today's date.
        OrderCase{"onChristmas", utc(2026, 12, 25, 23, 30), {"christmas", "newyear", "valentine"}, "Fri, Dec 25"},
        // The next day it goes to the end with next year's date; in 2027 Hanukkah shares its day and keeps
        // its place before it in the table.
        OrderCase{"dayAfter", utc(2026, 12, 26, 8, 0), {"newyear", "valentine", "easter"}, "Fri, Jan 1"},
        OrderCase{"earlyDecember", utc(2026, 12, 5, 9, 0), {"hanukkah", "christmas", "newyear"}, "Sat, Dec 5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HolidaysPresenterTest, SameDayHolidaysKeepTableOrderAtTheEnd)
{
    // The day after Christmas 2026, both holidays next fall on December 25, 2027.
    clock.set(utc(2026, 12, 26, 8, 0));
    const QList<HolidaysPresenter::Row> rows = presenter().rows();
    // Indices 7 and 8 are where the test expects both holidays. Hanukkah comes first by table
    // order because the dates match.
    EXPECT_EQ(rows.at(7).holiday.id, "hanukkah");
    EXPECT_EQ(rows.at(8).holiday.id, "christmas");
    EXPECT_EQ(rows.at(7).dateLine, rows.at(8).dateLine);
    EXPECT_EQ(rows.at(8).dateLine, "Sat, Dec 25");
}

TEST_F(HolidaysPresenterTest, BadgesCountRecipientsWithAPhoneOnlyWhileOn)
{
    loadContacts(*store, {person("1", "Ann Lee"), person("2", "Bo Park", false), person("3", "Cy Ode")});
    const Holiday& valentine = holiday("valentine"); // family only by default
    // A holiday that is off shows Off whoever is in its groups.
    EXPECT_EQ(presenter().row(valentine).badge, "Off");

    holidays->setEnabled(true, valentine);
    // On, with no one filed, it shows "0 people", plural for zero.
    EXPECT_EQ(presenter().row(valentine).badge, "0 people");
    file("1", PersonGroup::family);
    file("2", PersonGroup::family); // no phone: a member, not a recipient
    EXPECT_EQ(presenter().row(valentine).badge, "1 person");
    file("3", PersonGroup::family);
    EXPECT_EQ(presenter().row(valentine).badge, "2 people");
    holidays->setEnabled(false, valentine);
    EXPECT_EQ(presenter().row(valentine).badge, "Off");
    // The groups line counts members, phone or not, so Bo makes three family though the badge
    // counted two.
    EXPECT_EQ(presenter().groupsLine(), "3 family · 0 friends · 0 work");
}

TEST_F(HolidaysPresenterTest, FirstSortShowsUntilAnyoneBelongsToAGroup)
{
    // Ann has no phone; the card depends on group membership only.
    loadContacts(*store, {person("1", "Ann Lee", false)});
    EXPECT_TRUE(presenter().showsFirstSort());
    EXPECT_EQ(presenter().groupsLine(), "0 family · 0 friends · 0 work");
    file("1", PersonGroup::work);
    EXPECT_FALSE(presenter().showsFirstSort());
    file("1", std::nullopt); // skipped counts as no group
    EXPECT_TRUE(presenter().showsFirstSort());
}

TEST_F(HolidaysPresenterTest, AnniversaryIsFromContactsAndCountsEveryGroup)
{
    RawContact ann = person("1", "Ann Lee");
    // Ann is in no group yet counts, because the anniversary takes its people from contact dates.
    // Bo has a date but no phone and Cy a phone but no date, so only Ann is a recipient.
    ann.anniversary = monthDay(6, 12, 2001);
    RawContact bo = person("2", "Bo Park", false);
    bo.anniversary = monthDay(7, 1);
    loadContacts(*store, {ann, bo, person("3", "Cy Ode")});
    const Holiday& anniversary = Holiday::anniversary();
    holidays->setEnabled(true, anniversary);
    const HolidaysPresenter::Row row = presenter().row(anniversary);
    EXPECT_EQ(row.dateLine, "From your contacts");
    EXPECT_EQ(row.badge, "1 person");
    // nextLine gives nothing for the anniversary, which has no single date.
    EXPECT_FALSE(presenter().nextLine(anniversary));
    // The row drops the 2001 year and shows only month and day.
    EXPECT_EQ(presenter().anniversaryRows(), (QList<std::pair<QString, QString>>{{"Ann Lee", "Jun 12"}}));
    EXPECT_EQ(HolidaysPresenter::switchLabel(anniversary), "Send a Anniversary text");
}

struct RecipientsCase {
    const char* name;
    int people;
    QString line;
};

class RecipientsLineTest : public HolidaysPresenterTest, public ::testing::WithParamInterface<RecipientsCase> {
};

TEST_P(RecipientsLineTest, NamesUpToFourThenAndMore)
{
    QList<RawContact> contacts;
    // Each person has a phone and goes into Friends, which the July 4 cases expect to reach.
    for (int i = 1; i <= GetParam().people; ++i)
        contacts.append(person(QString::number(i), QStringLiteral("Person %1").arg(i)));
    loadContacts(*store, contacts);
    for (const RawContact& contact : contacts)
        file(contact.id, PersonGroup::friends);
    EXPECT_EQ(presenter().recipientsLine(holiday("july4")), GetParam().line);
}

// Zero gives a hint to sort contacts first, up to four names are listed, and a fifth person
// becomes "and more".
INSTANTIATE_TEST_SUITE_P(
    Counts, RecipientsLineTest,
    ::testing::Values(
        RecipientsCase{"none", 0, "No one yet. Sort your contacts into Family, Friends and Work first."},
        RecipientsCase{"one", 1, "1 person: Person 1"},
        RecipientsCase{"four", 4, "4 people: Person 1, Person 2, Person 3, Person 4"},
        RecipientsCase{"five", 5, "5 people: Person 1, Person 2, Person 3, Person 4 and more"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HolidaysPresenterTest, DetailReadsTheSettingAndItsPreview)
{
    loadContacts(*store, {person("1", "Zoe Young"), person("2", "Ann Lee")});
    const Holiday& christmas = holiday("christmas");
    // The next date is written in full with the weekday.
    EXPECT_EQ(presenter().nextLine(christmas), "Friday, December 25, 2026");

    // Nobody in its groups: the sample person.
    EXPECT_EQ(presenter().preview(christmas),
              "Merry Christmas, Alex! 🎄 Wishing you and your family a wonderful holiday.");
    holidays->setMessage("{name}, {first}", christmas);
    // With no recipient, {name} and {first} are filled from the sample person.
    EXPECT_EQ(presenter().preview(christmas), "Alex Rivera, Alex");
    // A message that differs from the default offers the suggested one.
    EXPECT_TRUE(presenter().showsSuggestedMessage(christmas));

    // The first recipient by name.
    file("1", PersonGroup::family);
    file("2", PersonGroup::friends);
    // Ann comes before Zoe by name, so her name fills the preview.
    EXPECT_EQ(presenter().preview(christmas), "Ann Lee, Ann");

    // Unticking every group leaves no recipients and the sample again.
    holidays->toggleGroup(PersonGroup::family, christmas);
    holidays->toggleGroup(PersonGroup::friends, christmas);
    EXPECT_EQ(presenter().preview(christmas), "Alex Rivera, Alex");
    // Unticking groups on the holiday leaves the group itself alone: Zoe is still a family member.
    EXPECT_EQ(presenter().memberCount(PersonGroup::family), 1);

    // The default typed back by hand counts as the suggestion.
    holidays->setMessage(christmas.defaultMessage, christmas);
    // With the text equal to the default, the suggestion is no longer offered.
    EXPECT_FALSE(presenter().showsSuggestedMessage(christmas));
    holidays->setMessage(QString(), christmas);
    // An empty message gives an empty preview, not the default.
    EXPECT_EQ(presenter().preview(christmas), "");
}

} // namespace
