#include "model/PhoneNumber.h"

#include <gtest/gtest.h>

TEST(PhoneNumber, KeepsNumericCharactersAsWritten)
{
    struct Case {
        QString phone;
        QString numeric;
    };
    const Case cases[] = {
        {"+1 (555) 123-4567", "15551234567"},
        {"555.123.4567 ext. 9", "55512345679"},
        {"", ""},
        {"call me", ""},
        // Digits of other scripts stay as they are, and numeric characters that are not decimal digits count.
        {QString::fromUtf8("٠١٢-٣٤٥"), QString::fromUtf8("٠١٢٣٤٥")},
        {QString::fromUtf8("५५५ १२३"), QString::fromUtf8("५५५१२३")},
        {QString::fromUtf8("½ ² Ⅻ ①"), QString::fromUtf8("½²Ⅻ①")},
        // A digit from outside the Basic Multilingual Plane is one character.
        {QString::fromUtf8("𝟙𝟚3"), QString::fromUtf8("𝟙𝟚3")},
        // A keycap is one character that starts with a digit and is kept whole.
        {QString::fromUtf8("1\uFE0F\u20E3 2"), QString::fromUtf8("1\uFE0F\u20E32")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneNumber::numericCharacters(c.phone), c.numeric) << c.phone.toStdString();
}

TEST(PhoneNumber, LastTenHasNoMinimum)
{
    struct Case {
        QString phone;
        QString lastTen;
    };
    const Case cases[] = {
        // The country code is the eleventh digit and drops out, so both spellings give the same number.
        {"+1 (555) 123-4567", "5551234567"},
        {"5551234567", "5551234567"},
        {"+44 20 7946 0958", "2079460958"},
        {"12345", "12345"},
        {"no digits", ""},
        {QString::fromUtf8("+٩٦٦ ٥٠ ١٢٣ ٤٥٦٧"), QString::fromUtf8("٦٥٠١٢٣٤٥٦٧")},
        // Counting characters, not UTF-16 units: eleven two-unit digits leave ten.
        {QString::fromUtf8("𝟘𝟙𝟚𝟛𝟜𝟝𝟞𝟟𝟠𝟡𝟘"), QString::fromUtf8("𝟙𝟚𝟛𝟜𝟝𝟞𝟟𝟠𝟡𝟘")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneNumber::lastTen(c.phone), c.lastTen) << c.phone.toStdString();
}

TEST(PhoneNumber, PhoneKeyNeedsSevenCharacters)
{
    struct Case {
        QString phone;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {"123-456", std::nullopt},
        {"123-4567", QString("1234567")},
        {"+1 (555) 123-4567", QString("5551234567")},
        {"", std::nullopt},
        {"+49 (0) 30 901820", QString("9030901820")},
        // Six characters that take twelve UTF-16 units are still too short.
        {QString::fromUtf8("𝟙𝟚𝟛𝟜𝟝𝟞"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneNumber::phoneKey(c.phone), c.key) << c.phone.toStdString();
}

TEST(PhoneNumber, CountsCharactersNotUnits)
{
    EXPECT_EQ(PhoneNumber::numericCharacterCount(QString::fromUtf8("𝟙𝟚-𝟛")), 3);
    EXPECT_EQ(PhoneNumber::numericCharacterCount("(555) 12"), 5);
}
