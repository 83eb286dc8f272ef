// gleanwell: fills the host's candidate records with the text and the skills of each
// candidate's resume. With --batch it runs without a window.
#include "app/batch_mode.h"

#include <unistd.h>
#include <QCoreApplication>
#include <cstdio>

namespace {

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
}

QString Usage() {
    return QStringLiteral(
               "Usage: gleanwell [--help] [--version]\n"
               "       gleanwell --batch FILTER WHAT [options]\n\n"
               "Fills the host's candidate records with the plain text and the skills of each\n"
               "candidate's resume. It reads the host installation's own configuration.\n\n") +
           gleanwell::BatchHelpText();
}

}  // namespace

int main(int argc, char** argv) {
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
    if (!arguments.contains(QStringLiteral("--batch"))) {
        Print(stderr, QStringLiteral("gleanwell: the window is not available in this build; "
                                     "use --batch (see --help)\n"));
        return gleanwell::kExitUsage;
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
