#include "run/field_rules.h"

#include "database/database.h"
#include "fields/blinding.h"
#include "processing/content_extraction.h"
#include "processing/skills_text.h"
#include "run/run_options.h"
#include "shell/files.h"
#include "shell/text_routines.h"

#include <QDateTime>

namespace gleanwell {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// A field's value as the rules read it: text, Null as empty text.
QString FieldText(const Recordset& record, const QString& column) {
    const QVariant value = record.Value(column);
    return value.isNull() ? QString() : value.toString();
}

// The fill-if-blank test of the decision: blank once NUL characters and CR LF pairs are gone.
bool BlankForDecision(const Recordset& record, const QString& column) {
    QString text = FieldText(record, column);
    text.remove(QChar(u'\0'));
    text.remove(kCrLf);
    return IsBlank(text);
}

void StampEditDate(Recordset& record) {
    record.SetValue(QString::fromUtf16(kEditDateColumn), QDateTime::currentDateTime());
}

// Writes `newText` into `column` by `mode`, stamping EditDate whenever the column is written.
void WriteByMode(Recordset& record, const QString& column, UpdateMode mode,
                 const QString& newText) {
    switch (mode) {
        case UpdateMode::IfBlank:
            if (IsBlank(record.Value(column))) {
                record.SetValue(column, newText);
                StampEditDate(record);
            }
            return;
        case UpdateMode::Append: {
            // The old text, normalised, is stored at once; the new text follows it after an
            // empty line unless nothing is left of it.
            const QString old = TrimLineBreaks(TrimSpaces(FieldText(record, column)));
            record.SetValue(column, old);
            const QString separator =
                IsBlank(old) ? QString() : QString::fromUtf16(kAppendSeparator);
            record.SetValue(column, old + separator + newText);
            StampEditDate(record);
            return;
        }
        case UpdateMode::Replace:
            record.SetValue(column, newText);
            StampEditDate(record);
            return;
    }
}

}  // namespace

bool RunStepDirectly(const char* /*stepName*/, const std::function<void()>& step) {
    step();
    return true;
}

bool DecideNeedsUpdate(const Recordset& record, const RunOptions& options,
                       const QString& resumeTextField) {
    // Either group alone can make it true; a second test never undoes the first.
    bool needed = false;
    if (ExtractSkillsChecked(options)) {
        needed = SkillsMode(options) != UpdateMode::IfBlank ||
                 BlankForDecision(record, QString::fromUtf16(kSummaryColumn));
    }
    if (ExtractResumeContentChecked(options)) {
        const bool contentNeeded = ResumeContentMode(options) != UpdateMode::IfBlank ||
                                   BlankForDecision(record, resumeTextField);
        needed = needed || contentNeeded;
    }
    return needed;
}

void WriteCandidateFields(Recordset& record, const RunOptions& options,
                          const QString& resumeTextField, bool blinded,
                          const ConversionResults& results, const StepRunner& runStep) {
    runStep("writing the skills", [&] {
        if (!ExtractSkillsChecked(options) || !FileExists(results.skillsFile)) {
            return;
        }
        const QString skills = GetSkillsFromXML(results.skillsFile);
        WriteByMode(record, QString::fromUtf16(kSummaryColumn), SkillsMode(options), skills);
    });

    runStep("writing the resume text", [&] {
        if (!ExtractResumeContentChecked(options)) {
            return;
        }
        QString content = results.resumeContent;
        if (blinded) {
            // Before the mode test: whatever is written must never hold the contact data.
            content = BlindTheResume(
                content, [&record](const QString& column) { return record.Value(column); });
        }
        const UpdateMode mode = ResumeContentMode(options);
        const bool failed = results.resumeContent == QString::fromUtf16(kConversionFailedText);
        if (failed && mode == UpdateMode::Replace && !IsBlank(record.Value(resumeTextField))) {
            return;  // a passing failure must not destroy the stored resume text
        }
        WriteByMode(record, resumeTextField, mode, content);
    });
}

QString TrimLineBreaks(const QVariant& value) {
    if (IsBlank(value)) {
        return value.isNull() ? QString() : value.toString();
    }
    QString text = TrimSpaces(value.toString());
    while (text.startsWith(kCrLf)) {
        text = TrimSpaces(text.mid(2));
    }
    while (text.endsWith(kCrLf)) {
        text = TrimSpaces(text.left(text.size() - 2));
    }
    return text;
}

}  // namespace gleanwell
