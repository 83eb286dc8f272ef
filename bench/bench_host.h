// What the location and batch benchmarks share: a work folder standing for drive C: with a
// registry hive that maps it, the environment that points the program's libraries (and any
// child program) at it, files written below it, medians and the clock.
#pragma once

#include <sys/resource.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

namespace gleanwell::bench {

// A temporary folder (below GLEANWELL_BENCH_DIR when set, else TMPDIR or /tmp) whose "c"
// subfolder is drive C:, with the hive that says so and, when `hostProgram` is given, the App
// Paths entry of the host's program ("C:\Corvane\Corvane.exe"). Sets GLEANWELL_REGISTRY,
// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR for this process and its children, so that
// nothing of the machine's own configuration takes part; the destructor puts the previous
// values back. With GLEANWELL_BENCH_KEEP set, the folder is left in place at the end (for
// profiling a program on it).
class BenchHost {
  public:
    explicit BenchHost(const QString& hostProgram = {})
        : m_dir(QString::fromLocal8Bit(qEnvironmentVariableIsEmpty("GLEANWELL_BENCH_DIR")
                                           ? qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp")
                                                                         : qgetenv("TMPDIR")
                                           : qgetenv("GLEANWELL_BENCH_DIR")) +
                QStringLiteral("/gleanwell-bench-XXXXXX")) {
        for (const char* name : kVariables) {
            m_saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                              : std::nullopt);
        }
        if (!m_dir.isValid()) {
            throw std::runtime_error("cannot make the work folder");
        }
        m_root = m_dir.path();
        m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("GLEANWELL_BENCH_KEEP"));
        QByteArray hive =
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gleanwell\\Drives]\r\n"
            "\"C:\"=\"" +
            m_root.toUtf8() + "/c\"\r\n";
        if (!hostProgram.isEmpty()) {
            QString escaped = hostProgram;
            escaped.replace(u'\\', QStringLiteral("\\\\"));
            hive +=
                "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                "App Paths\\Corvane.exe]\r\n@=\"" +
                escaped.toUtf8() + "\"\r\n";
        }
        WriteNative(m_root + QStringLiteral("/hive.reg"), hive);
        QDir().mkpath(m_root + QStringLiteral("/tmp"));
        qputenv("GLEANWELL_REGISTRY", (m_root + QStringLiteral("/hive.reg")).toLocal8Bit());
        qputenv("HOME", (m_root + QStringLiteral("/home")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_root + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (m_root + QStringLiteral("/data")).toLocal8Bit());
        qputenv("TMPDIR", (m_root + QStringLiteral("/tmp")).toLocal8Bit());
    }

    ~BenchHost() {
        for (std::size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i]) {
                qputenv(kVariables[i], *m_saved[i]);
            } else {
                qunsetenv(kVariables[i]);
            }
        }
    }
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    const QString& Root() const { return m_root; }
    // A native path below the folder that stands for drive C:.
    QString Native(const QString& relative) const {
        return m_root + QStringLiteral("/c/") + relative;
    }
    // Writes a file below C: (folders made as needed).
    void WriteFile(const QString& relative, const QByteArray& bytes) const {
        WriteNative(Native(relative), bytes);
    }

    static void WriteNative(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size()) {
            throw std::runtime_error("cannot write " + path.toStdString());
        }
    }

  private:
    static constexpr const char* kVariables[] = {"GLEANWELL_REGISTRY", "HOME", "XDG_CONFIG_HOME",
                                                 "XDG_DATA_HOME", "TMPDIR"};
    std::vector<std::optional<QByteArray>> m_saved;
    QTemporaryDir m_dir;
    QString m_root;
};

inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User plus system time of this process, in seconds.
inline double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace gleanwell::bench
