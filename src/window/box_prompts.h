// Prompts as modal boxes over the window: messages with an OK button, Yes/No questions with
// the question icon, and input boxes, all titled with the application's title unless told
// otherwise. A masked input box shows every typed character as "*".
#pragma once

#include <QPointer>
#include <QWidget>

#include "shell/prompts.h"

namespace gleanwell {

// The title of every box that is not given one.
inline constexpr char16_t kApplicationTitle[] = u"Gleanwell";

class BoxPrompts : public Prompts {
  public:
    // `parent` (may be null) is the window the boxes are modal to; it is watched, not owned.
    explicit BoxPrompts(QWidget* parent = nullptr) : m_parent(parent) {}

    void ShowMessage(const QString& text, MessageIcon icon, const QString& title) override;
    bool AskYesNo(const QString& question, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     bool masked) override;

  private:
    QPointer<QWidget> m_parent;
};

}  // namespace gleanwell
