#include "model/TextTrim.h"

#include <gtest/gtest.h>

TEST(TextTrim, SpacesAndTabsLeaveLineBreaks)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {"  Work\t", "Work"},
        {"\t \t", ""},
        {"", ""},
        {"Family Members", "Family Members"},
        {QString::fromUtf8("\u00A0Home\u3000"), "Home"}, // no-break and ideographic spaces are spaces too
        {"Work\n", "Work\n"},
        {"\nWork ", "\nWork"},
        {"\r\n", "\r\n"},
        {QString::fromUtf8("\u2028Work"), QString::fromUtf8("\u2028Work")}, // line separator is a line break
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimSpacesAndTabs(c.input), c.expected) << c.input.toStdString();
}

TEST(TextTrim, WhitespaceAndNewlines)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {" \t\n Hello there \r\n", "Hello there"},
        {"\n\n", ""},
        {"", ""},
        {QString::fromUtf8("\u0085\u2028\u2029\u00A0Hi\u000B\u000C"), "Hi"},
        {"a \n b", "a \n b"}, // only the ends
        // A zero-width space is not white space; an emoji at the end must survive whole.
        {QString::fromUtf8("\u200Bx"), QString::fromUtf8("\u200Bx")},
        {QString::fromUtf8(" 🎉 "), QString::fromUtf8("🎉")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimWhitespaceAndNewlines(c.input), c.expected) << c.input.toStdString();
}
