// Cold start: `rendax convert FILE` of one small document per format, a new process each time,
// beside the peer program a user would run on that format, in one run. Runs alternate between
// the programs compared (rendax, the peer, and an earlier rendax when one is given), so that the
// noise of a shared machine falls on all of them alike. Standard output goes to /dev/null; the
// page cache is warm (one untimed run of each program first), so "cold" means a new process, not
// a cold disk. Prints the median, the quartiles and the ratios of the medians (rendax's time
// over the other program's); then, per document, 50 copies converted by one process each
// against one `rendax convert -o FOLDER` of them all.
//   cold_start_bench [RUNS] [--baseline OTHER_RENDAX] [--only FORMAT]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Case {
    const char* format;
    const char* document;  // under the test fixtures
    const char* peer;      // command with {} for the file; empty when no peer is installed
};

const Case kCases[] = {
    {"txt", "documents/tika_testTXT_win-1252.txt", "cat {}"},
    {"rtf", "resume.rtf", "unrtf --nopict --text {}"},
    {"html", "documents/tika_testHTML_utf8.html", "html2text {}"},
    {"doc", "office/tika_testWORD_various.doc", "catdoc -d utf-8 {}"},
    {"odt", "office/tika_testFooter.odt", "odt2txt --encoding=UTF-8 {}"},
    {"docx", "office/textract_docx_paragraphs_and_tables.docx", "docx2txt {} -"},
    {"pdf", "office/openresume_openresume-resume.pdf", "pdftotext {} -"},
    {"wpd", "made/wordperfect_5_resume.doc", ""},
};

// Milliseconds from spawning `words` to reaping it, output to /dev/null; negative when it did
// not start or did not exit with 0.
double TimeRun(const std::vector<std::string>& words) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed.count() : -1;
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[static_cast<std::size_t>(q * (values.size() - 1) + 0.5)];
}

struct Program {
    std::string name;
    std::vector<std::string> words;
    std::vector<double> times;
    int failures = 0;
};

// One line per format: each program `runs` times, the programs taking turns.
void CompareColdStarts(const Case& item, int runs, const std::string& baseline) {
    const std::string path = std::string(RENDAX_FIXTURES) + "/" + item.document;
    std::vector<Program> programs;
    programs.push_back({"rendax", {RENDAX_BINARY, "convert", path}, {}});
    if (*item.peer != '\0') {
        std::vector<std::string> words = gleanwell::bench::CommandLine(item.peer, path);
        std::string name = words.front();
        programs.push_back({std::move(name), std::move(words), {}});
    }
    if (!baseline.empty()) {
        programs.push_back({"baseline", {baseline, "convert", path}, {}});
    }
    for (Program& program : programs) {
        if (TimeRun(program.words) < 0) {  // warms the page cache, checks that it runs
            std::printf("%-5s %s fails on %s\n", item.format, program.name.c_str(), path.c_str());
            return;
        }
    }
    for (int run = 0; run < runs; ++run) {
        for (Program& program : programs) {
            const double time = TimeRun(program.words);
            if (time < 0) {
                ++program.failures;
            } else {
                program.times.push_back(time);
            }
        }
    }
    std::printf("%-5s", item.format);
    for (const Program& program : programs) {
        std::printf("  %s %.2f [%.2f-%.2f]", program.name.c_str(), Quantile(program.times, 0.5),
                    Quantile(program.times, 0.25), Quantile(program.times, 0.75));
        if (program.failures > 0) {
            std::printf(" (%d failed)", program.failures);
        }
    }
    const double own = Quantile(programs[0].times, 0.5);
    for (std::size_t i = 1; i < programs.size(); ++i) {
        std::printf("  rendax/%s %.2f", programs[i].name.c_str(),
                    own / Quantile(programs[i].times, 0.5));
    }
    std::printf("\n");
}

// Per document: `rendax convert FILE` once per copy against `rendax convert -o FOLDER` of all
// copies in one process, taking turns `rounds` times; medians of the rounds.
void CompareBatch(const Case& item, int rounds, int copies) {
    const fs::path folder =
        fs::temp_directory_path() / ("cold-start-bench-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "in");
    const fs::path source = fs::path(RENDAX_FIXTURES) / item.document;
    std::vector<std::string> batch = {RENDAX_BINARY, "convert", "-o", (folder / "out").string()};
    for (int copy = 0; copy < copies; ++copy) {
        const fs::path path = folder / "in" / (std::to_string(copy) + source.extension().string());
        fs::copy_file(source, path);
        batch.push_back(path.string());
    }
    std::vector<double> single;
    std::vector<double> together;
    for (int round = 0; round < rounds; ++round) {
        double total = 0;
        for (std::size_t file = 4; file < batch.size(); ++file) {
            total += TimeRun({RENDAX_BINARY, "convert", batch[file]});
        }
        single.push_back(total / copies);
        together.push_back(TimeRun(batch) / copies);
    }
    std::printf("%-5s  one process each %.2f  one for all %.2f  ratio %.1f\n", item.format,
                Quantile(single, 0.5), Quantile(together, 0.5),
                Quantile(single, 0.5) / Quantile(together, 0.5));
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 200;
    std::string baseline;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--baseline" && i + 1 < argc) {
            baseline = argv[++i];
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (std::atoi(arg.c_str()) > 0) {
            runs = std::atoi(arg.c_str());
        } else {
            std::cerr
                << "usage: cold_start_bench [RUNS] [--baseline OTHER_RENDAX] [--only FORMAT]\n";
            return 2;
        }
    }
    std::printf("Cold start, %d runs each, alternated; milliseconds: median [quartiles]\n", runs);
    for (const Case& item : kCases) {
        if (only.empty() || only == item.format) {
            CompareColdStarts(item, runs, baseline);
        }
    }
    constexpr int kCopies = 50;
    const int rounds = std::max(runs / 20, 3);
    std::printf("\nrendax convert per document, %d copies, %d rounds alternated; milliseconds\n",
                kCopies, rounds);
    for (const Case& item : kCases) {
        if (only.empty() || only == item.format) {
            CompareBatch(item, rounds, kCopies);
        }
    }
    return 0;
}
