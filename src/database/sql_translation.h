// Translation of the Access dialect of SQL, as the run writes its queries, into SQL Server's.
//
// The translation is a fixed sequence of plain text substitutions, not a parser: each rule
// finds its pattern anywhere in the statement (inside names and string literals too),
// without regard to letter case, and replaces every occurrence. Its known quirks are kept on
// purpose, because the host's SQL Server database and its stored queries expect exactly this
// output: "CDate(" becomes "CGetDate(", "LTrim(" becomes "Ldbo.TrimVBA(", "= Null " becomes
// " Is Null " with a blank in front, and "<> True", "<> False", "<> Null" stay as they are.
//
// Every routine here ends on any input, in time and memory linear in the statement's length
// times the number of rule matches, and never raises.
#pragma once

#include <QString>
#include <QStringList>

namespace gleanwell {

class Prompts;

// `statement` rewritten for SQL Server, or unchanged when `dbType` is exactly "MSAccess" (any
// other kind, the empty one included, is translated):
//  - Mid( -> SubString(, Now( and Date( -> GetDate( (IsDate( is kept), = False/=False ->
//    = 0/=0, = True/=True -> = 1/=1, "= Null " and "=Null " -> " Is Null ",
//    Trim( -> dbo.TrimVBA(, IsNull( -> dbo.IsNullVBA(;
//  - date literals #m/d/yyyy# (see IsSqlDateLiteral) -> 'm/d/yyyy', in place;
//  - every double quote -> single quote, except that DateAdd(, DateDiff(, Format( and
//    Contains( calls get their quotes back (RestoreFunctionQuotes);
//  - when the statement has a "*": the "*" wildcards after the first select-list item -> "%"
//    (a "*" select list and "Count(*)" are kept), and the text before " FROM " is normalised
//    by NormalizeSQLSpaces. A statement that cannot be split (SplitSelectList) is shown through
//    `prompts` as "Error parsing SQL Statment." with the statement (information icon) and
//    returned as the earlier steps left it.
QString TranslateSQL(const QString& statement, const QString& dbType, Prompts& prompts);

// Gives the function calls that take format or search texts their double quotes back after
// every double quote became a single one: for each "DateAdd(", "DateDiff(", "Format(" and
// "Contains(" (any case), the single quotes from the name up to the first ")" become double
// quotes. A "Contains(" then gets single quotes at both ends of its search text: its first
// double quote, and the last one before the first ")" that follows it.
// Malformed calls: a name with no ")" after it is left as it is (and so are later
// occurrences of the same name); a "Contains(" with no double quote after it, or with no
// second one before its closing ")", keeps what the first rule gave it.
QString RestoreFunctionQuotes(const QString& statement);

// Collects into `pieces` (replaced) every piece of `text` from an `open` delimiter to the next
// `close` delimiter, both included, left to right and not overlapping; empty pieces count.
// An `open` delimiter at the very end of the text, or without a `close` after it, ends the
// search. Case matters. Returns the number of pieces; 0 when either delimiter is empty.
int ExtractDelimited(const QString& text, const QString& open, const QString& close,
                     QStringList& pieces);

// Splits a statement around its first select-list item. The text before the first " FROM "
// (any case) is normalised (NormalizeSQLSpaces) and trimmed of blanks; the rest keeps its
// spacing. The item is the blank-delimited word that holds the select list's "*", else its
// first ",", else the word after the first blank. `head` is the text before the item, `rest`
// the text after it, all three trimmed of blanks. When no blank follows the item, the item
// runs to the end and `rest` is empty. Returns false, leaving the outputs empty, when the
// statement has no blank before its first "*", "," or blank.
bool SplitSelectList(const QString& statement, QString& head, QString& item, QString& rest);

// Line breaks (CR, LF) become blanks, runs of blanks become one, and the blanks on either side
// of each "," are removed. Tabs are left alone.
QString NormalizeSQLSpaces(const QString& text);

// `text` without `prefix` at its start, when the text is not blank and starts with it (case
// matters); otherwise `text` unchanged.
QString StripLeading(const QString& text, const QString& prefix);

// Whether `text` is a date that SQL Server reads the same way Access does, and so may stand
// between single quotes instead of "#" signs. The dialect's date literals are month first
// whatever the user's locale (and SQL Server's default language reads them month first), so
// the test is deliberately locale-independent. Accepted, with blanks around allowed:
//  - m/d/yyyy (one or two digits for month and day, four for the year), as the run writes;
//  - yyyy-mm-dd (ISO 8601);
//  - either followed by a blank (or "T" for ISO) and a time h:mm or h:mm:ss in 24-hour form,
//    or h:mm[:ss] AM/PM.
// The date must exist (no 2/30/2024, no 13/45/2020) and the year lie in 1753 to 9999, SQL
// Server's range. Everything else, the empty text included, is not a date.
bool IsSqlDateLiteral(const QString& text);

}  // namespace gleanwell
