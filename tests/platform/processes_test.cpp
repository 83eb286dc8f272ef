#include "platform/processes.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace gleanwell {
namespace {

// A child process running a copy of `sleep` under a name of our choosing; killed and reaped by
// its owner whatever happens in the test.
class Sleeper {
  public:
    Sleeper(const std::filesystem::path& folder, const std::string& name) : m_path(folder / name) {
        std::filesystem::copy_file("/bin/sleep", m_path);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl(m_path.c_str(), m_path.c_str(), "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Wait until the child runs the copied binary, not the forked test.
        for (int i = 0; i < 200 && !RunsCopy(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Sleeper() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    // True when the child was killed by SIGKILL (reaps it).
    bool WasKilled() {
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

  private:
    bool RunsCopy() const {
        std::error_code error;
        const auto exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(m_pid) + "/exe", error);
        return !error && exe.filename() == m_path.filename();
    }

    std::filesystem::path m_path;
    pid_t m_pid = -1;
};

TEST(KillProcessByName, KillsOnlyProcessesWhoseNameEndsWithTheText) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    Sleeper target(folder, "gwtest-Qx7Server");
    Sleeper bystander(folder, "gwtest-qx7server-not");

    EXPECT_EQ(KillProcessByName(""), 0);
    EXPECT_EQ(KillProcessByName("QX7SERVER"), 1);  // suffix, without regard to case
    EXPECT_TRUE(target.WasKilled());
    EXPECT_EQ(KillProcessByName("gwtest-qx7server-not-there"), 0);
    EXPECT_EQ(KillProcessByName("-qx7server-not"), 1);
    EXPECT_TRUE(bystander.WasKilled());
}

TEST(KillProcessByName, FindsAServerWhoseBinaryWasReplaced) {
    QTemporaryDir dir;
    Sleeper rebuilt(dir.path().toStdString(), "gwtest-rebuilt-zq9");
    std::filesystem::remove(rebuilt.Path());  // /proc/PID/exe now ends in " (deleted)"
    EXPECT_EQ(KillProcessByName("rebuilt-zq9"), 1);
    EXPECT_TRUE(rebuilt.WasKilled());
}

}  // namespace
}  // namespace gleanwell
