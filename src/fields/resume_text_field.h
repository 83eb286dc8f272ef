// The candidate field that holds the plain resume text ("Resume Text"): finding its database
// column in the host's fields customization file, and adding the field when it is missing.
//
// Whether the table really has the column is not checked here: the caller asks the database
// (before calling AddResumeTextXField, and about the name GetResumeTextFieldName returns), and
// decides what a missing column means.
#pragma once

#include <QString>

namespace gleanwell {

class FieldsDocument;

// The column (the text of DataField/ID) of the first field in document order whose Usage text
// has "ResumeText" as its first comma-separated token (exact, case-sensitive, untrimmed), or
// empty text when there is none. When one is found, `blinded` becomes whether the second token
// is exactly "Blinded" ("ResumeText,Blinded"); otherwise `blinded` keeps its value. Never
// raises: a field without DataField/ID gives empty text.
QString GetResumeTextFieldName(const FieldsDocument& fields, bool& blinded) noexcept;

// Adds the field "uuResumeText" on a new tab: the caption of the field "MainTab"
// (Control/Caption, tab names separated by "|") gets " | Resume Text" appended, and the new
// field's controls go on the tab numbered the old count of tab names plus 1. When the caption
// already has a "Resume Text" tab (blanks around it and letter case aside), it is left alone and
// the controls go on that tab. Writes the field's settings, saves the document to the file it
// was loaded from, and returns "uuResumeText". A field of that name that already exists is
// updated in place, never duplicated, and keeps its Usage when that already begins with
// "ResumeText" (so "ResumeText,Blinded" stays blinded).
// Raises gleanwell::Error: kFieldsNoSuchField when the document has no "MainTab" field
// (nothing is changed), and whatever FieldsDocument::Save raises.
QString AddResumeTextXField(FieldsDocument& fields);

}  // namespace gleanwell
