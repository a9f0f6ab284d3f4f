#include "model/StableHash.h"

#include <gtest/gtest.h>

TEST(StableHash, KnownValues)
{
    struct Case {
        const char* text;
        qint64 expected;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 96354},
        {"hello world", 1794106052},
        // Its 32-bit string hash is exactly 2^31, so clearing the top bit must leave 0, not a negative number.
        {"polygenelubricants", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stableHash(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(StableHash, HashesScalarValuesNotUtf16Units)
{
    // U+1F600 is one scalar (128512); hashing its two surrogates would give 1772899.
    EXPECT_EQ(stableHash(QString::fromUtf8("😀")), 128512);
    EXPECT_EQ(stableHash(QString::fromUtf8("a😀")), 97 * 31 + 128512);
}

TEST(StableHash, StaysInRangeForLongText)
{
    const qint64 h = stableHash(QString(5000, QChar(0xFFFF)) + QString::fromUtf8("𝄞"));
    EXPECT_GE(h, 0);
    EXPECT_LE(h, 2147483647);
}
