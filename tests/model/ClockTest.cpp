/*
 * Checks that FixedClock returns the same instant on every call until advance moves it, here by 60
 * seconds from 08:59 to 09:00 UTC.
 */
#include "model/Clock.h"

#include <gtest/gtest.h>

TEST(FixedClock, StandsStillUntilMoved)
{
    FixedClock clock(QDateTime(QDate(2026, 3, 5), QTime(8, 59), QTimeZone::utc()));
    EXPECT_EQ(clock.now(), clock.now());
    clock.advance(60);
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 3, 5), QTime(9, 0), QTimeZone::utc()));
}
