// Terminating processes by executable name, over /proc. Qt-free, so the small companion
// `kestrun` can link it without pulling in the application's libraries.
#pragma once

#include <string_view>

namespace gleanwell {

// Terminates (SIGKILL, like a hard termination on Windows) every process of the current user
// whose lower-cased executable name ends with the lower-cased `exeName`, the calling process
// excepted. The name of a process is the base name of /proc/PID/exe (without the " (deleted)"
// that a replaced binary shows) or, when that cannot be read, /proc/PID/comm. An empty
// `exeName` does nothing. Returns the number of processes signalled.
int KillProcessByName(std::string_view exeName);

}  // namespace gleanwell
