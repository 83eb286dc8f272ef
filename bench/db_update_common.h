// What both sides of the update benchmark share: the workload's sizes and the replacement text.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace gleanwell::bench {

inline constexpr int kDefaultRows = 20000;
// GLEANWELL_BENCH_ROWS overrides the row count for quick trials; the figures use the default.
inline int Rows() {
    const char* rows = std::getenv("GLEANWELL_BENCH_ROWS");
    return rows != nullptr && std::atoi(rows) > 0 ? std::atoi(rows) : kDefaultRows;
}
inline constexpr int kTextBytes = 20 * 1024;
// The rows the walk selects: every row (the run's "Modified Since" 1/1/2020).
inline constexpr const char* kCondition = "EditDate >= '2020-01-01'";
inline constexpr const char* kAccessCondition = " EditDate >= #1/1/2020# ";

// A 20 KB resume-like text, different for each pass so every update really writes.
inline std::string ReplacementText(int pass) {
    std::string text;
    text.reserve(kTextBytes);
    const std::string line =
        "Pass " + std::to_string(pass) + ": senior engineer, C++, SQL, databases, Linux, Qt; ";
    while (text.size() + line.size() < size_t(kTextBytes)) {
        text += line;
    }
    text.resize(kTextBytes, '.');
    return text;
}

inline long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The process's processor time (user and system), which other jobs on the machine disturb less
// than the wall-clock time.
inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline void Report(const char* name, int rows, std::chrono::steady_clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::printf("%s rows=%d seconds=%.3f rows_per_s=%.0f cpu_seconds=%.3f peak_rss_mib=%.1f\n",
                name, rows, seconds, rows / seconds, CpuSeconds(), PeakRssKiB() / 1024.0);
}

}  // namespace gleanwell::bench
