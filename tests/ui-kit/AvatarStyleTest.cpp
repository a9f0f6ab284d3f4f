/*
 * Pins two choices that AvatarStyle makes from a display name: the initials drawn on the avatar
 * and which gradient colours it. Each parameterised case passes a UTF-8 name through AvatarStyle
 * and compares the result with the expected text or index, and prints the name when a case fails.
 * The initials cases fix three rules: words are split on the space character alone, a whole
 * character with its combining marks or joiners is taken, and it is upper-cased. The colour cases
 * fix a hash over every scalar of the name, so names that share initials can still get different
 * colours.
 */
#include "ui-kit/AvatarStyle.h"

#include <gtest/gtest.h>

namespace {

// A name paired with the initials expected from it; both are UTF-8 literals, converted to QString
// at the point of use.
struct InitialsCase {
    const char* name;
    const char* expected;
};

class AvatarInitials : public ::testing::TestWithParam<InitialsCase> {};

TEST_P(AvatarInitials, FirstCharacterOfTheFirstTwoWords)
{
    const InitialsCase& c = GetParam();
    EXPECT_EQ(AvatarStyle::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << c.name;
}

// Runs of spaces and leading or trailing spaces yield no empty words, so "Ann  Lee" and "  Ann Lee
// " both give "AL", and a blank name falls back to "?". Only the first two words count, so "Mary
// Ann Smith" gives "MA", and a hyphen does not split a word.
INSTANTIATE_TEST_SUITE_P(
    Names, AvatarInitials,
    ::testing::Values(
        InitialsCase{"", "?"},
        InitialsCase{"    ", "?"},
        InitialsCase{"ann", "A"},
        InitialsCase{"Mary Ann Smith", "MA"},
        InitialsCase{"Ann  Lee", "AL"},
        InitialsCase{"  Ann Lee  ", "AL"},
        InitialsCase{"Jean-Luc", "J"},
        InitialsCase{"éric dupont", "ÉD"},
        // Only the space character separates words.
        InitialsCase{"ann\tlee bo", "AB"},
        InitialsCase{"ann\nlee", "A"},
        // A letter with a combining accent stays whole.
        InitialsCase{"e\xCC\x81ric dupont", "E\xCC\x81" "D"},
        // Emoji: a family joined with zero-width joiners, a flag, a skin-tone modifier.
        InitialsCase{"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 Family",
                     "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7" "F"},
        InitialsCase{"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA berlin", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA" "B"},
        InitialsCase{"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ok", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "O"},
        InitialsCase{"김 민준", "김민"}));

struct ColourCase {
    const char* name;
    int index;
};

class AvatarColour : public ::testing::TestWithParam<ColourCase> {};

// Expected values follow h = (h * 31 + scalar) mod 2^31 over the whole name, then mod 6.
TEST_P(AvatarColour, IndexFromTheWholeName)
{
    const ColourCase& c = GetParam();
    EXPECT_EQ(AvatarStyle::colorIndex(QString::fromUtf8(c.name)), c.index) << c.name;
}

// The hash worked through: "A" is 65, and 65 mod 6 is 5. For "Ann", 65*31+110 = 2125, then
// 2125*31+110 = 65985, and 65985 mod 6 is 3. The empty name leaves h at 0. "Ann  Lee" differs from
// "Ann Lee" because every space is hashed.
INSTANTIATE_TEST_SUITE_P(Names, AvatarColour,
                         ::testing::Values(ColourCase{"", 0}, ColourCase{"A", 5}, ColourCase{"Ann", 3},
                                           ColourCase{"Ann Lee", 5}, ColourCase{"Ann  Lee", 3},
                                           ColourCase{"Alan Long", 2}, ColourCase{"Mary Ann Smith", 5},
                                           ColourCase{"Zoë", 4}, ColourCase{"\xF0\x9F\x98\x80", 4},
                                           ColourCase{"Bartholomew Fitzgerald-Vanderbilt", 2}));

// "Ann Lee" and "Alan Long" both give "AL", yet their indices are 5 and 2, so the colour must
// depend on more than the initials.
TEST(AvatarColour, SameInitialsUsuallyDifferentColours)
{
    ASSERT_EQ(AvatarStyle::initials("Ann Lee"), AvatarStyle::initials("Alan Long"));
    EXPECT_NE(AvatarStyle::colorIndex("Ann Lee"), AvatarStyle::colorIndex("Alan Long"));
    // gradient() returns the entry of avatarGradients() at colorIndex, which is 2 for "Alan Long",
    // and both colour stops are compared.
    const AvatarGradient& gradient = AvatarStyle::gradient("Alan Long");
    EXPECT_EQ(gradient.first, avatarGradients().at(2).first);
    EXPECT_EQ(gradient.second, avatarGradients().at(2).second);
}

} // namespace
