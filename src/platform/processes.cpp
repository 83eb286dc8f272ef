/*
 * Ends the current user's processes by executable name by scanning /proc. KillProcessByName takes
 * each numeric entry owned by the caller's user id and names it through ExeBaseName or, failing
 * that, CommandName. It sends SIGKILL when the lower-cased name ends with the lower-cased
 * argument, and returns how many signals were delivered.
 */
#include "platform/processes.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gleanwell {

namespace {

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    // Folds byte by byte, so letters encoded in several UTF-8 bytes are left as they are.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The executable's base name from the /proc/PID/exe link; empty when it cannot be read.
std::string ExeBaseName(const std::string& processDir) {
    char target[PATH_MAX];
    // readlink does not terminate the text, so its returned length bounds the view below.
    const ssize_t length = ::readlink((processDir + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return {};
    }
    std::string_view path(target, size_t(length));
    constexpr std::string_view kDeleted = " (deleted)";
    // Linux appends " (deleted)" to the link when the executable file was removed; stripping it
    // keeps such processes matchable.
    if (EndsWith(path, kDeleted)) {
        path.remove_suffix(kDeleted.size());
    }
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string CommandName(const std::string& processDir) {
    std::ifstream in(processDir + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool IsNumber(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (!std::isdigit(static_cast<unsigned char>(*text))) {
            return false;
        }
    }
    return true;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

int KillProcessByName(std::string_view exeName) {
    // Every name ends with an empty suffix, so an empty argument would otherwise match all of the
    // user's processes.
    if (exeName.empty()) {
        return 0;
    }
    const std::string wanted = LowerCase(exeName);
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    const std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc) {
        return 0;
    }
    int killed = 0;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!IsNumber(entry->d_name)) {
            continue;
        }
        const pid_t pid = pid_t(std::stol(entry->d_name));
        const std::string dir = std::string("/proc/") + entry->d_name;
        struct stat info {};
        // The caller itself is skipped even when its own name matches; ownership is read from the
        // owner of the /proc/PID entry.
        if (pid == self || ::stat(dir.c_str(), &info) != 0 || info.st_uid != me) {
            continue;
        }
        std::string name = ExeBaseName(dir);
        if (name.empty()) {
            name = CommandName(dir);
        }
        if (!name.empty() && EndsWith(LowerCase(name), wanted) && ::kill(pid, SIGKILL) == 0) {
            ++killed;
        }
    }
    return killed;
}

}  // namespace gleanwell
