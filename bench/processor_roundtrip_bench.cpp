// The cost of going through the resume processor server, per candidate: one Convert and one
// Extract of a one-line text resume through clsProcessResume (as the run does), next to the same
// work done in-process by the component itself. The difference is the wrapper's and the
// protocol's overhead. Also checks that all candidates share one server process.
//
//   processor_roundtrip_bench [CANDIDATES=1000] [RUNS=5]
#include "processing/process_resume_wrapper.h"
#include "rendax/component/resume_processor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Stands in for the component's event sink: it keeps only the ok flag of the latest Done call and
// drops every message.
class IgnoredEvents : public gleanwell::rendax::ProcessorEvents {
  public:
    void Done(const std::string&, bool ok, const std::string&, bool) override { m_ok = ok; }
    void Message(const std::string&) override {}
    bool m_ok = false;
};

// Counts processes whose /proc/<pid>/comm first line is exactly "rendax". Entries that are not
// processes have no comm file, so getline fails and they are skipped.
int CountServers() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "rendax") {
            ++count;
        }
    }
    return count;
}

// Takes the vector by value so sorting leaves the caller's order alone. It expects at least one
// value. For an even count it returns the upper middle value: with 4 values it returns index 2.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi turns text that is not a number into 0.
    const int candidates = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    // Sets the directory to the executable's own only when the variable is unset or empty, so an
    // explicit setting wins.
    if (qEnvironmentVariableIsEmpty("GLEANWELL_SYSTEM_DIR")) {
        qputenv("GLEANWELL_SYSTEM_DIR", QCoreApplication::applicationDirPath().toUtf8());
    }
    // Both paths sit in a temporary directory that is removed when main returns. Only cv.txt is
    // written here.
    QTemporaryDir dir;
    const QString resume = dir.filePath("cv.txt");
    const QString skills = dir.filePath("skills.xml");
    QFile file(resume);
    file.open(QIODevice::WriteOnly);
    file.write("Jane Roe, developer: C++, Python, Java and PostgreSQL.\n");
    file.close();

    std::vector<double> wrapped;
    std::vector<double> direct;
    int maxServers = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < candidates; ++i) {
            // A fresh wrapper per candidate puts its construction into the measured cost.
            gleanwell::clsProcessResume processor;
            processor.ResumeFileName = resume;
            processor.XMLResumeFileName = skills;
            processor.DataBaseEngine = "MSAccess";
            // Extract runs only if Convert succeeded. Any failure ends the benchmark with exit
            // code 1.
            if (!processor.ProcessResume("Convert") || !processor.ProcessResume("Extract")) {
                std::fprintf(stderr, "request failed: %s\n", qPrintable(processor.ErrMsg));
                return 1;
            }
        }
        // Nanoseconds divided by 1e6 give milliseconds, then divided per candidate. For example,
        // 2.5e9 ns over 1000 candidates gives 2.5 ms.
        wrapped.push_back(double(clock.nsecsElapsed()) / 1e6 / candidates);
        // Sampled after each wrapped loop. The report keeps the largest count seen in any run.
        maxServers = std::max(maxServers, CountServers());

        IgnoredEvents events;
        // One component is reused for all candidates, so each iteration repeats Reset and every
        // property before calling the methods.
        gleanwell::rendax::ResumeProcessor component(events);
        // Restarting here keeps the component's construction out of the direct timing.
        clock.restart();
        for (int i = 0; i < candidates; ++i) {
            component.CallMethod("Reset");
            component.SetProperty("ClientType", "1");
            component.SetProperty("ResumeFileName", resume.toStdString());
            component.SetProperty("XMLResumeFileName", skills.toStdString());
            component.SetProperty("DataBaseEngine", "MSAccess");
            component.CallMethod("Prepare");
            component.CallMethod("Convert");
            component.CallMethod("Extract");
        }
        direct.push_back(double(clock.nsecsElapsed()) / 1e6 / candidates);
    }
    const double wrappedMs = Median(wrapped);
    const double directMs = Median(direct);
    std::printf("candidates per run: %d, runs: %d\n", candidates, runs);
    std::printf("through the wrapper and server: %.3f ms per candidate (median)\n", wrappedMs);
    std::printf("same work in-process:           %.3f ms per candidate (median)\n", directMs);
    // A difference of two medians, so it can come out negative.
    std::printf("overhead:                       %.3f ms per candidate\n", wrappedMs - directMs);
    std::printf("server processes seen:          %d\n", maxServers);
    return 0;
}
