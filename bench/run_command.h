// Runs a peer program for the benchmarks: argv given whole (no shell, so file names with "&"
// or spaces pass as they are), standard output captured, standard error discarded.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace gleanwell::bench {

struct CommandResult {
    bool ran = false;  // started and exited normally
    int exitCode = -1;
    std::string output;
};

// Splits `command` on spaces and puts `path` where "{}" stands.
inline std::vector<std::string> CommandLine(const std::string& command, const std::string& path) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i <= command.size(); ++i) {
        if (i == command.size() || command[i] == ' ') {
            if (!word.empty()) {
                words.push_back(word == "{}" ? path : word);
            }
            word.clear();
        } else {
            word.push_back(command[i]);
        }
    }
    return words;
}

inline CommandResult RunCommand(const std::vector<std::string>& words) {
    CommandResult result;
    int pipeFds[2];
    if (words.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return result;
    }
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.ran = WIFEXITED(status);
    result.exitCode = result.ran ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace gleanwell::bench
