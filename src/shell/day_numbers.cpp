/*
 * Converts between dates and the window's day numbers and minute counts, all measured from
 * kDayZero, 30 December 1899.
 */
#include "day_numbers.h"

namespace gleanwell {

namespace {
const QDate kDayZero(1899, 12, 30);
}

int DateToDays(const QDateTime& date) {
    return int(kDayZero.daysTo(date.date()));
}

QDateTime DaysToDate(int days) {
    return {kDayZero.addDays(days), QTime(0, 0)};
}

int TimeToMinutes(const QDateTime& date) {
    const QTime time = date.time();
    return time.hour() * 60 + time.minute();
}

}  // namespace gleanwell
