// TranslateSQL and its helpers on any text: each must end, stay inside the text, and keep the
// invariants the translation relies on.
#include <cstddef>
#include <cstdint>

#include <QString>
#include <QStringList>

#include "database/sql_translation.h"
#include "shell/prompts.h"

namespace {

// Answers no to every question and returns empty input, so translation never waits on a user; it
// only counts the messages shown.
class CountingPrompts : public gleanwell::Prompts {
  public:
    void ShowMessage(const QString&, gleanwell::MessageIcon, const QString&) override {
        ++m_messages;
    }
    bool AskYesNo(const QString&, const QString&) override { return false; }
    QString InputBox(const QString&, const QString&, const QString&, bool) override { return {}; }
    int m_messages = 0;
};

// Traps rather than returning, so libFuzzer records a broken invariant as a crash with this input.
void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kMaxSize = 64 * 1024;
    // Inputs over 64 KiB are skipped and return 0 like a passing input.
    if (size > kMaxSize) {
        return 0;
    }
    const QString statement =
        QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    CountingPrompts prompts;
    // With MSAccess the statement must come back unchanged; across both calls at most one message
    // may be shown, and SQLServer output may hold a double quote only if the input did.
    Check(gleanwell::TranslateSQL(statement, QStringLiteral("MSAccess"), prompts) == statement);
    const QString translated =
        gleanwell::TranslateSQL(statement, QStringLiteral("SQLServer"), prompts);
    Check(prompts.m_messages <= 1);
    Check(!translated.contains(u'"') || statement.contains(u'"'));

    QStringList pieces;
    const int count =
        gleanwell::ExtractDelimited(statement, QStringLiteral("#"), QStringLiteral("#"), pieces);
    // Every piece keeps both # delimiters, so even an empty pair is at least 2 characters.
    Check(count == pieces.size());
    for (const QString& piece : pieces) {
        Check(piece.size() >= 2 && piece.startsWith(u'#') && piece.endsWith(u'#'));
    }

    const QString restored = gleanwell::RestoreFunctionQuotes(statement);
    Check(restored.size() == statement.size());

    const QString normalised = gleanwell::NormalizeSQLSpaces(statement);
    Check(!normalised.contains(QStringLiteral("  ")) && !normalised.contains(u'\n'));

    QString head;
    QString item;
    QString rest;
    // Outputs start empty, and a failed split must leave all three that way.
    if (!gleanwell::SplitSelectList(statement, head, item, rest)) {
        Check(head.isEmpty() && item.isEmpty() && rest.isEmpty());
    }
    // Called only to catch crashes or hangs; the result is not checked.
    gleanwell::IsSqlDateLiteral(statement);
    return 0;
}
