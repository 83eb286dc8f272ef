// gleanwell-demo: makes a demo host installation for Gleanwell to work on, and reads back what
// a run changed in it. scripts/demo drives it.
#include "demo_installation.h"
#include "demo_readback.h"
#include "shell/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <optional>

namespace {

// A failed run or a report that differs from the manifest exits with 1; a malformed command line
// exits with 2, as does running with no arguments.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Printed to stdout for --help or -h, and to stderr, with exit code 2, for no arguments or any
// command-line mistake.
const char kUsage[] =
    "Usage: gleanwell-demo setup FOLDER [--candidates N] [--seed N] [--documents DIR]\n"
    "       gleanwell-demo show FOLDER [CONSINTID] [--lines N]\n"
    "       gleanwell-demo report REPORT.CSV [--expected CANDIDATES.TSV]\n"
    "\n"
    "setup   makes a demo installation of the host application in FOLDER (which must not\n"
    "        exist, or be empty): registry hive, ini files, an encrypted database of N\n"
    "        candidates (default 300) with the stored password, the fields customization\n"
    "        file, and resumes in every supported format, some missing or damaged.\n"
    "        DIR holds the sample documents (default: data/demo of the source tree).\n"
    "show    prints a candidate's record (default: the demo's sample candidate): where its\n"
    "        resume is, its Summary and the first N lines (default 12) of its Resume Text.\n"
    "report  counts a run report's candidates by outcome and lists those not updated; with\n"
    "        --expected, compares each outcome with what the demo intended (exit code 1\n"
    "        when one differs).\n";

// Prints the problem, when there is one, ahead of the usage text, and always returns kExitUsage so
// that each parser can end with return Usage(...).
int Usage(const QString& problem) {
    QTextStream err(stderr);
    if (!problem.isEmpty()) {
        err << QStringLiteral("gleanwell-demo: ") << problem << u'\n';
    }
    err << kUsage;
    return kExitUsage;
}

// The value after `flag` at `i`, moving past it; nothing when it is missing.
std::optional<QString> TakeValue(const QStringList& arguments, qsizetype& i) {
    // Moves i onto the value so the caller's loop skips it: for "--seed 7" at i = 0 it returns "7"
    // and leaves i = 1. At the last argument, i is left as it is.
    if (i + 1 >= arguments.size()) {
        return std::nullopt;
    }
    return arguments[++i];
}

// Accepts only text that toInt reads as a whole int within least..most inclusive; with 1 and
// 100000, "0", "12x" and "100001" all give nothing.
std::optional<int> ToNumber(const QString& text, int least, int most) {
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < least || number > most) {
        return std::nullopt;
    }
    return number;
}

// The first argument not starting with "-" becomes the folder, made absolute against the current
// directory and cleaned, and any further bare argument is rejected. The documents folder starts at
// the build-time default and is kept as typed when given.
int Setup(const QStringList& arguments) {
    gleanwell::demo::SetupOptions options;
    options.documents = QStringLiteral(GLEANWELL_DEMO_DOCUMENTS);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--candidates" || argument == u"--seed") {
            const std::optional<QString> value = TakeValue(arguments, i);
            const std::optional<int> number =
                value ? ToNumber(*value, argument == u"--seed" ? 0 : 1, 100000) : std::nullopt;
            if (!number) {
                return Usage(argument + QStringLiteral(" needs a number"));
            }
            if (argument == u"--seed") {
                options.seed = quint32(*number);
            } else {
                options.candidates = *number;
            }
        } else if (argument == u"--documents") {
            const std::optional<QString> value = TakeValue(arguments, i);
            if (!value) {
                return Usage(QStringLiteral("--documents needs a folder"));
            }
            options.documents = *value;
        } else if (options.folder.isEmpty() && !argument.startsWith(u'-')) {
            options.folder = QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
        } else {
            return Usage(QStringLiteral("unknown argument: ") + argument);
        }
    }
    if (options.folder.isEmpty()) {
        return Usage(QStringLiteral("setup needs a folder"));
    }
    QTextStream out(stdout);
    // A gleanwell::Error thrown from here ends the program through main's handler, with exit code
    // 1.
    gleanwell::demo::CreateDemoInstallation(options, out);
    return 0;
}

int Show(const QStringList& arguments) {
    QString folder;
    int id = gleanwell::demo::kSampleCandidate;
    int lines = 12;
    bool haveId = false;
    // The folder test comes before the number test, so the first bare argument is always the
    // folder: "show 42 demo" takes 42 as the folder and then rejects "demo". Only one id is
    // accepted; a second number is an unknown argument.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--lines") {
            const std::optional<QString> value = TakeValue(arguments, i);
            const std::optional<int> number = value ? ToNumber(*value, 1, 100000) : std::nullopt;
            if (!number) {
                return Usage(QStringLiteral("--lines needs a number"));
            }
            lines = *number;
        } else if (folder.isEmpty() && !argument.startsWith(u'-')) {
            folder = QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
        } else if (!haveId && ToNumber(argument, 1, 2147483647)) {
            // The same range check has just passed, so this second call always has a value.
            id = *ToNumber(argument, 1, 2147483647);
            haveId = true;
        } else {
            return Usage(QStringLiteral("unknown argument: ") + argument);
        }
    }
    if (folder.isEmpty()) {
        return Usage(QStringLiteral("show needs the demo's folder"));
    }
    QTextStream out(stdout);
    gleanwell::demo::ShowCandidate(folder, id, lines, out);
    return 0;
}

int Report(const QStringList& arguments) {
    QString report;
    QString expected;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--expected") {
            const std::optional<QString> value = TakeValue(arguments, i);
            if (!value) {
                return Usage(QStringLiteral("--expected needs a file"));
            }
            expected = *value;
        } else if (report.isEmpty() && !argument.startsWith(u'-')) {
            // The report path is kept as typed, unlike the folders of setup and show.
            report = argument;
        } else {
            return Usage(QStringLiteral("unknown argument: ") + argument);
        }
    }
    if (report.isEmpty()) {
        return Usage(QStringLiteral("report needs the run report"));
    }
    QTextStream out(stdout);
    // An empty expected leaves SummariseReport without a manifest; a false result, from an
    // unreadable report or a differing outcome, exits with 1.
    return gleanwell::demo::SummariseReport(report, expected, out) ? 0 : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // mid(1) drops the program's own name, leaving the command and its arguments.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // --help or -h anywhere, even after a command, takes precedence over the command and prints
    // the usage to stdout with exit code 0.
    if (arguments.isEmpty() || arguments.contains(QStringLiteral("--help")) ||
        arguments.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, arguments.isEmpty() ? stderr : stdout);
        return arguments.isEmpty() ? kExitUsage : 0;
    }
    const QString command = arguments.first();
    const QStringList rest = arguments.mid(1);
    // Only the dispatch sits in the try, so a gleanwell::Error from any command is printed with
    // its description and number and exits with 1.
    try {
        if (command == u"setup") {
            return Setup(rest);
        }
        if (command == u"show") {
            return Show(rest);
        }
        if (command == u"report") {
            return Report(rest);
        }
    } catch (const gleanwell::Error& error) {
        QTextStream(stderr) << QStringLiteral("gleanwell-demo: ") << error.Description()
                            << QStringLiteral(" (") << error.Number() << QStringLiteral(")\n");
        return kExitFailed;
    }
    // A command that matches none of the three exactly, case included, falls through to here.
    return Usage(QStringLiteral("unknown command: ") + command);
}
