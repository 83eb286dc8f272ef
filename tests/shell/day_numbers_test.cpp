/*
 * Tests conversion between dates and day numbers counted from 1899-12-30 as day 0. DateToDays
 * drops the time of day, and TimeToMinutes counts whole minutes since midnight.
 */
#include "shell/day_numbers.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

namespace gleanwell {
namespace {

TEST(DayNumbers, KnownDays) {
    EXPECT_EQ(DaysToDate(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    EXPECT_EQ(DaysToDate(29221), QDateTime(QDate(1980, 1, 1), QTime(0, 0)));
    EXPECT_EQ(DateToDays(QDateTime(QDate(1980, 1, 1), QTime(23, 59))), 29221);
    // Noon on the day before day 0 gives -1, so the time is dropped before counting and the result
    // is not rounded toward zero.
    EXPECT_EQ(DateToDays(QDateTime(QDate(1899, 12, 29), QTime(12, 0))), -1);
    EXPECT_EQ(DateToDays(QDateTime(QDate(1800, 1, 1), QTime(0, 0))), -36522);
}

TEST(DayNumbers, RoundTripDropsTheTime) {
    const QDateTime d(QDate(2024, 2, 29), QTime(17, 45, 12));
    EXPECT_EQ(DaysToDate(DateToDays(d)), QDateTime(d.date(), QTime(0, 0)));
}

TEST(DayNumbers, MinutesSinceMidnight) {
    EXPECT_EQ(TimeToMinutes(QDateTime(QDate(2020, 1, 1), QTime(23, 59, 59))), 1439);
    EXPECT_EQ(TimeToMinutes(QDateTime(QDate(2020, 1, 1), QTime(0, 0))), 0);
    // 8 × 60 + 5 = 485; the 30 seconds are dropped.
    EXPECT_EQ(TimeToMinutes(QDateTime(QDate(2020, 1, 1), QTime(8, 5, 30))), 485);
}

}  // namespace
}  // namespace gleanwell
