/*
 * Implements each prompt as a dialog built on the stack and run with exec(), so each call blocks
 * until the user closes the box. A box is parented to the watched window while that window exists,
 * gets a fixed object name, and has its title and text passed through the helpers below.
 */
#include "window/box_prompts.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace gleanwell {

namespace {

QString TitleOrDefault(const QString& title) {
    // Only empty text counts as missing here: a title of spaces is kept.
    return title.isEmpty() ? QString::fromUtf16(kApplicationTitle) : title;
}

// Exclamation maps to Qt's Warning icon; None gives no icon.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Critical:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Exclamation:
            return QMessageBox::Warning;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Messages are written with Windows line breaks; a box shows "\r" as a stray glyph.
QString BoxText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

}  // namespace

void BoxPrompts::ShowMessage(const QString& text, MessageIcon icon, const QString& title) {
    QMessageBox box(BoxIcon(icon), TitleOrDefault(title), BoxText(text), QMessageBox::Ok, m_parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.exec();
}

bool BoxPrompts::AskYesNo(const QString& question, const QString& title) {
    QMessageBox box(QMessageBox::Question, TitleOrDefault(title), BoxText(question),
                    QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setObjectName(QStringLiteral("questionBox"));
    // Yes is the default button, so Enter answers Yes; closing the box any other way returns
    // false.
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QString BoxPrompts::InputBox(const QString& prompt, const QString& title,
                             const QString& defaultText, bool masked) {
    QInputDialog box(m_parent);
    box.setObjectName(QStringLiteral("inputBox"));
    box.setWindowTitle(TitleOrDefault(title));
    box.setLabelText(BoxText(prompt));
    box.setInputMode(QInputDialog::TextInput);
    if (masked) {
        box.setTextEchoMode(QLineEdit::Password);
        // The styles mask with a dot; the host's users know a star.
        box.setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    }
    box.setTextValue(defaultText);
    // A cancelled box returns a null QString, whatever the default text was.
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

}  // namespace gleanwell
