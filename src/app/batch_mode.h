// `gleanwell --batch`: the extraction run without a window, for scheduled jobs and servers.
// The window's options become flags; progress goes to standard error, the final status text
// to standard output.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

#include "run/run_options.h"

namespace gleanwell {

// What to do when the run asks whether to continue after an error.
enum class OnError { Continue, Abort, Ask };

struct BatchSettings {
    int filterIndex = 0;  // as the window's date filter list
    QDate filterDate;
    FixedRunOptions options;
    bool debug = false;
    OnError onError = OnError::Abort;
    QString reportPath;  // empty: no report
};

// Exit codes of the program.
inline constexpr int kExitFinished = 0;
inline constexpr int kExitAbandoned = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitTerminated = 143;

// Parses the batch flags (the program's arguments without the program name and "--batch").
// On bad usage returns nothing and sets `error` to what is wrong. `onTerminal` picks the
// default of --on-error: ask on a terminal, abort without one.
std::optional<BatchSettings> ParseBatchArguments(const QStringList& arguments, bool onTerminal,
                                                 QString& error);

// The batch options' help text.
QString BatchHelpText();

// Runs the extraction on the host installation that discovery finds; returns the exit code.
int RunBatch(const BatchSettings& settings);

}  // namespace gleanwell
