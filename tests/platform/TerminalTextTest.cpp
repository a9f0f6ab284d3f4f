#include "platform/TerminalText.h"

#include <gtest/gtest.h>

TEST(TerminalText, ControlCharactersAreShownEscapedAndTheRestAsItIs)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"Ann Lee 🎉 Zoë", "Ann Lee 🎉 Zoë"},
        // A name that would clear the screen and set the window title.
        {"Ann\x1b[2J\x1b]0;pwned\x07", "Ann\\x1B[2J\\x1B]0;pwned\\x07"},
        {"a\tb\rc\nd", "a\\tb\\rc\\nd"},
        {QString("nul") + QChar(0) + "del" + QChar(0x7f), "nul\\x00del\\x7F"},
        {QString("c1") + QChar(0x9b) + "31m", "c1\\x9B31m"},
        // A backslash in the text cannot pass for an escape.
        {"C:\\x1B", "C:\\\\x1B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalText::escaped(c.in), c.out) << qPrintable(c.in.toUtf8().toHex());
}
