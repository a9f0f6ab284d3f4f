/*
 * Pins two small text choices: the countdown label with its imminent look for a number of days,
 * and where an inserted token lands in message text. Each parameterised case runs one input
 * through CountdownStyle or TokenInsertion and compares the result with the expected UTF-8 text.
 */
#include "ui-kit/CountdownStyle.h"
#include "ui-kit/TokenInsertion.h"

#include <gtest/gtest.h>

namespace {

struct CountdownCase {
    int days;
    const char* text;
    bool imminent;
};

class Countdown : public ::testing::TestWithParam<CountdownCase> {};

TEST_P(Countdown, TextAndLook)
{
    const CountdownCase& c = GetParam();
    EXPECT_EQ(CountdownStyle::text(c.days), QString::fromUtf8(c.text));
    EXPECT_EQ(CountdownStyle::isImminent(c.days), c.imminent);
}

// Only 0 and 1 get words; every other count, -1 included, is written as the number followed by
// "days". Imminent holds for 0, 1 and -1, and not from 2 upward.
INSTANTIATE_TEST_SUITE_P(Days, Countdown,
                         ::testing::Values(CountdownCase{0, "Today", true}, CountdownCase{1, "Tomorrow", true},
                                           CountdownCase{2, "2 days", false}, CountdownCase{5, "5 days", false},
                                           CountdownCase{365, "365 days", false},
                                           CountdownCase{-1, "-1 days", true}));

struct TokenCase {
    const char* text;
    const char* token;
    const char* expected;
};

class TokenAppending : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenAppending, GoesAtTheEndAfterOneSpace)
{
    const TokenCase& c = GetParam();
    EXPECT_EQ(TokenInsertion::appending(QString::fromUtf8(c.text), QString::fromUtf8(c.token)),
              QString::fromUtf8(c.expected));
}

// One space is added before the token unless the text is empty or already ends in a space. A
// newline or tab at the end does not count, so "Hi\n" becomes "Hi\n {name}". A copy of the token
// already in the text does not stop another from being appended.
INSTANTIATE_TEST_SUITE_P(
    Texts, TokenAppending,
    ::testing::Values(TokenCase{"", "{first}", "{first}"},
                      TokenCase{"Happy birthday", "{first}", "Happy birthday {first}"},
                      TokenCase{"Hi ", "{age}", "Hi {age}"},
                      TokenCase{"Hi  ", "{age}", "Hi  {age}"},
                      TokenCase{"Hi\n", "{name}", "Hi\n {name}"},
                      TokenCase{"Hi\t", "{name}", "Hi\t {name}"},
                      TokenCase{"{first}", "{first}", "{first} {first}"}));

} // namespace
