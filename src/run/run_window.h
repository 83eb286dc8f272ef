// What the extraction run needs of the window that started it. The window implements it with
// its controls, the headless batch mode with its flags and the terminal, and the tests with
// scripted values. Everything here is read when the run needs it, never captured at the start.
#pragma once

#include "run/run_options.h"

#include <QString>

namespace gleanwell {

class Prompts;

enum class RunButton { Process, Stop, Close };

// The stop request: the Stop button's tag holds this text once Stop was clicked.
inline constexpr char16_t kStopRequested[] = u"Stopped";

// How one candidate's pass ended, for reports and progress. When several apply, Error wins over
// ConversionFailed, which wins over Updated.
enum class CandidateOutcome { Updated, NotNeeded, NoResumeFile, ConversionFailed, Error };

struct CandidateReport {
    QString consIntID;
    QString displayName;
    QString resumePath;  // the document processed (empty when none was found)
    CandidateOutcome outcome = CandidateOutcome::NoResumeFile;
    QString detail;  // the error's description, or the processor's reason for a failed conversion
    qint64 milliseconds = 0;
};

class RunWindow : public RunOptions {
  public:
    // The debug mode handed to the processor; read before each conversion.
    virtual bool DebugMode() const = 0;
    // The date filter: 0 "Created Since", 1 "Modified Since", 2 "Created Before",
    // 3 "Modified Before" (cmbCreateEditDate's position).
    virtual int DateFilterIndex() const = 0;
    // The date field as a day number (days since 30 December 1899) and the time field as
    // minutes since midnight.
    virtual int FilterDays() const = 0;
    virtual int FilterMinutes() const = 0;

    // The host installation as discovered at start-up.
    virtual QString DataPath() const = 0;     // exactly as configured; names are appended
    virtual QString HostIniFile() const = 0;  // the host's main ini file
    // The folder resume folders beginning with ".\" start from: the program's own.
    virtual QString ProgramFolder() const = 0;
    // The database name itself, not a copy: the open may append server credentials to it, and
    // every later use sees them.
    virtual QString& DatabaseName() = 0;

    // Status bar panels 1 and 2, and its repaint.
    virtual void SetStatusText(int panel, const QString& text) = 0;
    virtual void RepaintStatusBar() = 0;
    virtual void SetButtonEnabled(RunButton button, bool enabled) = 0;
    // The Stop button's tag: kStopRequested after a click on Stop.
    virtual QString StopTag() const = 0;
    virtual void SetStopTag(const QString& tag) = 0;
    virtual void SetBusyPointer() = 0;
    virtual void SetNormalPointer() = 0;

    // Lets the event loop handle what is pending (clicks, repaints), once.
    virtual void YieldToEvents() = 0;
    // True when the window is being closed: the run ends before its next step (a begun edit is
    // cancelled, everything it opened is closed) and asks nothing more of the window.
    virtual bool ClosingRequested() const = 0;
    // Ends the whole program with `exitCode`. Called after the run has closed what it opened.
    virtual void EndProgram(int exitCode) = 0;

    // Messages and questions.
    virtual Prompts& UserPrompts() = 0;

    // Progress, for those who show more than the status bar: the number of candidates
    // selected, and each candidate's outcome as its pass ends.
    virtual void RunStarted(int /*candidateCount*/) {}
    virtual void CandidateFinished(const CandidateReport& /*report*/) {}
};

}  // namespace gleanwell
