/*
 * Checks PersonGroup. There are three groups in a fixed order: family, friends, work. rawValue
 * gives a lower-case identifier that personGroupFromRaw decodes back, and any other spelling, case
 * or padding decodes to nothing. personGroupFromGroupName matches a whole contact group name,
 * ignoring case and surrounding spaces and tabs. A trailing newline, an extra word or an empty
 * name matches no group.
 */
#include "model/PersonGroup.h"

#include <gtest/gtest.h>

TEST(PersonGroup, RawValuesRoundTripAndNothingElseDecodes)
{
    EXPECT_EQ(allPersonGroups(), QList<PersonGroup>({PersonGroup::family, PersonGroup::friends, PersonGroup::work}));
    for (PersonGroup group : allPersonGroups())
        EXPECT_EQ(personGroupFromRaw(rawValue(group)), group);
    EXPECT_EQ(rawValue(PersonGroup::friends), "friends");
    EXPECT_EQ(title(PersonGroup::friends), "Friends");
    // Raw values must match exactly: no other capitalisation and no leading space.
    for (const char* raw : {"Family", "", "colleagues", " work"})
        EXPECT_EQ(personGroupFromRaw(raw), std::nullopt) << raw;
}

TEST(PersonGroup, ContactsGroupNameMatchesWholeNameIgnoringCase)
{
    struct Case {
        QString name;
        std::optional<PersonGroup> group;
    };
    const Case cases[] = {
        {"Family", PersonGroup::family},
        {"  family\t", PersonGroup::family},
        {"FRIENDS", PersonGroup::friends},
        {" Work", PersonGroup::work},
        {"work", PersonGroup::work},
        {"Work\n", std::nullopt},
        {"Family Members", std::nullopt},
        {"Coworkers", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(personGroupFromGroupName(c.name), c.group) << c.name.toStdString();
}
