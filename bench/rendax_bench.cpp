// Benchmarks of the resume processor, side by side with the command-line peers a user would
// pick instead (catdoc, unrtf, html2text, iconv), on the same files in one run:
//   1. the skills matcher: taxonomy load, automaton build, and matching over 100 MB of
//      resume-like text;
//   2. batch conversion: one rendax server converting document after document over its
//      protocol, against each peer (and a cold "rendax convert") started once per document.
// Every figure is the median of several runs. Usage: rendax_bench [matcher [MB]|batch|all]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "rendax/component/protocol.h"
#include "rendax/skills/skills.h"

// POSIX declares this in no header; it is passed to both spawn calls so each child gets this
// process's environment, including the PATH that posix_spawnp searches.
extern char** environ;

namespace {

using namespace gleanwell::rendax;
using Clock = std::chrono::steady_clock;

// The fixtures folder comes from the RENDAX_FIXTURES macro; the batch benchmark reads its
// documents from there.
const std::filesystem::path kFixtures = RENDAX_FIXTURES;

// Wall-clock seconds since start, read from steady_clock so that a change of the system clock
// during a run cannot make a time negative or too large.
double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time of the calling thread: what other jobs on a shared machine disturb less
// than the wall-clock time.
double ThreadProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds are joined into one double: for example 2 s and 500,000,000 ns give
    // 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Takes its vector by value so that sorting leaves the caller's times in order. For an even count
// it returns the upper of the two middle values. Every caller here uses an odd count, 7 or 5, so
// with 7 it is index 3, the fourth fastest.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each call of work is timed on its own. With the median, one or two runs slowed by other jobs do
// not move the figure.
template <typename Work>
double MedianSeconds(int runs, Work&& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(Seconds(start));
    }
    return Median(times);
}

