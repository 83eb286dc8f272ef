// The two folders the platform provides: the system folder, where Gleanwell's helper
// executables (the processor server and its companion) live, and the private temporary folder.
#pragma once

#include <QString>

namespace gleanwell {

// GLEANWELL_SYSTEM_DIR when it is set and not empty (tests and installs set it), else the
// folder of the running executable. A native path without a trailing "/"; empty text when
// neither is known. Never throws.
QString SystemDirectory();

// The current user's private temporary folder: FindPrivateTempFolder (private_temp_folder.h),
// "gleanwell-UID" under $TMPDIR or /tmp unless that name is taken by something that is not a
// private folder of ours, then a fallback that the processes started afterwards share. Empty
// text only when no private folder can be made at all. Never throws.
QString PrivateTempFolder();

}  // namespace gleanwell
