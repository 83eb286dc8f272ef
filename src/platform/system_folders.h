// The two folders the platform provides: the system folder, where Gleanwell's helper
// executables (the processor server and its companion) live, and the private temporary folder.
#pragma once

#include <QString>

namespace gleanwell {

// GLEANWELL_SYSTEM_DIR when it is set and not empty (tests and installs set it), else the
// folder of the running executable. A native path without a trailing "/"; empty text when
// neither is known. Never throws.
QString SystemDirectory();

// The current user's private temporary folder, "gleanwell-UID" under $TMPDIR (when it is an
// absolute path) or /tmp, created with mode 0700 when missing. A native path without a
// trailing "/". Empty text when it cannot be created, or when what is there is not a folder of
// ours that only we can use (owned by someone else, a symbolic link, or open to group or
// others): such a folder is refused, never used or repaired, since another user could have
// planted it to read or replace the files we write there. Never throws.
QString PrivateTempFolder();

}  // namespace gleanwell