std::filesystem::path ExecutableFolder() {
    // Linux only: /proc/self/exe links to the running binary, so the taxonomy folder and the
    // rendax program are found beside the benchmark wherever it is started from.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// ---------------------------------------------------------------------------------------------

// Resume-like text: sentences of everyday resume words, line breaks and blank lines as in
// converted resumes, and skill names. `uniform`: 4% of the words begin a term drawn uniformly
// from the whole taxonomy (a stress case: every mention is a different, mostly obscure product,
// so the automaton's tables never stay in cache). Otherwise 2%, four in five of them from a
// list of names that resumes commonly hold, the rest uniform.
std::string MakeResumeText(const Taxonomy& taxonomy, std::size_t bytes, bool uniform) {
    static const char* kCommon[] = {"Microsoft Excel",
                                    "SQL",
                                    "Java",
                                    "Python",
                                    "JavaScript",
                                    "C++",
                                    "C#",
                                    ".NET",
                                    "Microsoft Word",
                                    "Microsoft PowerPoint",
                                    "Microsoft Outlook",
                                    "Salesforce",
                                    "SAP",
                                    "Oracle",
                                    "Linux",
                                    "AWS",
                                    "Microsoft Azure",
                                    "Docker",
                                    "Kubernetes",
                                    "Git",
                                    "Jira",
                                    "Agile",
                                    "Scrum",
                                    "QuickBooks",
                                    "Tableau",
                                    "Power BI",
                                    "HTML",
                                    "CSS",
                                    "React",
                                    "Node.js",
                                    "MySQL",
                                    "PostgreSQL",
                                    "MS SQL Server",
                                    "Adobe Photoshop",
                                    "AutoCAD",
                                    "Bookkeeping",
                                    "Accounts Payable",
                                    "Budgeting",
                                    "Project management",
                                    "TCP/IP",
                                    "Cisco",
                                    "Windows",
                                    "Microsoft Office",
                                    "Visio",
                                    "MATLAB",
                                    "R",
                                    "Go",
                                    "Spring Boot",
                                    "REST API",
                                    "CI/CD"};
    static const char* kWords[] = {
        "managed",  "team",       "of",           "engineers", "responsible", "for",
        "the",      "design",     "and",          "delivery",  "customer",    "projects",
        "improved", "process",    "reduced",      "costs",     "by",          "percent",
        "worked",   "with",       "stakeholders", "to",        "define",      "requirements",
        "led",      "migration",  "from",         "legacy",    "systems",     "experience",
        "in",       "developing", "scalable",     "services",  "education",   "university",
        "bachelor", "science",    "certified",    "skills",    "summary",     "professional",
        "years",    "senior",     "analyst",      "developer", "consultant",  "reporting",
        "built",    "dashboards", "trained",      "staff",     "on",          "new",
        "tools",    "a",          "an",           "as",        "at",          "go",
        "access",   "word",       "spring",       "chef",      "swift",       "it",
        "qa",       "Go",         "Access",       "Word",      "2019",        "2024",
        "Inc.",     "LLC",        "references",   "available"};
    // A fixed seed makes the text the same from run to run and machine to machine, so throughput
    // figures can be compared.
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
    // The taxonomy must hold at least one term; an empty one would give this distribution an upper
    // bound below its lower one.
    std::uniform_int_distribution<std::size_t> term(0, taxonomy.Terms().size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text;
    text.reserve(bytes + 256);
    int inLine = 0;
    while (text.size() < bytes) {
        const int roll = percent(random);
        // A roll from 0 to 99 picks what comes next. In the uniform case, rolls 0 to 3 give a
        // taxonomy term. Otherwise only rolls 0 and 1 give a skill, and a second roll below 80
        // makes it a common name, so about 1.6% of tokens are common names and 0.4% are uniform
        // terms.
        if (uniform ? roll < 4 : roll < 2) {
            if (!uniform && percent(random) < 80) {
                text += kCommon[random() % std::size(kCommon)];
            } else {
                text += taxonomy.Terms()[term(random)].text;
            }
        } else {
            text += kWords[word(random)];
        }
        // Roll 99 is never a skill roll in either case, so about one token in a hundred, always an
        // ordinary word, ends a sentence with a full stop.
        if (roll == 99)
            text += ".";
        // A line holds 14 tokens, and a multi-word term counts as one of them. About one break in
        // ten is doubled into a blank line, and about 8% of the gaps inside a line carry a comma.
        if (++inLine >= 14) {
            text += percent(random) < 10 ? "\r\n\r\n" : "\r\n";
            inLine = 0;
        } else {
            text += percent(random) < 8 ? ", " : " ";
        }
    }
    // The loop stops only once the size is reached, so the last token and its separator can run
    // past bytes; the extra 256 reserved bytes cover that without a reallocation.
    return text;
}

void BenchMatcher(std::size_t megabytes) {
    const std::filesystem::path folder = ExecutableFolder() / "skills";
    std::printf("Skills matcher (taxonomy in %s)\n", folder.c_str());
    // Both warm-up medians throw away what they build; the taxonomy and matcher used below are
    // built once more outside the timing.
    const double load = MedianSeconds(7, [&] { Taxonomy::Load(folder); });
    const Taxonomy taxonomy = Taxonomy::Load(folder);
    const double build = MedianSeconds(7, [&] { SkillMatcher matcher(taxonomy); });
    const SkillMatcher matcher(taxonomy);
    std::printf("  taxonomy: %zu skills, %zu terms, %zu categories; automaton %zu states\n",
                taxonomy.Skills().size(), taxonomy.Terms().size(), taxonomy.Categories().size(),
                matcher.StateCount());
    std::printf("  load taxonomy (3 files):  %7.1f ms\n", load * 1e3);
    std::printf("  build automaton:          %7.1f ms\n", build * 1e3);
    constexpr int kRuns = 7;
    // Decimal megabytes: the default 100 gives 100,000,000 bytes. The printed rate divides the
    // real text size, which may be slightly larger, by 1e6.
    const std::size_t size = megabytes * 1000u * 1000u;
    // Both texts come from the same seed, so they differ only by the uniform choice.
    for (const bool uniform : {false, true}) {
        const std::string text = MakeResumeText(taxonomy, size, uniform);
        std::vector<double> times;
        std::vector<double> processorTimes;
        std::vector<std::uint32_t> found;
        for (int run = 0; run < kRuns; ++run) {
            // Each run takes both the wall time and the thread's processor time. Time the thread
            // spends descheduled counts in the first but not in the second.
            const double processorStart = ThreadProcessorSeconds();
            const auto start = Clock::now();
            found = matcher.Find(text);
            times.push_back(Seconds(start));
            processorTimes.push_back(ThreadProcessorSeconds() - processorStart);
        }
        const double mb = static_cast<double>(text.size()) / 1e6;
        // found holds the last run's result; its size is the count printed.
        std::printf(
            "  match %zu MB, %-22s %7.1f ms = %4.0f MB/s (%zu distinct skills); "
            "processor time %7.1f ms = %4.0f MB/s\n",
            megabytes,
            uniform ? "uniform terms (stress):" : "resume-like mentions:", Median(times) * 1e3,
            mb / Median(times), found.size(), Median(processorTimes) * 1e3,
            mb / Median(processorTimes));
    }
}

// ---------------------------------------------------------------------------------------------

const std::string& ScratchFolder() {
    // The static local makes the folder once, on the first spawn, and every later call reuses it.
    static const std::string folder = [] {
        std::string name =
            (std::filesystem::temp_directory_path() / "rendax-bench-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of name in place. If it fails, children run in /tmp.
        return std::string(mkdtemp(name.data()) != nullptr ? name.c_str() : "/tmp");
    }();
    return folder;
}

// Runs a program once with standard output to /dev/null; true when it exited with 0.
bool RunOnce(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output and error go to /dev/null, so the output a peer writes costs no
    // terminal time; standard input stays inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // unrtf writes a document's pictures into the current folder: keep them out of the tree.
    const std::string& scratch = ScratchFolder();
    // The _np suffix marks a non-portable glibc extension. The child changes folder, while this
    // process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, scratch.c_str());
    pid_t pid = 0;
    // posix_spawnp looks up bare names such as catdoc in PATH. A nonzero result means no child was
    // started, so there is nothing to wait for.
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal fails the WIFEXITED test and counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Server {
  public:
    explicit Server(const std::string& executable) {
        int toServer[2];
        int fromServer[2];
        // Both pipes are close-on-exec so that the server does not inherit this process's ends.
        // That is why the server sees end of input once m_input is closed.
        if (pipe2(toServer, O_CLOEXEC) != 0 || pipe2(fromServer, O_CLOEXEC) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 onto 0 and 1 gives the child copies without close-on-exec: the server reads
        // requests on standard input and writes replies on standard output.
        posix_spawn_file_actions_adddup2(&actions, toServer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromServer[1], 1);
        char* args[] = {const_cast<char*>("rendax"), const_cast<char*>("serve"), nullptr};
        // posix_spawn does no PATH lookup, so executable must be a full path; the argv passed
        // names the program rendax with the serve argument.
        if (posix_spawn(&m_pid, executable.c_str(), &actions, nullptr, args, environ) != 0) {
            std::abort();
        }
        posix_spawn_file_actions_destroy(&actions);
        // This process closes the child's ends, so that only the server holds the write end of
        // fromServer and reading m_output reports end of stream once the server is gone.
        close(toServer[0]);
        close(fromServer[1]);
        m_input = toServer[1];
        m_output = fromServer[0];
        m_writer = std::make_unique<FrameWriter>(m_input);
        // The first Call goes out with instance 0. Call keeps 0 when it is given 0, and the
        // instance in the reply becomes the one every later message carries.
        m_instance = Call(MessageKind::Create, 0, {"ProcessResume"}).instance;
    }
    ~Server() {
        // Closing the request pipe ends the server's input; waitpid then waits for the child to
        // exit and reaps it.
        close(m_input);
        close(m_output);
        waitpid(m_pid, nullptr, 0);
    }

    // The app's request for one conversion; the text's size, or 0 when it failed.
    std::size_t Convert(const std::string& path) {
        // The one-way messages are written without reading a reply; only Call waits for one. The
        // properties must all be set before Prepare and Convert, in this order, for each document.
        Send(MessageKind::CallMethod, {"Reset"}, kOneWay);
        Send(MessageKind::SetProperty, {"ClientType", "1"}, kOneWay);
        Send(MessageKind::SetProperty, {"ResumeFileName", path}, kOneWay);
        Send(MessageKind::SetProperty, {"XMLResumeFileName", ""}, kOneWay);
        Send(MessageKind::SetProperty, {"PutResumeContentInXML", "False"}, kOneWay);
        Send(MessageKind::SetProperty, {"CleanupPhoneNumbers", "False"}, kOneWay);
        Send(MessageKind::SetProperty, {"DataBaseEngine", "MSAccess"}, kOneWay);
        Send(MessageKind::CallMethod, {"Prepare"}, kOneWay);
        // Call consumes exactly one reply. Other messages may come before the done event, and the
        // loop drops each one until it arrives.
        Call(MessageKind::CallMethod, m_instance, {"Convert"});
        Message done;
        do {
            done = Receive();
        } while (done.kind != MessageKind::DoneEvent);
        // The second text of the done event is True on success; any other value makes this
        // conversion report 0. A successful conversion with empty content also returns 0.
        if (done.Text(1) != "True")
            return 0;
        Send(MessageKind::SetProperty, {"DoneReceived", "True"}, kOneWay);
        return Call(MessageKind::GetProperty, m_instance, {"ResumeContent"}).Text(0).size();
    }

  private:
    void Send(MessageKind kind, std::vector<std::string> texts, std::uint8_t flags = 0) {
        Message message;
        message.kind = kind;
        // Ids go up by one per message and start at 1, because of the pre-increment.
        message.id = ++m_id;
        message.instance = m_instance;
        message.flags = flags;
        message.texts = std::move(texts);
        m_writer->Write(message);
    }
    Message Call(MessageKind kind, std::uint32_t instance, std::vector<std::string> texts) {
        // A nonzero instance replaces the current one; 0 keeps it, which is what the Create call
        // and every later Call rely on.
        m_instance = instance == 0 ? m_instance : instance;
        Send(kind, std::move(texts));
        Message reply = Receive();
        if (reply.kind == MessageKind::Error) {
            std::fprintf(stderr, "server error: %s\n", reply.Text(0).c_str());
            std::abort();
        }
        return reply;
    }
    Message Receive() {
        Message message;
        // End of stream or a broken frame stops the whole benchmark, since no later figure could
        // be trusted.
        if (ReadMessage(m_output, m_decoder, message) != FrameDecoder::Status::Message) {
            std::fprintf(stderr, "server ended\n");
            std::abort();
        }
        return message;
    }

    pid_t m_pid = 0;
    int m_input = -1;
    int m_output = -1;
    std::unique_ptr<FrameWriter> m_writer;
    FrameDecoder m_decoder;
    std::uint32_t m_instance = 0;
    std::uint32_t m_id = 0;
};

struct Peer {
    std::string name;
    // Maps one document path to the peer's full argv, program name first.
    std::function<std::vector<std::string>(const std::string&)> command;
};

void BenchBatch() {
    const std::string rendax = (ExecutableFolder() / "rendax").string();
    const std::filesystem::path documents = kFixtures / "documents";
    struct Format {
        const char* name;
        std::vector<std::string> files;
        std::vector<Peer> peers;
    };
    // Each format lists its documents and the peer programs run on exactly the same files.
    const std::vector<Format> formats = {
        {"RTF",
         {(documents / "tika_testRTFHexEscapeInsideWord.rtf").string(),
          (documents / "tika_testRTFListMicrosoftWord.rtf").string(),
          (documents / "tika_testRTFUnicodeGothic.rtf").string(),
          (documents / "tika_testRTFWindowsCodepage1250.rtf").string(),
          (documents / "tika_testRTFWord2010CzechCharacters.rtf").string(),
          (kFixtures / "resume.rtf").string()},
         {{"catdoc",
           [](const std::string& f) {
               return std::vector<std::string>{"catdoc", f};
           }},
          {"unrtf --text",
           [](const std::string& f) {
               return std::vector<std::string>{"unrtf", "--text", f};
           }}}},
        {"HTML",
         {(documents / "tika_testHTMLNoisyMetaEncoding_1.html").string(),
          (documents / "tika_testHTML_utf8.html").string()},
         {{"html2text",
           [](const std::string& f) {
               return std::vector<std::string>{"html2text", f};
           }}}},
        {"text",
         {(documents / "tika_russian.cp866.txt").string(),
          (documents / "tika_testTXT_win-1252.txt").string(),
          (documents / "tika_testODTnotaZipFile.odt").string()},
         {{"iconv -f CP1252",
           [](const std::string& f) {
               return std::vector<std::string>{"iconv", "-f", "CP1252", "-t", "UTF-8", f};
           }},
          {"catdoc",
           [](const std::string& f) {
               return std::vector<std::string>{"catdoc", f};
           }}}},
    };
    // 40 rounds over, for example, the 6 RTF files make 240 documents per measured run.
    constexpr int kRounds = 40;  // each file this many times per measured run
    constexpr int kRuns = 5;
    std::printf("\nBatch conversion: ms per document (median of %d runs of %d rounds)\n", kRuns,
                kRounds);
    std::printf("  %-6s %-30s %9s %12s\n", "format", "converter", "ms/doc", "vs server");
    Server server(rendax);
    for (const Format& format : formats) {
        // The divisor that turns a run's time into time per document: 6 files × 40 rounds = 240
        // for RTF.
        const double count = static_cast<double>(format.files.size() * kRounds);
        for (const std::string& file : format.files) {
            // An untimed pass first converts every file once and reports failures, so first-use
            // costs in the server are not in the median.
            if (server.Convert(file) == 0)
                std::fprintf(stderr, "  rendax failed on %s\n", file.c_str());
        }
        // A 0.48 s median over 240 RTF documents, for example, gives 2.0 ms per document.
        const double serverTime = MedianSeconds(kRuns,
                                                [&] {
                                                    for (int round = 0; round < kRounds; ++round) {
                                                        for (const std::string& file : format.files)
                                                            server.Convert(file);
                                                    }
                                                }) /
                                  count;
        std::printf("  %-6s %-30s %9.3f %12s\n", format.name, "rendax server (one process)",
                    serverTime * 1e3, "1.0x");
        // The generic parameter accepts both the lambdas below and a peer's std::function. Each
        // process is spawned and waited for in turn, so every document pays a full process start.
        auto perProcess = [&](const char* name, auto command) {
            const double time = MedianSeconds(kRuns,
                                              [&] {
                                                  for (int round = 0; round < kRounds; ++round) {
                                                      for (const std::string& file : format.files)
                                                          RunOnce(command(file));
                                                  }
                                              }) /
                                count;
            // The ratio divides by the server's time: 10 ms per document against 2 ms prints 5.0x.
            std::printf("  %-6s %-30s %9.3f %11.1fx\n", format.name, name, time * 1e3,
                        time / serverTime);
        };
        perProcess("rendax convert (cold, each)", [&](const std::string& f) {
            return std::vector<std::string>{rendax, "convert", f};
        });
        for (const Peer& peer : format.peers) {
            // The temporary string lives until the end of this full expression, which includes the
            // whole perProcess call, so its c_str stays valid while the name is printed.
            perProcess((peer.name + " (each)").c_str(), peer.command);
        }
        // Starting a program that does nothing gives the process-start floor that every
        // per-process row above includes.
        perProcess("/bin/true (process start only)",
                   [](const std::string&) { return std::vector<std::string>{"/bin/true"}; });
    }
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument both benchmarks run. An unknown argument runs neither and still exits with
    // 0.
    const std::string what = argc > 1 ? argv[1] : "all";
    // "matcher N" matches N MB instead of 100 (for a run under an instruction counter).
    if (what == "matcher" || what == "all")
        BenchMatcher(what == "matcher" && argc > 2 ? std::stoul(argv[2]) : 100);
    // all runs the matcher first, on the default 100 MB, and then the batch benchmark.
    if (what == "batch" || what == "all")
        BenchBatch();
    return 0;
}
