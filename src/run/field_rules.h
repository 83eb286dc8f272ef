// Deciding whether a candidate needs work, and writing the new skills and resume text into the
// candidate's record by the modes the user chose.
//
// The record is the run's candidate record set, positioned on the candidate. Field values are
// read as text (Null reads as empty text); `EditDate` is stamped with the current local date
// and time at each field write and at no other time.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>

namespace gleanwell {

class Recordset;
class RunOptions;

// The column that holds the candidates' skills summary.
inline constexpr char16_t kSummaryColumn[] = u"Summary";
// The column stamped at each write.
inline constexpr char16_t kEditDateColumn[] = u"EditDate";
// What append puts between the old and the new text: one empty line.
inline constexpr char16_t kAppendSeparator[] = u"\r\n\r\n";

// Runs one named step of a sequence. An error the step raises goes to the caller's error
// handling, which either lets the sequence go on with its next step (the runner returns false)
// or ends it by throwing. True when the step completed.
using StepRunner = std::function<bool(const char* stepName, const std::function<void()>& step)>;

// A runner that lets every error through to the caller.
bool RunStepDirectly(const char* stepName, const std::function<void()>& step);

// What the conversion gave for the current candidate.
struct ConversionResults {
    QString skillsFile;     // the skills file the processor was asked to write (may not exist)
    QString resumeContent;  // the plain text, or the conversion-failed text
};

// Whether the candidate needs a conversion and a record write at all: a checked group in
// append or replace mode always does; in fill-if-blank mode its field does when it is blank
// once NUL characters and CR LF pairs are removed. Throws the record set's error when a
// field cannot be read (an empty `resumeTextField` while resume content is checked).
bool DecideNeedsUpdate(const Recordset& record, const RunOptions& options,
                       const QString& resumeTextField);

// Writes `Summary` (when skills are checked and the skills file exists) and then the Resume
// Text column (when resume content is checked; blinded first when `blinded`) by their modes.
// The record must be in edit mode. Each of the two writes is one step of `runStep`: an error
// ends that write (nothing more of it is written) and the next one still runs when the runner
// lets the sequence go on.
//
// A failed conversion never destroys text: in replace mode a Resume Text that is not blank is
// left as it is when the content is the conversion-failed text (fill-if-blank and append
// write the failure text as any other).
void WriteCandidateFields(Recordset& record, const RunOptions& options,
                          const QString& resumeTextField, bool blinded,
                          const ConversionResults& results,
                          const StepRunner& runStep = RunStepDirectly);

// The value as text without spaces at either end and without CR LF pairs at either end (spaces
// between them go too); a blank value is returned unchanged. Lone CR or LF characters, tabs
// and line breaks inside the text stay.
QString TrimLineBreaks(const QVariant& value);

}  // namespace gleanwell
