// The window's date and time fields: masked text boxes ("__/__/__" month, day, two-digit year;
// "__:__:__" hours, minutes, seconds) that hold a number, not a text. The date field holds a
// day number (days since 30 December 1899), the time field seconds since midnight, read as
// minutes by the run. Up and Down (and the mouse wheel) step the part the caret is in.
#pragma once

#include <QLineEdit>
#include <QString>
#include <optional>

namespace gleanwell {

// The date `days` moved by one unit chosen by the caret's index in the masked text: the month
// (index below 3), the day (below 6) or the year. A month or year step that lands on a day the
// target month lacks gives that month's last day. No bounds.
int StepDateDays(int days, int caret, bool later);
// The time `seconds` moved by one hour (caret index below 3) or one minute (the minutes and
// the seconds parts alike), stopping at 0 and 86399 instead of wrapping round midnight.
int StepTimeSeconds(int seconds, int caret, bool later);

// "MM/dd/yy" of a day number, and back: a typed two-digit year 00-29 is 20xx, 30-99 19xx.
// Nothing for a text that is not a whole valid date.
QString DateFieldText(int days);
std::optional<int> ParseDateFieldText(const QString& text);
// "hh:mm:ss" of seconds since midnight, and back.
QString TimeFieldText(int seconds);
std::optional<int> ParseTimeFieldText(const QString& text);

// A masked field holding a number. Typing a complete valid text sets the number; leaving the
// field shows the number again, so an incomplete text never lingers.
class SteppingField : public QLineEdit {
  public:
    // The field's own up/down request: moves the value by the part the caret is in and keeps
    // the caret where it was.
    void Step(bool later);

  protected:
    SteppingField(const QString& mask, QWidget* parent);
    void SetValue(int value);
    int Value() const { return m_value; }

    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    virtual int Stepped(int value, int caret, bool later) const = 0;
    virtual QString Format(int value) const = 0;
    virtual std::optional<int> Parse(const QString& text) const = 0;

    int m_value = 0;
};

// ctDEdit.
class DateField : public SteppingField {
  public:
    explicit DateField(QWidget* parent = nullptr);
    int Days() const { return Value(); }
    void SetDays(int days) { SetValue(days); }

  private:
    int Stepped(int value, int caret, bool later) const override;
    QString Format(int value) const override;
    std::optional<int> Parse(const QString& text) const override;
};

// ctTEdit. Setting the minutes sets the seconds to the minute's start.
class TimeField : public SteppingField {
  public:
    explicit TimeField(QWidget* parent = nullptr);
    int Seconds() const { return Value(); }
    void SetSeconds(int seconds) { SetValue(seconds); }
    int Minutes() const { return Value() / 60; }
    void SetMinutes(int minutes) { SetValue(minutes * 60); }

  private:
    int Stepped(int value, int caret, bool later) const override;
    QString Format(int value) const override;
    std::optional<int> Parse(const QString& text) const override;
};

}  // namespace gleanwell
