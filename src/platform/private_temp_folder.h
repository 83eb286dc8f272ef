// The current user's private temporary folder, without Qt: the program and its processor server
// (which uses no Qt) both find it here, so that they agree on it.
#pragma once

#include <string>

namespace gleanwell {

// The environment variable through which a folder chosen as a fallback (below) passes to the
// processes started afterwards, so that they use the same one.
inline constexpr const char* kChosenTempFolderVariable = "GLEANWELL_PRIVATE_TMPDIR";

// A folder only the current user can use (a real folder, not a symbolic link, owned by the user,
// closed to group and others), as a native path without a trailing "/". In order of preference:
//  - the folder named by kChosenTempFolderVariable, when it passes those checks;
//  - "gleanwell-UID" under $TMPDIR (when it is an absolute path) or /tmp, made with mode 0700
//    when missing;
//  - when that name is taken by something that is not such a folder (another user may have
//    planted it to read or replace the files written there, so it is never used or repaired):
//    "gleanwell" under $XDG_RUNTIME_DIR, else a fresh folder "gleanwell-UID-XXXXXX" beside the
//    refused one; the one chosen is put into kChosenTempFolderVariable.
// Empty only when no such folder can be made at all. Never throws.
std::string FindPrivateTempFolder();

}  // namespace gleanwell
