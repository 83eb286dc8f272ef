// The one way Gleanwell's logic talks to the person in front of it. The window implements it
// with modal boxes, a terminal run with standard input and output, and tests with scripted
// answers, so no routine below the window ever opens a dialog itself.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>

namespace gleanwell {

enum class MessageIcon { None, Critical, Question, Exclamation, Information };

class Prompts {
  public:
    virtual ~Prompts() = default;

    // A modal message with an OK button. An empty title means the application's title.
    virtual void ShowMessage(const QString& text, MessageIcon icon = MessageIcon::None,
                             const QString& title = {}) = 0;

    // A modal Yes/No question with the question icon; true for Yes.
    virtual bool AskYesNo(const QString& question, const QString& title = {}) = 0;

    // A modal input box. Returns the typed text, or empty text when the box was cancelled.
    // A masked box shows every typed character as "*".
    virtual QString InputBox(const QString& prompt, const QString& title,
                             const QString& defaultText = {}, bool masked = false) = 0;
};

// Prompts for tests: answers come from queues filled beforehand, and everything shown is
// recorded. A question or input box with no answer queued is an error in the test itself,
// so it throws std::logic_error instead of guessing.
class ScriptedPrompts : public Prompts {
  public:
    struct Shown {
        enum class Kind { Message, Question, Input } kind;
        QString text;
        QString title;
        MessageIcon icon = MessageIcon::None;
        QString defaultText;
        bool masked = false;
    };

    void QueueYesNo(bool yes) { m_yesNo.push_back(yes); }
    void QueueInput(const QString& text) { m_inputs.push_back(text); }

    void ShowMessage(const QString& text, MessageIcon icon, const QString& title) override;
    bool AskYesNo(const QString& question, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     bool masked) override;

    const std::deque<Shown>& History() const { return m_history; }
    // The texts of the messages shown (not questions or input boxes), in order.
    QStringList Messages() const;
    int PendingAnswers() const { return int(m_yesNo.size() + m_inputs.size()); }

  private:
    std::deque<bool> m_yesNo;
    std::deque<QString> m_inputs;
    std::deque<Shown> m_history;
};

}  // namespace gleanwell
