// gleanwell: fills the host's candidate records with the text and the skills of each
// candidate's resume. It opens its window; with --batch it runs without one.
#include "app/batch_mode.h"
#include "window/main_window.h"

#include <unistd.h>
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
}

QString Usage() {
    return QStringLiteral(
               "Usage: gleanwell [--help] [--version]\n"
               "       gleanwell --batch FILTER WHAT [options]\n\n"
               "Fills the host's candidate records with the plain text and the skills of each\n"
               "candidate's resume. It reads the host installation's own configuration.\n"
               "Without arguments it opens its window (a display is needed).\n\n") +
           gleanwell::BatchHelpText();
}

bool HasArgument(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return true;
        }
    }
    return false;
}

bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt aborts when it finds no display; say what to do instead.
bool DisplayAvailable(int argc, char** argv) {
    return EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY") ||
           EnvironmentSet("QT_QPA_PLATFORM") || HasArgument(argc, argv, "-platform");
}

// --help, --version and --batch: no window, no display needed.
int RunWithoutWindow(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Gleanwell"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GLEANWELL_VERSION));
    const QStringList arguments = QCoreApplication::arguments().mid(1);

    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        Print(stdout, Usage());
        return 0;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        Print(stdout, QStringLiteral("gleanwell %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    QString error;
    const std::optional<gleanwell::BatchSettings> settings =
        gleanwell::ParseBatchArguments(arguments, ::isatty(STDIN_FILENO) != 0, error);
    if (!settings) {
        Print(stderr,
              QStringLiteral("gleanwell: ") + error + QStringLiteral("\nTry gleanwell --help\n"));
        return gleanwell::kExitUsage;
    }
    return gleanwell::RunBatch(*settings);
}

int RunWindow(int argc, char** argv) {
    QApplication app(argc, argv);  // takes Qt's own options (-platform, -style, ...)
    QApplication::setApplicationName(QStringLiteral("Gleanwell"));
    QApplication::setApplicationVersion(QStringLiteral(GLEANWELL_VERSION));
    const QStringList rest = QApplication::arguments().mid(1);
    if (!rest.isEmpty()) {
        Print(stderr, QStringLiteral("gleanwell: unknown argument: ") + rest.first() +
                          QStringLiteral("\nTry gleanwell --help\n"));
        return gleanwell::kExitUsage;
    }
    // The window ends the program itself, and only once a run under way has let go of it:
    // quitting as the last window goes would cut short the run's waits for the processor.
    QApplication::setQuitOnLastWindowClosed(false);
    gleanwell::MainWindow window;
    window.Load();
    window.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (HasArgument(argc, argv, "--batch") || HasArgument(argc, argv, "--help") ||
        HasArgument(argc, argv, "-h") || HasArgument(argc, argv, "--version")) {
        return RunWithoutWindow(argc, argv);
    }
    if (!DisplayAvailable(argc, argv)) {
        Print(stderr, QStringLiteral("gleanwell: no display to open the window on (neither "
                                     "DISPLAY nor WAYLAND_DISPLAY is set); use --batch to run "
                                     "without a window (see --help)\n"));
        return gleanwell::kExitUsage;
    }
    return RunWindow(argc, argv);
}
