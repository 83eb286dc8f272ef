// File search and deletion with Windows rules, over native files: "*" and "?" in the last
// component of a path, folders never matching, and "hidden" meaning a name beginning with ".".
// Paths may be Windows or native paths; they go through NativePath.
#pragma once

#include <QString>
#include <QStringList>

namespace gleanwell {

enum class HiddenFiles { Excluded, Included };

// The native paths of the regular files (or links to them) that `pattern` names, in name order.
// The last component may hold "*" (any run of characters) and "?" (one character); "*.*"
// means "*". Wildcards match without regard to case. A name without wildcards matches the file
// of exactly that name or, when there is none, the first file whose name differs only in case.
// Folders, devices, sockets, pipes and broken links never match; names beginning with "." only
// when `hidden` is Included. A pattern that ends with a separator or names an unmapped drive
// finds nothing. Never throws.
QStringList FindFiles(const QString& pattern, HiddenFiles hidden);

// Deletes one native file. A file that nobody may write (no write permission bit set: the
// Windows "read-only" attribute) is not deleted. Returns 0 on success, otherwise the C
// library's error number: EACCES for a read-only file, or what unlink(2) reported.
int RemoveNativeFile(const QString& nativePath);

}  // namespace gleanwell
