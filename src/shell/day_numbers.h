// The window's date and time fields hold day numbers (days since 30 December 1899, day 0)
// and minutes since midnight; these convert them to and from dates.
#pragma once

#include <QDateTime>

namespace gleanwell {

// The calendar date's day number; the time of day is ignored. 1 January 1980 gives 29221,
// dates before 30 December 1899 give negative numbers.
int DateToDays(const QDateTime& date);

// 30 December 1899 plus `days` days, at midnight (local time).
QDateTime DaysToDate(int days);

// The hour times 60 plus the minute (0 to 1439); seconds are dropped.
int TimeToMinutes(const QDateTime& date);

}  // namespace gleanwell
