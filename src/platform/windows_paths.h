// Windows paths at the file-system boundary. The program's texts keep Windows paths ("X:\...",
// "\\server\share\...", and native folders to which the routines append "\" and a name); every
// place that touches the file system turns them into native paths with NativePath, and with
// nothing else.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace gleanwell {

class RegistryHive;

// Where a drive ("C:") or a UNC share ("\\files\cv") lies in the native file system.
struct DriveMapping {
    QString prefix;  // "C:" or "\\files\cv", as written in the drive table
    QString folder;  // native folder, e.g. "/srv/c"
};
using DriveTable = std::vector<DriveMapping>;

// The registry key that holds the drive table: each string value maps its name (a drive "C:"
// or a share "\\server\share") to a native folder.
inline constexpr QStringView kDriveTableKey = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Gleanwell\\Drives";

// The drive table of a hive (string values of kDriveTableKey whose names are a drive or a
// share and whose folders are not empty).
DriveTable LoadDriveTable(const RegistryHive& hive);

// A Windows or native path as a native one, without touching the file system: a drive or
// share prefix is replaced by its folder from `drives` (drive letters and share names compared
// without regard to case, the longest share that matches wins), then every "\" becomes "/".
// Empty text when the path begins with a drive or a share that the table does not map (such
// a path names nothing here) or when the path is empty.
QString ToNativePath(const QString& path, const DriveTable& drives);

// The one conversion used at every file-system boundary: ToNativePath with the drive table of
// the system registry (read only when the path has a drive or share prefix), then each
// component of the path matched against the file system, exactly or, when no entry has that
// exact name, without regard to case (the first such entry in name order). Components that
// match nothing are kept as written, so the result names what a Windows program would have
// reached, or a path that does not exist. Empty text as ToNativePath. Never throws.
QString NativePath(const QString& path);

}  // namespace gleanwell
