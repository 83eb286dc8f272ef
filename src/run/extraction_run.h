// The extraction run: what a click on Process does. It checks what the user asked for,
// resolves the Resume Text column, opens the host database, selects the candidates by the date
// filter and walks them one by one: locate the resume, decide whether the candidate needs
// work, convert it, write the results into the record, report progress, and stop between
// candidates when asked.
//
// One error handler covers the whole run. An error in a step shows "Error processing " with
// its description and number and asks "Do you want to continue?": Yes carries on after the
// failed step (nothing is written to a record from a failed locate, decision or conversion),
// No abandons the run (a begun edit is cancelled; nothing half-written).
#pragma once

#include <QDateTime>
#include <QString>
#include <memory>

#include "run/run_window.h"

namespace gleanwell {

class DBSession;

enum class RunState { Idle, Resolving, Running, Finished, Abandoned };

// "m/d/yyyy" of the date: month, day and four-digit year without leading zeros, whatever the
// locale; the time of day is dropped. Empty text for an invalid date.
QString FormatSqlDate(const QDateTime& date);
// The same for a date written as text: ISO ("2024-01-05", with or without a time) or
// month/day/year ("1/5/2024"). Empty text for a blank text or one that is no valid date.
QString FormatSqlDate(const QString& text);

// The candidate query for a date filter position (0 "Created Since", 1 "Modified Since",
// 2 "Created Before", 3 "Modified Before") and the filter's date, in the Access dialect:
// "SELECT * FROM Consultants WHERE " + condition + date + "# ".
QString BuildCandidateQuery(int filterIndex, const QDateTime& from);

class ExtractionRun {
  public:
    // `window` and `session` are borrowed and must outlive the run.
    ExtractionRun(RunWindow& window, DBSession& session);
    // Closes whatever the run left open and removes its temporary files.
    ~ExtractionRun();
    ExtractionRun(const ExtractionRun&) = delete;
    ExtractionRun& operator=(const ExtractionRun&) = delete;

    // Runs the extraction once (a second call does nothing). Never throws: every error goes to
    // the run's error question. When a missing Resume Text column ends the program, the
    // window's EndProgram is called after everything was released.
    void RunExtraction();

    RunState State() const { return m_state; }
    int CandidatesSeen() const { return m_candidatesSeen; }
    int CandidatesUpdated() const { return m_candidatesUpdated; }
    // False when the run could not select the candidates (the database or the query failed and
    // the user carried on): it then walked nothing, whatever its final status says.
    bool CandidatesSelected() const { return m_candidatesSelected; }

    // Removes the candidate data the run has put into the temporary folder (the skills file
    // and documents written out of the database). Never throws; safe at any moment.
    void RemoveTemporaryFiles() noexcept;

  private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
    RunState m_state = RunState::Idle;
    int m_candidatesSeen = 0;
    int m_candidatesUpdated = 0;
    bool m_candidatesSelected = false;
    friend class Impl;
};

}  // namespace gleanwell
