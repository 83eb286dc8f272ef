/*
 * Runs the extraction without a window. ParseBatchArguments turns the flags into BatchSettings.
 * RunBatch then builds a BatchWindow, the RunWindow the run reads its options from and reports to,
 * and a BatchPrompts that answers the run's questions from those settings or on the controlling
 * terminal. RunExtraction drives everything; events, including the signal pipe's notifier, are
 * handled only when the run yields. Each candidate's outcome is counted, optionally written to a
 * RunReport, and shown either on a redrawn progress line or as one line of its own. RunBatch turns
 * how the run ended into the exit codes of batch_mode.h.
 */
#include "app/batch_mode.h"

#include "app/run_report.h"
#include "database/connection.h"
#include "run/extraction_run.h"
#include "run/run_window.h"
#include "shell/day_numbers.h"
#include "shell/error.h"
#include "shell/host_discovery.h"
#include "shell/prompts.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <cstdio>

namespace gleanwell {

namespace {

// AskYesNo tells the run's questions apart by comparing them with these texts: an error question
// by its start, the stop question as a whole.
const QString kErrorQuestionStart = QStringLiteral("Error processing ");
const QString kStopQuestion = QStringLiteral("Stop processing?");

// Flushes at once, so that messages and progress appear even when the stream is buffered and stay
// in order with the terminal's own writes.
void PrintTo(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Turns CRLF into LF, so that text with Windows line ends prints no carriage return, which would
// send the cursor back over what the line already shows.
QString Oneline(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Formats as H:MM:SS, with the hours unpadded: 3725 seconds gives 1:02:05.
QString Duration(qint64 seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

// The controlling terminal, for questions and passwords; none in a scheduled job.
class Terminal {
  public:
    // O_NOCTTY keeps this open from making a terminal the controlling one. The open fails, leaving
    // m_fd at -1, when the process has no controlling terminal.
    Terminal() : m_fd(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}
    ~Terminal() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    // Needs both a terminal to talk to and standard input on a terminal, so a job whose input is
    // redirected is never held up by a question.
    bool Available() const { return m_fd >= 0 && ::isatty(STDIN_FILENO) != 0; }

    // Shows `prompt` and reads one line; without echo when `hidden`. Empty text when there is
    // no terminal or the input ends.
    QString ReadLine(const QString& prompt, bool hidden) {
        if (!Available()) {
            return {};
        }
        const QByteArray bytes = prompt.toUtf8();
        (void)::write(m_fd, bytes.constData(), std::size_t(bytes.size()));
        // Echo is turned off only when the current settings could be read, because only then can
        // they be restored. TCSAFLUSH also drops any input typed before the prompt.
        termios saved{};
        const bool restore = hidden && ::tcgetattr(m_fd, &saved) == 0;
        if (restore) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(m_fd, TCSAFLUSH, &quiet);
        }
        QByteArray line;
        char c = 0;
        // Reads one byte at a time so nothing past the newline is consumed. It stops at a newline,
        // at end of input, on a read error or at 4096 bytes, so input without a newline cannot
        // grow the line without bound.
        while (::read(m_fd, &c, 1) == 1 && c != '\n' && line.size() < 4096) {
            line.append(c);
        }
        // The Enter key was not echoed, so a newline is written to move past the prompt.
        if (restore) {
            ::tcsetattr(m_fd, TCSAFLUSH, &saved);
            (void)::write(m_fd, "\n", 1);
        }
        return QString::fromUtf8(line);
    }

  private:
    // -1 when there is no controlling terminal.
    int m_fd;
};

// Messages go to standard error; the run's questions are answered by the settings.
class BatchPrompts : public Prompts {
  public:
    BatchPrompts(OnError onError, Terminal& terminal) : m_onError(onError), m_terminal(terminal) {}

    // The icon and title are dropped: each message becomes one prefixed line on standard error.
    void ShowMessage(const QString& text, MessageIcon /*icon*/, const QString& /*title*/) override {
        PrintTo(stderr, QStringLiteral("gleanwell: ") + Oneline(text) + u'\n');
    }

    bool AskYesNo(const QString& question, const QString& /*title*/) override {
        if (question == kStopQuestion) {
            return true;  // only a signal asks to stop, and it means it
        }
        // Under Continue or Abort, error questions are answered here without a terminal. Under
        // Ask, and for any other question, the answer comes from the terminal.
        if (question.startsWith(kErrorQuestionStart) && m_onError != OnError::Ask) {
            PrintTo(stderr, QStringLiteral("\ngleanwell: ") + Oneline(question) + u'\n');
            if (m_onError == OnError::Continue) {
                PrintTo(stderr, QStringLiteral("gleanwell: continuing (--on-error continue)\n"));
                return true;
            }
            if (m_onError == OnError::Abort) {
                PrintTo(stderr,
                        QStringLiteral("gleanwell: abandoning the run (--on-error abort)\n"));
                return false;
            }
        }
        // On a new line: the progress line may stand where the cursor is.
        const QString answer =
            m_terminal.ReadLine(u'\n' + Oneline(question) + QStringLiteral(" [y/N] "), false);
        // Any answer starting with y or Y is yes. An empty line, a missing terminal or the end of
        // input counts as no.
        return answer.trimmed().startsWith(u'y', Qt::CaseInsensitive);
    }

    QString InputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     bool masked) override {
        if (!m_terminal.Available()) {
            return {};  // a job without a terminal must never wait for an answer
        }
        // Example: title "Login", prompt "Server" and default "db" give "Login: Server [db] ". A
        // masked input neither shows the default nor falls back to it, so an empty masked answer
        // stays empty.
        const QString line = m_terminal.ReadLine(
            (title.isEmpty() ? QString() : title + QStringLiteral(": ")) + Oneline(prompt) +
                (defaultText.isEmpty() || masked ? QString()
                                                 : QStringLiteral(" [") + defaultText + u']') +
                QStringLiteral(" "),
            masked);
        return line.isEmpty() && !masked ? defaultText : line;
    }

  private:
    OnError m_onError;
    Terminal& m_terminal;
};

// Signals reach the event loop through a pipe: the handler only writes the signal's number.
std::array<int, 2> g_signalPipe{-1, -1};

// write is async-signal-safe, and with the pipe non-blocking a full pipe drops the byte instead of
// blocking the handler. Until the pipe exists the descriptor is -1, and the write simply fails.
void OnSignal(int signal) {
    const char byte = char(signal);
    (void)::write(g_signalPipe[1], &byte, 1);
}

// Fills the run's window role: buttons, pointer and repaint are no-ops, the options come from
// BatchSettings, and outcomes go to standard error and the report.
class BatchWindow : public RunWindow {
  public:
    BatchWindow(const BatchSettings& settings, Prompts& prompts)
        : m_settings(settings), m_prompts(prompts) {
        // Discovery may ask through the prompts. An empty folder or database name is left for
        // RunBatch to catch.
        m_appFolder = GetAppFolder(kHostExeName.toString(), prompts);
        m_hostIni = m_appFolder + QStringLiteral("Corvane.ini");
        m_dataPath = GetDataPath(m_appFolder);
        m_databaseName = GetDataBaseName(m_appFolder, m_dataPath);
        // A redrawn progress line suits only a terminal; elsewhere, such as in a log file, each
        // candidate gets a line of its own.
        m_progress = ::isatty(STDERR_FILENO) != 0;
        if (!settings.reportPath.isEmpty()) {
            // RunReport throws Error when the file cannot be written, and RunBatch turns that into
            // the usage exit code.
            m_report = std::make_unique<RunReport>(settings.reportPath);
        }
    }

    int ExtractResumeContentValue() const override {
        return m_settings.options.ExtractResumeContentValue();
    }
    int ExtractSkillsValue() const override { return m_settings.options.ExtractSkillsValue(); }
    bool ExtractRCIfBlankSelected() const override {
        return m_settings.options.ExtractRCIfBlankSelected();
    }
    bool AppendRCSelected() const override { return m_settings.options.AppendRCSelected(); }
    bool ExtractSkillsIfBlankSelected() const override {
        return m_settings.options.ExtractSkillsIfBlankSelected();
    }
    bool AppendSkillsSelected() const override { return m_settings.options.AppendSkillsSelected(); }

    bool DebugMode() const override { return m_settings.debug; }
    int DateFilterIndex() const override { return m_settings.filterIndex; }
    // The run's date filter takes a day number, here the one for the start of the filter day.
    int FilterDays() const override {
        return DateToDays(QDateTime(m_settings.filterDate, QTime(0, 0)));
    }
    // The flags take whole dates only, so no minutes are added.
    int FilterMinutes() const override { return 0; }
    QString DataPath() const override { return m_dataPath; }
    QString HostIniFile() const override { return m_hostIni; }
    QString ProgramFolder() const override { return QCoreApplication::applicationDirPath(); }
    // A non-const reference, which lets the caller change the name held here.
    QString& DatabaseName() override { return m_databaseName; }

    void SetStatusText(int panel, const QString& text) override {
        // Panel 1 goes to slot 0, which StatusText returns and RunBatch prints at the end; every
        // other panel shares slot 1.
        m_status[panel == 1 ? 0 : 1] = text;
    }
    void RepaintStatusBar() override {}
    void SetButtonEnabled(RunButton /*button*/, bool /*enabled*/) override {}
    QString StopTag() const override { return m_stopTag; }
    void SetStopTag(const QString& tag) override { m_stopTag = tag; }
    void SetBusyPointer() override {}
    void SetNormalPointer() override {}
    // Nothing but signals waits for the event loop here, and the processor's waits run it anyway:
    // a yield every 50 ms is plenty, and spares a dispatch per candidate.
    void YieldToEvents() override {
        // The timer starts out invalid, so the first call always processes events.
        if (!m_lastYield.isValid() || m_lastYield.elapsed() >= 50) {
            QCoreApplication::processEvents();
            m_lastYield.start();
        }
    }
    bool ClosingRequested() const override { return false; }
    // Stores the code instead of quitting, and RunBatch returns it ahead of every other ending.
    void EndProgram(int exitCode) override { m_endedWith = exitCode; }
    Prompts& UserPrompts() override { return m_prompts; }

    void RunStarted(int candidateCount) override {
        m_total = candidateCount;
        m_clock.start();
        // Without a progress line, the number selected is printed once.
        if (!m_progress) {
            PrintTo(stderr,
                    QStringLiteral("gleanwell: %1 candidates selected\n").arg(candidateCount));
        }
    }

    void CandidateFinished(const CandidateReport& report) override {
        ++m_seen;
        // Counted before printing, so the progress line and the summary include this candidate.
        m_counts.Add(report.outcome);
        if (m_report) {
            m_report->Add(report);
        }
        if (m_progress) {
            ShowProgressLine();
        } else {
            PrintTo(stderr,
                    QStringLiteral("gleanwell: %1 %2: %3%4\n")
                        .arg(report.consIntID, report.displayName, OutcomeName(report.outcome),
                             report.detail.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (") + Oneline(report.detail) + u')'));
        }
    }

    // Each progress update starts with a carriage return and ends with no newline, so this closes
    // the line before the final messages.
    void EndProgress() {
        if (m_progress && m_seen > 0) {
            PrintTo(stderr, QStringLiteral("\n"));
        }
    }

    const QString& AppFolder() const { return m_appFolder; }
    const QString& StatusText() const { return m_status[0]; }
    const OutcomeCounts& Counts() const { return m_counts; }
    std::optional<int> EndedWith() const { return m_endedWith; }

  private:
    // Example: 50 of 200 seen in 25 s gives 2.0/s and an ETA of (200-50)/2 = 75 s, shown as
    // 0:01:15. With no time elapsed yet, or more seen than selected, the ETA stays "-". The escape
    // sequence returns to the line start and clears it. "updated" adds the conversion failures,
    // since those records were updated too.
    void ShowProgressLine() {
        const double elapsed = double(m_clock.elapsed()) / 1000.0;
        const double rate = elapsed > 0 ? m_seen / elapsed : 0;
        QString eta = QStringLiteral("-");
        if (rate > 0 && m_total >= m_seen) {
            eta = Duration(qint64((m_total - m_seen) / rate));
        }
        PrintTo(stderr,
                QStringLiteral("\r\x1b[Kseen %1 of %2, updated %3, %4/s, elapsed %5, ETA %6")
                    .arg(m_seen)
                    .arg(m_total)
                    .arg(m_counts.Count(CandidateOutcome::Updated) +
                         m_counts.Count(CandidateOutcome::ConversionFailed))
                    .arg(rate, 0, 'f', 1)
                    .arg(Duration(qint64(elapsed)), eta));
    }

    // A reference, so the settings must outlive the window, as they do in RunBatch.
    const BatchSettings& m_settings;
    Prompts& m_prompts;
    QString m_appFolder;
    QString m_hostIni;
    QString m_dataPath;
    QString m_databaseName;
    // Slot 0 for panel 1, slot 1 for every other panel.
    QString m_status[2];
    // Set to kStopRequested by the first signal; the run reads it through StopTag.
    QString m_stopTag;
    // Set only by EndProgram.
    std::optional<int> m_endedWith;
    std::unique_ptr<RunReport> m_report;
    OutcomeCounts m_counts;
    bool m_progress = false;
    int m_total = 0;
    int m_seen = 0;
    QElapsedTimer m_clock;
    QElapsedTimer m_lastYield;
};

// Exact, case-sensitive names. Anything else yields nothing, so the caller can report the bad
// value.
std::optional<UpdateMode> ParseMode(const QString& text) {
    if (text == u"if-blank") {
        return UpdateMode::IfBlank;
    }
    if (text == u"append") {
        return UpdateMode::Append;
    }
    if (text == u"replace") {
        return UpdateMode::Replace;
    }
    return std::nullopt;
}

}  // namespace

QString BatchHelpText() {
    return QStringLiteral(
        "Batch mode (no window): gleanwell --batch FILTER WHAT [options]\n"
        "\n"
        "FILTER, exactly one of (DATE is YYYY-MM-DD):\n"
        "  --created-since DATE    candidates created on or after the day\n"
        "  --modified-since DATE   candidates modified on or after the day\n"
        "  --created-before DATE   candidates created before the day, or at its midnight\n"
        "  --modified-before DATE  candidates modified before the day, or at its midnight\n"
        "                          (\"before\" includes only the day's 00:00:00)\n"
        "WHAT, at least one of (MODE is if-blank, append or replace):\n"
        "  --content MODE          extract the resume text into the Resume Text field\n"
        "  --skills MODE           extract the skills into Summary\n"
        "                          append adds the text again on every run: a scheduled job\n"
        "                          should use if-blank or replace\n"
        "Options:\n"
        "  --on-error continue|abort|ask\n"
        "                          answer to \"Do you want to continue?\" after an error\n"
        "                          (default: ask on a terminal, abort without one)\n"
        "  --report FILE           a CSV row per candidate visited (mode 0600)\n"
        "  --debug                 run the resume processor in debug mode\n"
        "\n"
        "SIGINT or SIGTERM stops after the current candidate; a second one abandons at once.\n"
        "Exit codes: 0 finished, 1 abandoned or ended by an error, 2 bad usage,\n"
        "130/143 stopped by SIGINT/SIGTERM.\n");
}

std::optional<BatchSettings> ParseBatchArguments(const QStringList& arguments, bool onTerminal,
                                                 QString& error) {
    // Their order gives filterIndex, which follows the window's date filter list.
    static const QStringList kFilters = {
        QStringLiteral("--created-since"), QStringLiteral("--modified-since"),
        QStringLiteral("--created-before"), QStringLiteral("--modified-before")};
    BatchSettings settings;
    // Without a terminal, the default never waits for an answer.
    settings.onError = onTerminal ? OnError::Ask : OnError::Abort;
    int filters = 0;
    bool content = false;
    bool skills = false;
    for (int i = 0; i < arguments.size(); ++i) {
        QString flag = arguments[i];
        QString value;
        bool inlineValue = false;
        // Splits "--content=append" into the flag "--content" and the value "append". An argument
        // not starting with "--" is left whole.
        if (const qsizetype eq = flag.indexOf(u'=');
            flag.startsWith(QStringLiteral("--")) && eq > 0) {
            value = flag.mid(eq + 1);
            flag = flag.left(eq);
            inlineValue = true;
        }
        // Uses the inline value, or else consumes the next argument whatever it is: "--report
        // --debug" makes "--debug" the report file.
        const auto takeValue = [&]() -> bool {
            if (inlineValue) {
                return true;
            }
            if (i + 1 >= arguments.size()) {
                error = flag + QStringLiteral(" needs a value");
                return false;
            }
            value = arguments[++i];
            return true;
        };
        // Skipped wherever it stands, since main passes every argument through.
        if (flag == u"--batch") {
            continue;
        }
        if (const qsizetype filter = kFilters.indexOf(flag); filter >= 0) {
            if (!takeValue()) {
                return std::nullopt;
            }
            settings.filterIndex = int(filter);
            settings.filterDate = QDate::fromString(value, Qt::ISODate);
            // Besides being a valid date, the value must be exactly ten characters, the full
            // YYYY-MM-DD form.
            if (!settings.filterDate.isValid() || value.size() != 10) {
                error = flag + QStringLiteral(": not a date as YYYY-MM-DD: ") + value;
                return std::nullopt;
            }
            // Counted rather than checked here, so two filter flags are reported after the loop.
            ++filters;
        } else if (flag == u"--content" || flag == u"--skills") {
            if (!takeValue()) {
                return std::nullopt;
            }
            const std::optional<UpdateMode> mode = ParseMode(value);
            if (!mode) {
                error = flag + QStringLiteral(": the mode is if-blank, append or replace, not ") +
                        value;
                return std::nullopt;
            }
            // When the flag is repeated, the last mode wins.
            if (flag == u"--content") {
                settings.options.extractResumeContent = 1;
                settings.options.contentMode = *mode;
                content = true;
            } else {
                settings.options.extractSkills = 1;
                settings.options.skillsMode = *mode;
                skills = true;
            }
        } else if (flag == u"--on-error") {
            if (!takeValue()) {
                return std::nullopt;
            }
            if (value == u"continue") {
                settings.onError = OnError::Continue;
            } else if (value == u"abort") {
                settings.onError = OnError::Abort;
            } else if (value == u"ask") {
                settings.onError = OnError::Ask;
            } else {
                error = QStringLiteral("--on-error is continue, abort or ask, not ") + value;
                return std::nullopt;
            }
        } else if (flag == u"--report") {
            if (!takeValue() || value.isEmpty()) {
                error = QStringLiteral("--report needs a file");
                return std::nullopt;
            }
            settings.reportPath = value;
        } else if (flag == u"--debug" && !inlineValue) {
            settings.debug = true;
        } else {
            // Quotes the argument as given, including any "=value".
            error = QStringLiteral("unknown argument: ") + arguments[i];
            return std::nullopt;
        }
    }
    // Checked only after every argument is read, so a missing or doubled filter is reported
    // regardless of flag order.
    if (filters != 1) {
        error = QStringLiteral(
            "give exactly one of --created-since, --modified-since, --created-before and "
            "--modified-before");
        return std::nullopt;
    }
    if (!content && !skills) {
        error = QStringLiteral("give --content, --skills or both");
        return std::nullopt;
    }
    return settings;
}

int RunBatch(const BatchSettings& settings) {
    // Declared before the window and the run, so both outlive the objects that hold them by
    // reference.
    Terminal terminal;
    BatchPrompts prompts(settings.onError, terminal);
    std::unique_ptr<BatchWindow> window;
    try {
        window = std::make_unique<BatchWindow>(settings, prompts);
    } catch (const Error& error) {
        PrintTo(stderr, QStringLiteral("gleanwell: ") + error.Description() + u'\n');
        return kExitUsage;
    }
    if (window->AppFolder().isEmpty() || window->DatabaseName().isEmpty()) {
        // Discovery has said why; the program would only look for a database nowhere.
        PrintTo(stderr, QStringLiteral("gleanwell: no host installation was found (the registry "
                                       "hive comes from GLEANWELL_REGISTRY, "
                                       "/etc/gleanwell/registry.reg or "
                                       "$XDG_CONFIG_HOME/gleanwell/registry.reg)\n"));
        return kExitAbandoned;
    }
    // The run holds the window and the session, and both are destroyed after it.
    DBSession session;
    ExtractionRun run(*window, session);

    // The first signal asks the run to stop after the current candidate; a second one leaves
    // at once. Nothing is half-written then: an edit is only a buffer until its update, and
    // every update is one transaction.
    int signalsSeen = 0;
    int firstSignal = 0;
    // The pipe must exist before the handlers are installed. Non-blocking keeps both the handler's
    // write and the notifier's draining read from ever blocking.
    if (::pipe2(g_signalPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        PrintTo(stderr, QStringLiteral("gleanwell: cannot watch for signals\n"));
        return kExitAbandoned;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    // Runs only when the run yields to events. It drains every byte, so two signals that arrive
    // together still count as two.
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) == 1) {
            if (++signalsSeen == 1) {
                firstSignal = byte;
                window->SetStopTag(QString::fromUtf16(kStopRequested));
                PrintTo(stderr, QStringLiteral("\ngleanwell: stopping after the current candidate "
                                               "(a second signal abandons the run)\n"));
            } else {
                PrintTo(stderr, QStringLiteral("\ngleanwell: abandoned\n"));
                // _exit skips destructors and atexit handlers, so temporary files are removed
                // first. The exit code follows the first signal, not this one.
                run.RemoveTemporaryFiles();
                ::_exit(firstSignal == SIGINT ? kExitInterrupted : kExitTerminated);
            }
        }
    });
    // The empty mask blocks no further signal while the handler runs.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    // Returns however the run ends; signals take effect only through its yields.
    run.RunExtraction();

    // Default handlers again, so a signal during the final output ends the program at once instead
    // of writing to a pipe that is no longer read.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    window->EndProgress();
    // Exit codes are chosen in order: an EndProgram code, an idle run, an abandoned run,
    // candidates that could not be selected, a signal, and then success.
    if (window->EndedWith()) {
        return *window->EndedWith();
    }
    if (run.State() == RunState::Idle) {
        return kExitUsage;  // nothing to process: cannot happen with parsed flags
    }
    if (run.State() == RunState::Abandoned) {
        PrintTo(stderr, QStringLiteral("gleanwell: the run was abandoned after %1 candidates\n")
                            .arg(run.CandidatesSeen()));
        PrintTo(stderr, QStringLiteral("gleanwell: ") + window->Counts().Summary() + u'\n');
        return kExitAbandoned;
    }
    // The final status text is the only thing written to standard output, so a job can capture it.
    PrintTo(stdout, window->StatusText() + u'\n');
    PrintTo(stderr, QStringLiteral("gleanwell: ") + window->Counts().Summary() + u'\n');
    if (!run.CandidatesSelected()) {
        // A job that could not even select its candidates must not look like a success.
        PrintTo(stderr, QStringLiteral("gleanwell: the candidates could not be selected\n"));
        return kExitAbandoned;
    }
    // The run finished its current candidate, but the exit code still reports the first signal:
    // 130 for SIGINT, 143 for SIGTERM.
    if (signalsSeen > 0) {
        return firstSignal == SIGINT ? kExitInterrupted : kExitTerminated;
    }
    return kExitFinished;
}

}  // namespace gleanwell
