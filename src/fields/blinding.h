// Blinding: starring out a candidate's name and contact data in their resume text.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>

namespace gleanwell {

// Reads one column of the current candidate record by name. A Null value counts as empty
// text; a column the record does not have is an error the reader raises, and it passes
// through the routines below unchanged.
using FieldReader = std::function<QVariant(const QString& columnName)>;

// The candidate's name: the columns Title, FirstName, MiddleName, LastName and Suffix, each
// trimmed of spaces, the non-empty ones joined by single spaces ("John Smith Jr").
QString GetFullName(const FieldReader& record);

// `resumeText` with the candidate's identity masked: every occurrence, in any letter case, of
// the full name and of each contact column (EMail1, EMail2, HomePhone, WorkPhone, MobilePhone,
// Address1 to Address3, City, State, ZipCode, Country) is replaced by as many "*" as it has
// UTF-16 code units; then, in what is still unmasked, each word of the name and each part of
// the telephone numbers and address (split at blanks, "-", ".", "(" and ")"). E-mail addresses
// are masked only whole. Values of one or two characters, and blank ones, are never masked;
// a value is found inside longer words too. The result has the length of `resumeText`.
QString BlindTheResume(const QString& resumeText, const FieldReader& record);

}  // namespace gleanwell
