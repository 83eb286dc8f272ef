/*
 * Records every prompt in the order it is shown, and answers questions and input boxes from two
 * separate queues, each used first in, first out. A question takes the next yes/no answer and an
 * input box takes the next text, so the order of queuing across the two kinds does not matter.
 */
#include "prompts.h"

#include <stdexcept>

namespace gleanwell {

void ScriptedPrompts::ShowMessage(const QString& text, MessageIcon icon, const QString& title) {
    m_history.push_back({Shown::Kind::Message, text, title, icon, {}, false});
}

bool ScriptedPrompts::AskYesNo(const QString& question, const QString& title) {
    // The question is recorded before the queue is checked, so History shows it even when this
    // call throws.
    m_history.push_back({Shown::Kind::Question, question, title, MessageIcon::Question, {}, false});
    if (m_yesNo.empty()) {
        throw std::logic_error("unexpected question: " + question.toStdString());
    }
    const bool yes = m_yesNo.front();
    m_yesNo.pop_front();
    return yes;
}

QString ScriptedPrompts::InputBox(const QString& prompt, const QString& title,
                                  const QString& defaultText, bool masked) {
    m_history.push_back(
        {Shown::Kind::Input, prompt, title, MessageIcon::None, defaultText, masked});
    if (m_inputs.empty()) {
        throw std::logic_error("unexpected input box: " + prompt.toStdString());
    }
    QString answer = m_inputs.front();
    m_inputs.pop_front();
    return answer;
}

QStringList ScriptedPrompts::Messages() const {
    QStringList texts;
    for (const Shown& shown : m_history) {
        if (shown.kind == Shown::Kind::Message) {
            texts << shown.text;
        }
    }
    return texts;
}

}  // namespace gleanwell
