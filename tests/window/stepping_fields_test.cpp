// The date and time fields: stepping by the caret's part, month-end clamping, no wrap at
// midnight, and typed text.
#include "window/stepping_fields.h"

#include <gtest/gtest.h>
#include <QTest>

#include "shell/day_numbers.h"
#include "support/qt_printers.h"

namespace gleanwell {
namespace {

// Builds the day count the fields work in from a calendar date at midnight, so each case reads as
// a date rather than a raw number.
int Days(int year, int month, int day) {
    return DateToDays(QDateTime(QDate(year, month, day), QTime(0, 0)));
}
// Seconds since midnight; for example Seconds(23, 59, 59) is 23*3600 + 59*60 + 59 = 86399, the
// largest value the time cases expect.
int Seconds(int hours, int minutes, int seconds) {
    return hours * 3600 + minutes * 60 + seconds;
}

// One stepping case: the starting day count, where the caret sits in the field's text, the
// direction (later means Up, otherwise Down) and the day count expected afterwards.
struct DateStep {
    const char* name;
    int from;
    int caret;
    bool later;
    int expected;
};

// Going by the case names, carets 0 to 2 step the month, 3 to 5 the day and 6 to 8 the year, and a
// month or year step clamps the day to the target month's last day.
TEST(DateFieldTest, StepsThePartTheCaretIsIn) {
    const DateStep cases[] = {
        {"month end clamps into a leap February", Days(2024, 1, 31), 0, true, Days(2024, 2, 29)},
        {"the separator after the month is the month's", Days(2024, 1, 31), 2, true,
         Days(2024, 2, 29)},
        {"month earlier across the year", Days(2024, 1, 15), 1, false, Days(2023, 12, 15)},
        {"day at the day's start", Days(2024, 2, 28), 3, true, Days(2024, 2, 29)},
        {"the separator after the day is the day's", Days(2024, 3, 1), 5, false, Days(2024, 2, 29)},
        {"year from a leap day clamps", Days(2024, 2, 29), 6, true, Days(2025, 2, 28)},
        {"year at the text's end", Days(2024, 2, 29), 8, true, Days(2025, 2, 28)},
        {"year earlier", Days(1980, 1, 1), 7, false, Days(1979, 1, 1)},
        {"no lower bound", Days(1899, 12, 30), 3, false, -1},
    };
    for (const DateStep& step : cases) {
        SCOPED_TRACE(step.name);
        // The pure stepping rule is checked for every case, even when the widget cannot hold that
        // caret.
        EXPECT_EQ(StepDateDays(step.from, step.caret, step.later), step.expected);
        // The same through the field: arrow keys with the caret placed, which stays put.
        DateField field;
        field.SetDays(step.from);
        field.setCursorPosition(step.caret);
        // The input mask may move the caret elsewhere; the key press would then step another part,
        // so only the rule above is checked for that case.
        if (field.cursorPosition() != step.caret) {
            continue;  // a mask's caret never rests before a separator: only the rule applies
        }
        QTest::keyClick(&field, step.later ? Qt::Key_Up : Qt::Key_Down);
        EXPECT_EQ(field.Days(), step.expected);
        EXPECT_EQ(field.text(), DateFieldText(step.expected));
        // The caret must stay where it was, so that repeated presses keep stepping the same part.
        EXPECT_EQ(field.cursorPosition(), step.caret);
    }
}

struct TimeStep {
    const char* name;
    int from;
    int caret;
    bool later;
    int expected;
};

// Carets 0 to 2 step the hours and 3 to 8 step by a minute, including in the seconds part, and the
// result is held between 0 and 86399 instead of wrapping past midnight.
TEST(TimeFieldTest, StepsAnHourOrAMinuteAndStopsAtMidnight) {
    const TimeStep cases[] = {
        {"an hour later stops at the day's last second", Seconds(23, 30, 0), 0, true,
         Seconds(23, 59, 59)},
        {"and stays there", Seconds(23, 59, 59), 0, true, Seconds(23, 59, 59)},
        {"a minute earlier stops at midnight", Seconds(0, 0, 30), 3, false, 0},
        {"the separator after the hours is the hours'", Seconds(10, 0, 0), 2, false,
         Seconds(9, 0, 0)},
        {"the minutes step by a minute", Seconds(10, 0, 5), 4, true, Seconds(10, 1, 5)},
        {"so do the seconds", Seconds(10, 0, 5), 7, true, Seconds(10, 1, 5)},
        {"a minute later near the end", Seconds(23, 59, 30), 6, true, Seconds(23, 59, 59)},
        {"an hour earlier near midnight", Seconds(0, 59, 0), 1, false, 0},
    };
    for (const TimeStep& step : cases) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(StepTimeSeconds(step.from, step.caret, step.later), step.expected);
        TimeField field;
        field.SetSeconds(step.from);
        field.setCursorPosition(step.caret);
        if (field.cursorPosition() != step.caret) {
            continue;
        }
        QTest::keyClick(&field, step.later ? Qt::Key_Up : Qt::Key_Down);
        EXPECT_EQ(field.Seconds(), step.expected);
        EXPECT_EQ(field.text(), TimeFieldText(step.expected));
        EXPECT_EQ(field.cursorPosition(), step.caret);
    }
}

// 877 minutes is 14*60 + 37, so the field shows 14:37:00; setting 14:37:59 still reads back as
// 877, so the seconds are dropped rather than rounded up.
TEST(TimeFieldTest, MinutesAndSecondsAreOneValue) {
    TimeField field;
    field.SetMinutes(877);
    EXPECT_EQ(field.Seconds(), Seconds(14, 37, 0));
    EXPECT_EQ(field.text(), "14:37:00");
    field.SetSeconds(Seconds(14, 37, 59));
    EXPECT_EQ(field.Minutes(), 877);
}

TEST(DateFieldTest, TypedTextSetsTheValueOnlyWhenItIsAWholeDate) {
    struct Typed {
        const char* text;
        int expected;
    };
    // The value set before typing: a date that is invalid or incomplete must leave it unchanged.
    const int before = Days(1980, 1, 1);
    const Typed cases[] = {
        {"022924", Days(2024, 2, 29)},   // 00-29: this century
        {"123130", Days(1930, 12, 31)},  // 30-99: the last
        {"010100", Days(2000, 1, 1)},
        {"123199", Days(1999, 12, 31)},
        {"023024", before},  // no such day
        {"1301", before},    // incomplete
    };
    for (const Typed& typed : cases) {
        SCOPED_TRACE(typed.text);
        DateField field;
        field.SetDays(before);
        // The field is emptied and the caret put at its start, so the typed digits fill the mask
        // from its first place.
        field.setFocus();
        field.selectAll();
        QTest::keyClick(&field, Qt::Key_Delete);
        field.setCursorPosition(0);
        QTest::keyClicks(&field, QString::fromLatin1(typed.text));
        EXPECT_EQ(field.Days(), typed.expected);
    }
}

// Hour 25 is refused and the value stays at 08:00:00, while a valid six-digit entry replaces it; a
// 60th second does not parse at all.
TEST(TimeFieldTest, TypedTextOutsideTheDayIsRefused) {
    TimeField field;
    field.SetSeconds(Seconds(8, 0, 0));
    field.setCursorPosition(0);
    QTest::keyClicks(&field, QStringLiteral("2500"));
    EXPECT_EQ(field.Seconds(), Seconds(8, 0, 0));
    field.setCursorPosition(0);
    QTest::keyClicks(&field, QStringLiteral("174512"));
    EXPECT_EQ(field.Seconds(), Seconds(17, 45, 12));
    EXPECT_EQ(ParseTimeFieldText(QStringLiteral("23:59:60")), std::nullopt);
}

}  // namespace
}  // namespace gleanwell
