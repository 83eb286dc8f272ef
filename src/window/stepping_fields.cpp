/*
 * Implements the window's date and time fields. The free functions turn a day number or seconds
 * since midnight into masked text and back, and move a value by the part the caret is in.
 * SteppingField keeps the number in m_value, and DateField and TimeField plug those functions in
 * through Stepped, Format and Parse. Typing changes m_value only when the whole text parses. Up,
 * Down and the wheel step m_value and rewrite the text, and leaving the field rewrites it from
 * m_value. The subclass constructors set the first value, because by then the virtual calls reach
 * the subclass.
 */
#include "window/stepping_fields.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QWheelEvent>
#include <array>

#include "shell/day_numbers.h"

namespace gleanwell {

namespace {

constexpr int kSecondsPerDay = 86400;

// The three two-digit numbers of a masked text ("12/31/99", "23:59:59").
std::optional<std::array<int, 3>> ThreeNumbers(const QString& text, QChar separator) {
    // Exactly eight characters: two digits, any character, two digits, any character, two digits;
    // the separators are compared afterwards, so "12-31-99" is refused for '/', and a text with
    // any unfilled digit never matches.
    static const QRegularExpression pattern(QStringLiteral("^(\\d\\d)(.)(\\d\\d)(.)(\\d\\d)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch() || match.captured(2) != separator || match.captured(4) != separator) {
        return std::nullopt;
    }
    return std::array<int, 3>{match.captured(1).toInt(), match.captured(3).toInt(),
                              match.captured(5).toInt()};
}

}  // namespace

int StepDateDays(int days, int caret, bool later) {
    const int step = later ? 1 : -1;
    const QDate date = DaysToDate(days).date();
    QDate moved;
    // In "MM/dd/yy" the indices 0-2 cover the month and its slash, 3-5 the day and its slash, and
    // 6 on the year; with the caret at 4, 03/15/24 steps up to 03/16/24.
    if (caret < 3) {
        moved = date.addMonths(step);  // clamps to the target month's last day
    } else if (caret < 6) {
        moved = date.addDays(step);
    } else {
        // The same clamping holds here: 02/29/24 moved a year later gives 02/28/25.
        moved = date.addYears(step);
    }
    // Converted back at midnight so that the result stays a whole day number.
    return DateToDays(QDateTime(moved, QTime(0, 0)));
}

int StepTimeSeconds(int seconds, int caret, bool later) {
    // Example: 23:30:00 (84600 seconds) one hour later would be 88200, which is 86400 or more, so
    // the result is 86399, shown as 23:59:59.
    const int step = caret < 3 ? 3600 : 60;
    if (later) {
        return seconds + step >= kSecondsPerDay ? kSecondsPerDay - 1 : seconds + step;
    }
    // Example: 00:00:30 one minute earlier would be -30, so the result is 0.
    return seconds - step < 0 ? 0 : seconds - step;
}

QString DateFieldText(int days) {
    const QDate date = DaysToDate(days).date();
    // The year is shown modulo 100, and adding 100 before the second modulo keeps a negative year
    // in 0-99, since C++ % takes the dividend's sign: -5 gives 95.
    return QStringLiteral("%1/%2/%3")
        .arg(date.month(), 2, 10, QChar(u'0'))
        .arg(date.day(), 2, 10, QChar(u'0'))
        .arg(((date.year() % 100) + 100) % 100, 2, 10, QChar(u'0'));
}

std::optional<int> ParseDateFieldText(const QString& text) {
    const auto numbers = ThreeNumbers(text, u'/');
    if (!numbers) {
        return std::nullopt;
    }
    const auto [month, day, shortYear] = *numbers;
    // Example: "29" parses as 2029 and "30" as 1930.
    const QDate date(shortYear < 30 ? 2000 + shortYear : 1900 + shortYear, month, day);
    // Month 13 or 02/30 gives an invalid QDate, so nothing is returned and the field keeps its
    // previous number.
    if (!date.isValid()) {
        return std::nullopt;
    }
    return DateToDays(QDateTime(date, QTime(0, 0)));
}

QString TimeFieldText(int seconds) {
    // Example: 3723 seconds gives "01:02:03".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QChar(u'0'))
        .arg((seconds / 60) % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

std::optional<int> ParseTimeFieldText(const QString& text) {
    const auto numbers = ThreeNumbers(text, u':');
    if (!numbers) {
        return std::nullopt;
    }
    const auto [hours, minutes, seconds] = *numbers;
    if (hours > 23 || minutes > 59 || seconds > 59) {
        return std::nullopt;
    }
    return hours * 3600 + minutes * 60 + seconds;
}

SteppingField::SteppingField(const QString& mask, QWidget* parent) : QLineEdit(parent) {
    setInputMask(mask);
    // textEdited is emitted only for the user's edits, not for setText, so SetValue's own rewrite
    // never comes back through here.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const std::optional<int> value = Parse(text)) {
            m_value = *value;
        }
    });
}

void SteppingField::SetValue(int value) {
    m_value = value;
    // setText moves the caret to the end, so the caret is saved and restored; this keeps repeated
    // steps on the same part.
    const int caret = cursorPosition();
    setText(Format(value));
    setCursorPosition(caret);
}

void SteppingField::Step(bool later) {
    SetValue(Stepped(m_value, cursorPosition(), later));
}

void SteppingField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        Step(event->key() == Qt::Key_Up);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SteppingField::wheelEvent(QWheelEvent* event) {
    // One step per wheel event, whatever its size; a positive delta steps later. The event is
    // accepted even at zero delta, so it is not passed on to the parent.
    const int delta = event->angleDelta().y();
    if (delta != 0) {
        Step(delta > 0);
    }
    event->accept();
}

void SteppingField::focusOutEvent(QFocusEvent* event) {
    // Rewriting from m_value drops a partly typed text.
    SetValue(m_value);
    QLineEdit::focusOutEvent(event);
}

DateField::DateField(QWidget* parent) : SteppingField(QStringLiteral("99/99/99;_"), parent) {
    SetDays(0);
}

int DateField::Stepped(int value, int caret, bool later) const {
    return StepDateDays(value, caret, later);
}
QString DateField::Format(int value) const {
    return DateFieldText(value);
}
std::optional<int> DateField::Parse(const QString& text) const {
    return ParseDateFieldText(text);
}

TimeField::TimeField(QWidget* parent) : SteppingField(QStringLiteral("99:99:99;_"), parent) {
    SetSeconds(0);
}

int TimeField::Stepped(int value, int caret, bool later) const {
    return StepTimeSeconds(value, caret, later);
}
QString TimeField::Format(int value) const {
    return TimeFieldText(value);
}
std::optional<int> TimeField::Parse(const QString& text) const {
    return ParseTimeFieldText(text);
}

}  // namespace gleanwell
