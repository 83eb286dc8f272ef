// File tests and deletion for the whole program, over Windows or native paths. Neither raises.
#pragma once

#include <QString>

namespace gleanwell {

// True when `path` names at least one file: the last component may hold "*" and "?"; folders
// never count, hidden files (names beginning with ".") do. False for a path ending in a
// separator, an empty path, an unmapped drive, or any failure.
bool FileExists(const QString& path);

// Deletes every visible (not hidden) file that `path` names, wildcards included, when there is
// at least one; `errorNumber` is then set to 0, or to the C library's error number of the first
// deletion that failed (EACCES for a read-only file), and the remaining files are left alone.
// When `path` is blank or names no visible file, `errorNumber` is left as it was.
void DeleteFile(const QString& path, long& errorNumber);

}  // namespace gleanwell
