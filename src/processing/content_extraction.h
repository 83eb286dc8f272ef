// Plain resume text and the skills file for one candidate's resume, through the resume
// processor (clsProcessResume).
#pragma once

#include <QString>

namespace gleanwell {

// What the processor is told about the open host database.
struct ProcessorDatabase {
    QString engine;         // "MSAccess" or "SQLServer"
    QString description;    // the open database, described (kind and name, never a password)
    QString connectString;  // the connection text for the processor
};

// The text that stands in for the resume text when the conversion failed for good.
inline constexpr char16_t kConversionFailedText[] = u"Error - Could not extract resume content";

// The fixed name of the skills file in the temporary folder.
inline constexpr char16_t kSkillsFileName[] = u"~~ExtractSkills.xml";

// The user's private temporary folder with a trailing separator, or empty text.
QString GetTempDir();

// Converts `resumePath` (a Windows or native path) to plain text into `content`, or
// kConversionFailedText when the conversion failed (after every attempt, or at once when the
// document itself is at fault: missing, damaged, password-protected, unsupported); with
// `extractSkills` also has the skills file written. `xmlFile` is set to the skills file,
// GetTempDir() + kSkillsFileName, which is deleted first so that no candidate ever sees an
// earlier one's skills. `failureReason`, when given, is set to why the conversion failed (the
// processor's reason, for a run's report), or emptied when it succeeded. Errors of the
// processor's first attempt (ProcessorError) reach the caller.
//
// Each call takes a fresh processor instance of the one running server, and gives it back to
// the server before returning, also when called over and over inside one event handler.
void ConvertAndExtract(const QString& resumePath, QString& xmlFile, QString& content,
                       bool extractSkills, bool debugMode, const ProcessorDatabase& database,
                       QString* failureReason = nullptr);

}  // namespace gleanwell
