// Small text and path routines that the whole program shares. Paths are Windows paths
// ("\" separates, "/" is accepted where said); nothing here touches the file system.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace gleanwell {

class Prompts;

// True for an unset or Null value, the empty text, a text of blanks (spaces) only, or a text
// of NUL characters only. A tab or a line break is not blank.
bool IsBlank(const QVariant& value);
bool IsBlank(const QString& value);

// The text without the spaces at its start and end; tabs and line breaks are kept, as the
// blank rules of the host's data want.
QString TrimSpaces(const QString& text);

// The text after the last "\" (or, when there is none, the last "/"); empty when the path ends
// with the separator. "C:\a/b.doc" gives "a/b.doc".
QString GetFileNameFromPath(const QString& path);

// The text after the last "." of the whole path, with the dot in front when includeDot;
// empty when there is no dot, or it is the last character. A name that is all extension has
// one: ".doc" gives "doc".
QString GetExtension(const QString& path, bool includeDot);

// The path trimmed of blanks with a "\" appended unless it ends with "\" or "/";
// a blank path gives empty text.
QString AddBackslash(const QString& path);

// Removes `first` from the start and then from the end of `text` (each only where it stands),
// then the same with `second` unless it is blank, provided the text is still at least twice as
// long as that part. A text shorter than twice `first` comes back unchanged, `second` untried.
// Case matters.
QString StripEnclosing(const QString& text, const QString& first, const QString& second = {});

// The text without `suffix` at its end, when the text is not blank and ends with it (case
// matters); otherwise the text unchanged.
QString StripTrailing(const QString& text, const QString& suffix);

// The number of positions at which `part` occurs in `text`, overlapping ones included.
int CountOccurrences(const QString& text, const QString& part);

// Splits `text` at every `delimiter` into `tokens` (replaced as a whole), keeping empty pieces;
// a final delimiter adds no empty token. When `quoteChar` is not blank, a delimiter between a
// pair of quote characters does not split, and the quotes stay in the token. Returns the count.
//
// An unpaired quote character is an error: with `raiseErrors` it is thrown as gleanwell::Error;
// otherwise it is shown through `prompts` (exclamation icon, titled with the error's source),
// and 0 is returned with `tokens` holding what was found before it.
int GetTokens(const QString& text, const QString& delimiter, QStringList& tokens,
              const QString& quoteChar, bool raiseErrors, Prompts& prompts);

}  // namespace gleanwell
