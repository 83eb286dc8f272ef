// Small routines of the database layer that other layers share: the clamps, the scrambling of
// stored passwords, the starring of passwords in connection texts, and the database kinds.
#pragma once

#include <QString>

namespace gleanwell {

// The two values of the database kind (`DBType`) that the open routines record.
inline const QString kDBTypeAccess = QStringLiteral("MSAccess");
inline const QString kDBTypeSQLServer = QStringLiteral("SQLServer");

// Starts from `first` and, for each further value in order, keeps the running result when it is
// larger than that value, else takes the value. MaxOf(5) is 5.
template <typename T, typename... Rest>
T MaxOf(T first, Rest... rest) {
    T result = first;
    ((result = (result > T(rest)) ? result : T(rest)), ...);
    return result;
}

// As MaxOf, keeping the running result when it is smaller.
template <typename T, typename... Rest>
T MinOf(T first, Rest... rest) {
    T result = first;
    ((result = (result < T(rest)) ? result : T(rest)), ...);
    return result;
}

// Each character replaced by the Windows-1252 character whose code is its own code XOR 255.
// Applying it twice gives the input back for every text of Windows-1252 characters; the result
// always has the input's length. A character outside the code page is taken as "?" first.
QString ScrambleText(const QString& text);

// The text with every password part starred, keeping its length: each "PWD=" and "Password="
// (any case, blanks allowed around "=") through the ";" that ends its value, or through the end
// of the text when no ";" follows. A braced value ("PWD={a;b}}c};") is starred whole, up to its
// closing brace and the ";" after it. The Jet provider's "Database Password = " value runs to
// the end of the text (it may hold ";"). Blank texts and texts without a password come back
// unchanged.
QString MaskPassword(const QString& text);

// A value for an ODBC connection text: unchanged, unless it holds ";" or begins with "{", or
// holds "}" (which would otherwise end a braced value); then braced, with each "}" doubled.
QString OdbcConnectionValue(const QString& value);

}  // namespace gleanwell
