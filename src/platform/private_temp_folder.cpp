#include "private_temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace gleanwell {

namespace {

// An absolute path from the environment, without trailing "/" (but "/" itself kept); empty
// when the variable is unset or not absolute.
std::string AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    std::string path = value;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string Child(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + '/' + name;
}

bool IsPrivate(const std::string& folder) {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid() && (status.st_mode & 0077) == 0;
}

// Makes `folder` with mode 0700 when it is missing; true when it is then a private folder.
bool MakeOrCheck(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) {
        ::chmod(folder.c_str(), 0700);  // whatever the umask took away
    } else if (errno != EEXIST) {
        return false;
    }
    return IsPrivate(folder);
}

std::string Chosen(const std::string& folder) {
    ::setenv(kChosenTempFolderVariable, folder.c_str(), 1);
    return folder;
}

}  // namespace

std::string FindPrivateTempFolder() {
    const std::string chosen = AbsoluteFromEnvironment(kChosenTempFolderVariable);
    if (!chosen.empty() && IsPrivate(chosen)) {
        return chosen;
    }
    std::string base = AbsoluteFromEnvironment("TMPDIR");
    if (base.empty()) {
        base = "/tmp";
    }
    const std::string fixed = Child(base, "gleanwell-" + std::to_string(::getuid()));
    if (MakeOrCheck(fixed)) {
        return fixed;
    }
    const std::string runtime = AbsoluteFromEnvironment("XDG_RUNTIME_DIR");
    if (!runtime.empty() && IsPrivate(runtime)) {
        const std::string folder = Child(runtime, "gleanwell");
        if (MakeOrCheck(folder)) {
            return Chosen(folder);
        }
    }
    std::string fresh = fixed + "-XXXXXX";
    if (::mkdtemp(fresh.data()) != nullptr && IsPrivate(fresh)) {
        return Chosen(fresh);
    }
    return {};
}

}  // namespace gleanwell
