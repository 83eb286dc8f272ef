// The batch run's report: one CSV row per candidate visited (RFC 4180, UTF-8, a header line),
// written as the run goes, so a run that dies leaves the rows so far. The file holds names, so
// only its owner may read it (mode 0600).
#pragma once

#include "run/run_window.h"

#include <QString>
#include <array>
#include <cstdio>
#include <memory>

namespace gleanwell {

// The outcome as the report and the summary name it: "updated", "not-needed",
// "no-resume-file", "conversion-failed", "error".
QString OutcomeName(CandidateOutcome outcome);

// One CSV field: quoted when it holds a comma, a quote, CR or LF (quotes doubled).
QString CsvField(const QString& text);

class RunReport {
  public:
    // Creates (or empties) the file with mode 0600. Throws gleanwell::Error when it cannot.
    explicit RunReport(const QString& path);
    void Add(const CandidateReport& report);

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_file;
    QString m_path;
};

// Counts of the candidates by outcome.
class OutcomeCounts {
  public:
    void Add(CandidateOutcome outcome) { ++m_counts[std::size_t(outcome)]; }
    int Count(CandidateOutcome outcome) const { return m_counts[std::size_t(outcome)]; }
    // "updated 3, not-needed 1, no-resume-file 0, conversion-failed 1, error 0".
    QString Summary() const;

  private:
    std::array<int, 5> m_counts{};
};

}  // namespace gleanwell
